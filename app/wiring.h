// How the controller's sensors and light are wired, by SoC GPIO number: the
// one table of its pins. The start-up, the proximity sensor, the kernel way's
// request (handed over with RPIO::useWiring before RPIO::begin) and the check
// all take them from here; the README's wiring table is tested against it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rpio/wiring.h"

// The lines, in the order the kernel way requests them.
// IR receiver output: low while it sees the carrier; an open collector, pulled up.
constexpr RPIO::PinSetting ir_receiver_line = {6, INPUT, PULL_UP, LOW};
// PIR output: high on motion; pulled down, so that a PIR unplugged is no motion.
constexpr RPIO::PinSetting motion_line = {10, INPUT, PULL_DOWN, LOW};
// Light switch: high is on; off from the moment it is an output.
constexpr RPIO::PinSetting light_line = {21, OUTPUT, PULL_NONE, LOW};
constexpr RPIO::PinSetting controller_line_settings[] = {ir_receiver_line, motion_line, light_line};

// The IR LED, on a pin with a PWM function (the kernel way drives GPIO13's
// channel, as the pwm overlay sets it up). The receiver module is tuned to a
// 38 kHz carrier; a duty of one third keeps the LED's mean current low.
constexpr RPIO::PwmCarrier ir_led_carrier = {13, 38000, 1, 3};

constexpr RPIO::Wiring controller_wiring = {
    controller_line_settings, sizeof controller_line_settings / sizeof controller_line_settings[0], ir_led_carrier};

constexpr uint32_t motion_pin = motion_line.pin;
constexpr uint32_t light_pin = light_line.pin;
constexpr uint32_t ir_rx_pin = ir_receiver_line.pin;
constexpr uint32_t ir_led_pin = ir_led_carrier.pin;
constexpr uint8_t als_address = 0x23;  // BH1750 with its ADDR pin low
