// What the simulated room wires to the board's pins, by SoC GPIO number, and
// the function-select codes the models look at on them.
#pragma once

#include <cstdint>

namespace sim {

constexpr uint32_t ir_receiver_pin = 6;  // the IR receiver module's output
constexpr uint32_t pir_pin = 10;         // the PIR sensor's output
constexpr uint32_t ir_led_pin = 13;      // the IR LED; its ALT0 is PWM0 channel 2
constexpr uint32_t light_pin = 21;       // the light relay's input

constexpr uint32_t FUNC_OUTPUT = 1;
constexpr uint32_t FUNC_ALT0 = 4;

}  // namespace sim
