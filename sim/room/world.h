// Everything the simulated board is made of, and what the scenario set.
#pragma once

#include <cstdint>

#include "sim/models/bh1750_model.h"
#include "sim/room/board.h"
#include "sim/models/clock_manager_model.h"
#include "sim/models/gpio_model.h"
#include "sim/models/i2c_adapter.h"
#include "sim/models/ir_model.h"
#include "sim/models/pwm_model.h"

namespace sim {

constexpr int max_i2c_nodes = 8;
constexpr int max_path = 256;

struct World {
    const BoardInfo* board;
    GpioModel gpio;
    ClockManagerModel clocks;
    PwmModel pwm[2];
    IrModel ir;
    Bh1750Model light_sensor;
    I2cAdapter i2c;  // the light sensor at its address

    // "/dev/gpiochip0": present, with this label and line count.
    bool gpiochip_present;
    char gpiochip_label[32];
    uint32_t gpiochip_lines;

    bool mem_denied;   // opening "/dev/mem" fails with EACCES
    int mem_map_fail;  // the N-th mapping (from 1) fails with ENOMEM; 0: none
    bool mem_locked_down;  // opening "/dev/mem" fails with EPERM
    int mem_map_denied;    // the N-th mapping fails with EPERM; 0: none

    // Simulated I2C adapter nodes ("/dev/i2c-1" unless the scenario adds more).
    int i2c_count;
    char i2c_paths[max_i2c_nodes][max_path];
};

World& world();

// Puts every model into its reset state for that board, with the board's
// default gpiochip, memory and I2C nodes. Used at start-up and by tests.
void reset_world(const BoardInfo& board);

// Whether the IR LED is lit: GPIO13 in ALT0 and PWM0 channel 2 producing a
// carrier between 36 and 40 kHz.
bool led_lit();

// To be called after every register store: lets the IR model follow the LED.
void after_register_store(int64_t now);

}  // namespace sim
