// The simulated board in its room: one of each model. What the room does to
// the board lives in the model it reaches (the light at the sensor, someone
// close to the IR receiver), and each fault in the model it breaks.
#pragma once

#include <cstdint>

#include "sim/models/bh1750_model.h"
#include "sim/models/clock_manager_model.h"
#include "sim/models/gpio_model.h"
#include "sim/models/gpiochip_model.h"
#include "sim/models/i2c_adapter.h"
#include "sim/models/ir_model.h"
#include "sim/models/pwm_model.h"
#include "sim/room/board.h"

namespace sim {

struct World {
    const BoardInfo* board;
    GpioModel gpio;
    ClockManagerModel clocks;
    PwmModel pwm[2];
    IrModel ir;
    Bh1750Model light_sensor;
    I2cAdapter i2c;          // the light sensor at its address
    GpiochipModel gpiochip;  // "/dev/gpiochip0"
};

World& world();

// Puts every model into its reset state for that board, with the board's
// default gpiochip, memory and I2C nodes and no faults. Used at start-up and
// by tests.
void reset_world(const BoardInfo& board);

// Whether the IR LED is lit: GPIO13 in ALT0 and PWM0 channel 2 producing a
// carrier between 36 and 40 kHz, or the kernel's PWM channel for GPIO13
// producing one (sim/models/kernel/pwm_sysfs.h).
bool led_lit();

// To be called after every register store: lets the IR model follow the LED.
void after_register_store(int64_t now);

}  // namespace sim
