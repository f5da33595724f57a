// Internal to rpio/: the clock pairs of the mapped clock manager.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "rpio/clock_manager_registers.h"
#include "rpio/rpio.h"

namespace RPIO {

// The one writer of clock-manager words: the block ignores any store to CTL or
// DIV whose top byte is not the password, so it is added here and nowhere else.
inline void writeCm(volatile uint32_t* reg, uint32_t value)
{
    platform::write32(reg, CM_PASSWD | value);
}

// The CTL/DIV pair at a byte offset into the clock manager.
cm_ctldiv_t* clockPair(uint32_t ctl_offset);

// Puts a clock back as its saved CTL and DIV words say: restarted with their
// source, MASH level and divisor if ENAB was set, else stopped; left alone if
// it already is so.
void restoreClock(cm_ctldiv_t* clk, uint32_t ctl, uint32_t div);

}  // namespace RPIO
