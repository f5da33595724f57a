#include "tests/fuzz/settings_reference.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace reference {

namespace {

// A line is read in pieces of up to this many characters, its line feed
// included in the last piece.
constexpr size_t piece_length = 255;
// Only this much of a file is read; a piece that does not end within it is
// dropped, with everything after it.
constexpr size_t read_limit = 64 * 1024;

int32_t clamp32(long long value)
{
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// atoi's reading, but a number too large for 32 bits gives the nearest limit.
int32_t number(const std::string& value)
{
    return clamp32(std::strtoll(value.c_str(), nullptr, 10));
}

int32_t milliseconds(const std::string& value)
{
    return clamp32(static_cast<long long>(number(value)) * 1000);
}

void apply(std::string piece, Settings* settings)
{
    // The reader sees a C string: a NUL byte ends the text.
    piece = piece.substr(0, piece.find('\0'));
    while (piece.size() > 1 && static_cast<unsigned char>(piece.back()) <= ' ') piece.pop_back();
    const size_t equals = piece.find('=');
    if (equals == std::string::npos) return;
    const std::string key = piece.substr(0, equals);
    const std::string value = piece.substr(equals + 1);
    if (key == "lux_threshold") settings->lux_threshold = number(value);
    if (key == "delay_light_off") settings->delay_light_off = milliseconds(value);
    if (key == "light_ctrl_cycle") settings->light_ctrl_cycle = milliseconds(value);
}

}  // namespace

Settings read_settings(const std::string& file, Settings before)
{
    Settings settings = before;
    size_t start = 0;
    while (start < file.size()) {
        size_t end = start;
        while (end < file.size() && end - start < piece_length && file[end] != '\n') ++end;
        if (end < file.size() && file[end] == '\n' && end - start < piece_length) ++end;
        if (end > read_limit) break;
        apply(file.substr(start, end - start), &settings);
        start = end;
    }
    return settings;
}

std::string echo(const Settings& settings)
{
    char text[200];
    std::snprintf(text, sizeof text,
                  "lux_threshold    = %d lux\ndelay_light_off  = %d sec\nlight_ctrl_cycle = %d sec\n",
                  settings.lux_threshold, settings.delay_light_off / 1000, settings.light_ctrl_cycle / 1000);
    return text;
}

}  // namespace reference
