#include "check/i2c_buses.h"

#include <cstdio>

#include "kernel_drivers/numbered_name.h"
#include "platform/platform.h"

namespace {

// More adapters than a Pi has with every overlay.
constexpr int max_buses = 32;

struct BusNumbers {
    unsigned numbers[max_buses];
    int count = 0;
};

// Keeps the numbers sorted, as the folder lists its names in any order.
void keep_bus(const char* name, void* context)
{
    BusNumbers& buses = *static_cast<BusNumbers*>(context);
    unsigned number;
    if (!kernel_drivers::numberAfterPrefix(name, "i2c-", &number) || buses.count == max_buses) return;
    int at = buses.count++;
    for (; at > 0 && buses.numbers[at - 1] > number; --at) buses.numbers[at] = buses.numbers[at - 1];
    buses.numbers[at] = number;
}

}  // namespace

const char* list_i2c_buses(char* buffer, size_t size)
{
    BusNumbers buses;
    buffer[0] = '\0';
    if (platform::list_directory("/dev", keep_bus, &buses) < 0) return buffer;
    size_t used = 0;
    for (int i = 0; i < buses.count && used < size; ++i) {
        const int n = std::snprintf(buffer + used, size - used, "%s/dev/i2c-%u", i == 0 ? "" : ", ", buses.numbers[i]);
        if (n < 0) break;
        used += static_cast<size_t>(n);
    }
    return buffer;
}
