// What the settings reader must make of a file, told a second way: plain
// strings and the C library's own number reader, so that the fuzzer compares
// two readers that share no code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace reference {

struct Settings {
    int32_t lux_threshold;
    int32_t delay_light_off;   // ms
    int32_t light_ctrl_cycle;  // ms
};

// The settings after reading `file` over `before`.
Settings read_settings(const std::string& file, Settings before);

// The three echo lines for these settings.
std::string echo(const Settings& settings);

}  // namespace reference
