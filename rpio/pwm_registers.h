// PWM block (byte offsets from the block's start; PWM0 at peripheral base +
// 0x20C000, PWM1 at + 0x20C800 on the BCM2711).
#pragma once

#include <cstdint>

namespace RPIO {

// Each field stands indented under its register.
// clang-format off

constexpr uint32_t PWM_CTL = 0x00;            // both channels: channel 1 bits 7-0, 2 bits 15-8
constexpr uint32_t   PWM_CTL_CHANNEL_SHIFT = 8;  // channel 2's byte above channel 1's
constexpr uint32_t   PWM_CTL_CHANNEL_MASK = 0xFF;
constexpr uint32_t   PWM_CTL_PWEN = 0x01;     // channel enable
constexpr uint32_t   PWM_CTL_POLA = 0x10;     // output inverted
constexpr uint32_t   PWM_CTL_MSEN = 0x80;     // mark-space: high for DAT ticks of every RNG
constexpr uint32_t PWM_RNG1 = 0x10;
constexpr uint32_t PWM_DAT1 = 0x14;
constexpr uint32_t PWM_RNG2 = 0x20;
constexpr uint32_t PWM_DAT2 = 0x24;

// clang-format on

}  // namespace RPIO
