#include "sim/room/board.h"

#include <cstring>

namespace sim {

namespace {

// The Pi's SoC facts: where bcm_host says the peripherals are, the board type of
// the revision scheme, what the kernel's GPIO driver calls itself, and the clock
// manager's oscillator divisor (12.12 fixed point) from which 0xEC / 4096 gives
// the crystal in MHz.
constexpr BoardInfo boards[] = {
    {"pi1b", 0x20000000, 1, "pinctrl-bcm2835", 54, 0x13333, 19200000, 500000000, GpioChip::bcm2835, false,
     "Raspberry Pi Model B Rev 2", 0x000e},
    {"pi3b", 0x3F000000, 8, "pinctrl-bcm2835", 54, 0x13333, 19200000, 500000000, GpioChip::bcm2835, false,
     "Raspberry Pi 3 Model B Rev 1.2", 0xa02082},
    {"zero2w", 0x3F000000, 18, "pinctrl-bcm2835", 54, 0x13333, 19200000, 500000000, GpioChip::bcm2835, false,
     "Raspberry Pi Zero 2 W Rev 1.0", 0x902120},
    {"pi4b", 0xFE000000, 17, "pinctrl-bcm2711", 58, 0x36000, 54000000, 750000000, GpioChip::bcm2711, true,
     "Raspberry Pi 4 Model B Rev 1.4", 0xc03114},
    // The Pi 5's peripherals sit behind the RP1 on PCIe; bcm_host gives only the
    // low word of their 64-bit address, which is no base at all.
    {"pi5", 0x00000010, 23, "pinctrl-rp1", 54, 0, 0, 0, GpioChip::none, false, "Raspberry Pi 5 Model B Rev 1.0",
     0xc04170},
    // A board that no bcm_host path knows: no base, no type, no GPIO chip, no
    // device-tree model.
    {"unknown", 0, 0, nullptr, 0, 0, 0, 0, GpioChip::none, false, nullptr, 0},
};

constexpr int default_index = 3;

}  // namespace

const BoardInfo* find_board(const char* name)
{
    for (const BoardInfo& board : boards)
        if (std::strcmp(board.name, name) == 0) return &board;
    return nullptr;
}

const BoardInfo& default_board()
{
    return boards[default_index];
}

const BoardInfo* all_boards(size_t* count)
{
    *count = sizeof boards / sizeof boards[0];
    return boards;
}

}  // namespace sim
