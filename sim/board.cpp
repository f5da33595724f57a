#include "sim/board.h"

#include <cstring>

namespace sim {

namespace {

// The Pi's SoC facts: where bcm_host says the peripherals are, the board type of
// the revision scheme, what the kernel's GPIO driver calls itself, and the clock
// manager's oscillator divisor (12.12 fixed point) from which 0xEC / 4096 gives
// the crystal in MHz.
constexpr BoardInfo boards[] = {
    {"pi1b", 0x20000000, 1, "pinctrl-bcm2835", 54, 0x13333, 19200000, 500000000,
     GpioChip::bcm2835, false},
    {"pi3b", 0x3F000000, 8, "pinctrl-bcm2835", 54, 0x13333, 19200000, 500000000,
     GpioChip::bcm2835, false},
    {"zero2w", 0x3F000000, 18, "pinctrl-bcm2835", 54, 0x13333, 19200000, 500000000,
     GpioChip::bcm2835, false},
    {"pi4b", 0xFE000000, 17, "pinctrl-bcm2711", 58, 0x36000, 54000000, 750000000,
     GpioChip::bcm2711, true},
    // The Pi 5's peripherals sit behind the RP1 on PCIe; bcm_host gives only the
    // low word of their 64-bit address, which is no base at all.
    {"pi5", 0x00000010, 23, "pinctrl-rp1", 54, 0, 0, 0, GpioChip::none, false},
};

constexpr int default_index = 3;

}  // namespace

const BoardInfo* find_board(const char* name)
{
    for (const BoardInfo& board : boards)
        if (std::strcmp(board.name, name) == 0) return &board;
    return nullptr;
}

const BoardInfo& default_board() { return boards[default_index]; }

}  // namespace sim
