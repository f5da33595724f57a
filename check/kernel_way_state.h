// What the checks of the kernel's drivers found, for the checks that follow:
// the chip to request lines from, whether the controller's lines are free and
// its PWM channel is there, and GPIO21 as it was before anything touched it.
#pragma once

#include "kernel_drivers/gpio_chip.h"

struct KernelWay {
    bool chosen = false;   // the controller would take the kernel's drivers
    bool invalid = false;  // HALVORY_BACKEND names neither way
    bool chip_found = false;
    kernel_drivers::GpioChip chip{-1, "", "", 0};  // open while the check runs
    bool lines_free = false;                       // GPIO10, 6 and 21 can be requested
    bool pwm_found = false;                        // GPIO13's PWM chip, with the overlay on GPIO13
    int pwm_chip = -1;                             // its number
    bool pwm_exported = false;                     // its channel was exported before the check
    bool rpio_begun = false;                       // RPIO holds the controller's lines and carrier
    bool light_known = false;                      // GPIO21 as found, before any request
    bool light_output = false;
    bool light_high = false;
};

// The name the check's own line requests show to other programs.
constexpr char check_consumer[] = "halvory-check";
