// How the Raspberry Pi's kernels name the devices behind the header's pins.
#pragma once

namespace kernel_drivers {

// The labels of the pin controllers' GPIO chips: BCM2835 family, BCM2711 and
// the Pi 5's RP1. A list that ends with nullptr.
extern const char* const PI_PIN_CHIP_LABELS[];

// Whether a PWM chip's device is the block that drives GPIO12, 13, 18 and 19:
// "XX20c000.pwm" on Pi 1 to 4 (the peripheral base's top byte, 20, 3f, fe or
// 7e), "1f00098000.pwm" on the Pi 5, which also has the fan's PWM beside it.
bool isPiPwmBlock(const char* device_name);

// GPIO13 is channel 1 of that block on every board (its pwm overlay with
// func 4 on Pi 1 to 4, function a0 on the Pi 5).
constexpr unsigned GPIO13_PWM_CHANNEL = 1;

}  // namespace kernel_drivers
