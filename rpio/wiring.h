// How a program's pins are wired, handed to RPIO before RPIO::begin: the
// lines it uses with their direction, pull and first level, and the PWM
// carrier of one pin. The kernel way requests every line of it at once in
// begin, so that a line another program holds fails the start-up rather than
// a later pin operation (which reports nothing); the registers' way takes the
// lines as the program then sets them up.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rpio/pin_types.h"

namespace RPIO {

// One GPIO line: INPUT or OUTPUT, its pull (PULL_NONE for an output), and the
// level an output starts at.
struct PinSetting {
    uint32_t pin;
    PinMode mode;
    PinPull pull;
    PinStatus level;
};

// A PWM carrier on a pin with a PWM function: its frequency in Hz and its duty
// as value / range, as analogWrite takes them.
struct PwmCarrier {
    uint32_t pin;
    uint64_t freq;
    uint64_t value;
    uint64_t range;
};

struct Wiring {
    const PinSetting* lines;
    size_t line_count;
    PwmCarrier carrier;
};

// The wiring that begin and the kernel way's operations use from now on. It
// is kept by reference, so it must outlive them (a constexpr table does).
void useWiring(const Wiring& wiring);

// Sets one line up with the pin operations: its mode and pull, then an
// output's level.
void setUpPin(const PinSetting& setting);

}  // namespace RPIO
