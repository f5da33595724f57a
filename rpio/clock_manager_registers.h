// Clock manager (byte offsets from the block's start, which lies at peripheral
// base + 0x101000). Every clock is a CTL/DIV pair; both words are written whole
// and only with the password in their top byte.
#pragma once

#include <cstdint>

namespace RPIO {

// Each field stands indented under its register.
// clang-format off

constexpr uint32_t CM_GP0CTL = 0x70;          // GP0, GP1, GP2 pairs, 8 bytes apart
constexpr uint32_t   CM_GP_PAIR_STRIDE = 8;
constexpr uint32_t CM_PWMCTL = 0xA0;          // the PWM clock's pair (CTL, then DIV)

// Fields of every CTL word.
constexpr uint32_t   CM_PASSWD = 0x5A000000;  // bits 31-24; writes without it are ignored
constexpr uint32_t   CM_MASH_SHIFT = 9;
constexpr uint32_t   CM_MASH_MASK = 0x600;    // bits 10-9
constexpr uint32_t   CM_BUSY = 0x80;          // bit 7, read only
constexpr uint32_t   CM_ENAB = 0x10;          // bit 4
constexpr uint32_t   CM_SRC_MASK = 0xF;       // bits 3-0
constexpr uint32_t   CM_SRC_OSC = 1;          // crystal oscillator
constexpr uint32_t   CM_SRC_PLLD = 6;
// Stop request: ENAB and the password bits that 0x5A does not set are cleared,
// the password is set, every other bit stays.
constexpr uint32_t   CM_STOP_KEEP_MASK = 0xA5FFFFEF;

// Fields of every DIV word: the password and a 12.12 fixed-point divisor.
constexpr uint32_t   CM_DIV_MASK = 0xFFFFFF;  // bits 23-0

// The system timer's divisor from the crystal oscillator to 1 MHz (12.12
// fixed point), from which the oscillator's frequency follows.
constexpr uint32_t CM_TIMERDIV = 0xEC;

// BUSY may go on reading 1 for a while after ENAB is cleared; the divisor and
// the source may be changed only once it reads 0.
constexpr int64_t CM_SETTLE_US = 2;

// clang-format on

}  // namespace RPIO
