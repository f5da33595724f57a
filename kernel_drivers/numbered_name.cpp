#include "kernel_drivers/numbered_name.h"

#include <cstring>

namespace kernel_drivers {

bool numberAfterPrefix(const char* name, const char* prefix, unsigned* number)
{
    constexpr unsigned MAX_DIGITS = 6;
    const size_t length = std::strlen(prefix);
    if (std::strncmp(name, prefix, length) != 0 || name[length] == '\0') return false;
    unsigned value = 0;
    unsigned digits = 0;
    for (const char* c = name + length; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9' || ++digits > MAX_DIGITS) return false;
        value = value * 10 + static_cast<unsigned>(*c - '0');
    }
    *number = value;
    return true;
}

}  // namespace kernel_drivers
