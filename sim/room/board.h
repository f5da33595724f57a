// The boards the simulator can be: their SoC facts as the real boards have them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sim {

enum class GpioChip { bcm2835, bcm2711, none };

struct BoardInfo {
    const char* name;            // scenario name: "pi4b"
    uint32_t peripheral_base;    // what bcm_host_get_peripheral_address gives
    int model_type;              // what bcm_host_get_model_type gives
    const char* gpiochip_label;  // "/dev/gpiochip0" label
    uint32_t gpiochip_lines;
    uint32_t cm_osc_divisor;  // word at clock manager 0xEC
    uint32_t xosc_hz;         // 0: no clock manager
    uint32_t plld_hz;
    GpioChip gpio;  // register layout of the GPIO block; none on pi5
    bool has_pwm1;
    const char* dt_model;  // /proc/device-tree/model; nullptr: none
    uint32_t revision;     // the device tree's system/linux,revision; 0: none
};

// The board named so, or nullptr for an unknown name.
const BoardInfo* find_board(const char* name);
const BoardInfo& default_board();  // pi4b
// Every board, `*count` of them, for what lists their names.
const BoardInfo* all_boards(size_t* count);

}  // namespace sim
