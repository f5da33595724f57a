// How the controller's sensors and light are wired, by SoC GPIO number.
#pragma once

#include <cstdint>

constexpr uint32_t motion_pin = 10;    // PIR output: high on motion
constexpr uint32_t light_pin = 21;     // light switch: high is on
constexpr uint32_t ir_rx_pin = 6;      // IR receiver output: low while it sees the carrier
constexpr uint32_t ir_led_pin = 13;    // IR LED: a pin with a PWM function
constexpr uint8_t als_address = 0x23;  // BH1750 with its ADDR pin low
