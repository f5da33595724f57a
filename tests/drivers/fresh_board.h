// A simulated board just out of reset. The peripherals' old mapping does not
// survive the reset, so RPIO forgets it and the next RPIO::begin maps anew.
#pragma once

#include "rpio/rpio_state.h"
#include "sim/room/board.h"
#include "sim/room/world.h"

inline void fresh_board(const char* name = "pi4b")
{
    sim::reset_world(*sim::find_board(name));
    RPIO::_gpio_reg = nullptr;
    RPIO::_cm_reg = nullptr;
    RPIO::_pwm_reg[0] = nullptr;
    RPIO::_pwm_reg[1] = nullptr;
}
