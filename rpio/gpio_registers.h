// GPIO block of the BCM2835 family and the BCM2711 (byte offsets from the
// block's start, which lies at peripheral base + 0x200000).
#pragma once

#include <cstdint>

namespace RPIO {

// Each field stands indented under its register.
// clang-format off

constexpr uint32_t GPFSEL0 = 0x00;            // GPFSEL0..GPFSEL5, read-modify-write
constexpr uint32_t   GPFSEL_PINS_PER_REG = 10;
constexpr uint32_t   GPFSEL_FIELD_WIDTH = 3;  // field of pin p at 3 * (p % 10)
constexpr uint32_t   GPFSEL_FIELD_MASK = 0x7;
constexpr uint32_t   GPFSEL_REGS = 6;

constexpr uint32_t GPSET0 = 0x1C;             // GPSET0, GPSET1: write only
constexpr uint32_t GPCLR0 = 0x28;             // GPCLR0, GPCLR1: write only
constexpr uint32_t GPLEV0 = 0x34;             // GPLEV0, GPLEV1
constexpr uint32_t   GP_PINS_PER_BANK = 32;   // one bit per pin in SET, CLR, LEV, PUDCLK

// BCM2835 family: the pull is latched into a pin by clocking GPPUD's code in.
constexpr uint32_t GPPUD = 0x94;
constexpr uint32_t   GPPUD_OFF = 0;
constexpr uint32_t   GPPUD_DOWN = 1;
constexpr uint32_t   GPPUD_UP = 2;
constexpr uint32_t GPPUDCLK0 = 0x98;          // GPPUDCLK0, GPPUDCLK1
// The control signal needs 150 core-clock cycles of set-up and hold, under
// 1 us at the slowest core clock; 2 us is a safe lower bound.
constexpr int64_t  GPPUD_SETTLE_US = 2;

// BCM2711: each pin's pull is a field of its own, written directly.
constexpr uint32_t GPIO_PUP_PDN_CNTRL_REG0 = 0xE4;  // REG0..REG3, read-modify-write
constexpr uint32_t   GPIO_PUP_PDN_PINS_PER_REG = 16;
constexpr uint32_t   GPIO_PUP_PDN_FIELD_WIDTH = 2;  // field of pin p at 2 * (p % 16)
constexpr uint32_t   GPIO_PUP_PDN_FIELD_MASK = 0x3;
constexpr uint32_t   GPIO_PUP_PDN_NONE = 0;
constexpr uint32_t   GPIO_PUP_PDN_UP = 1;
constexpr uint32_t   GPIO_PUP_PDN_DOWN = 2;

// GPFSEL0..5 hold ten pins each: the register layout has room for 60 pins,
// and a pin beyond it would address GPSET0 and the registers after it.
constexpr uint32_t GPIO_LAYOUT_PINS = GPFSEL_REGS * GPFSEL_PINS_PER_REG;

// clang-format on

}  // namespace RPIO
