#include "check/service_way.h"

#include <cstdlib>
#include <cstring>

#include "check/system_files.h"

namespace {

constexpr char variable[] = "HALVORY_BACKEND";
constexpr char assignment[] = "HALVORY_BACKEND=";

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r';
}

bool is_quote(char c)
{
    return c == '"' || c == '\'';
}

// The value of one line that is such a setting, into value.
bool read_setting(const char* line, const char* end, char* value, unsigned long size)
{
    while (line < end && is_blank(*line)) ++line;
    const size_t length = sizeof assignment - 1;
    if (static_cast<size_t>(end - line) < length || std::strncmp(line, assignment, length) != 0) return false;
    line += length;
    if (line < end && is_quote(*line)) ++line;
    unsigned long n = 0;
    for (; line < end && !is_quote(*line) && *line != ' '; ++line)
        if (n + 1 < size) value[n++] = *line;
    if (size > 0) value[n] = '\0';
    return true;
}

}  // namespace

bool last_backend_setting(const char* text, char* value, unsigned long size)
{
    bool found = false;
    while (*text != '\0') {
        const char* end = std::strchr(text, '\n');
        if (end == nullptr) end = text + std::strlen(text);
        if (read_setting(text, end, value, size)) found = true;
        text = *end == '\n' ? end + 1 : end;
    }
    return found;
}

const char* take_service_way()
{
    if (std::getenv(variable) != nullptr) return "the environment";
    static char text[16384];
    if (read_system_file(service_defaults_path, text, sizeof text) < 0) return "";
    char value[64];
    // An empty value is the unset variable, as the generator takes it.
    if (!last_backend_setting(text, value, sizeof value) || value[0] == '\0') return "";
    setenv(variable, value, 1);
    return service_defaults_path;
}
