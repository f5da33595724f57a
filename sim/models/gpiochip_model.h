// "/dev/gpiochip0" as the kernel's GPIO character device describes its chip:
// there or not, its label and its line count.
#pragma once

#include <cstdint>

#include "sim/room/board.h"

namespace sim {

struct GpiochipModel {
    bool present;
    char label[32];
    uint32_t lines;

    // The board's own chip, or none when the board has none.
    void reset(const BoardInfo& board);
};

}  // namespace sim
