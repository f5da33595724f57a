// Pin types shared by every user of the peripheral library. The values are the
// SoC's own codes. Each enumeration has a fixed 32-bit underlying type so that
// any code a caller passes (a PinStatus of 5, the PinFunc 8 that means "no such
// function") is a valid value.
#pragma once

#include <cstdint>

enum PinMode : uint32_t { INPUT = 0, OUTPUT = 1 };

enum PinPull : uint32_t { PULL_NONE = 0, PULL_UP = 1, PULL_DOWN = 2 };

enum PinStatus : uint32_t { LOW = 0, HIGH = 1 };

// The 3-bit GPFSEL function-select codes. A value above 7 is no function.
enum PinFunc : uint32_t {
    FUNC_INPUT = 0,
    FUNC_OUTPUT = 1,
    FUNC_ALT5 = 2,
    FUNC_ALT4 = 3,
    FUNC_ALT0 = 4,
    FUNC_ALT1 = 5,
    FUNC_ALT2 = 6,
    FUNC_ALT3 = 7,
};

// The highest function-select code; any code above it is no function.
constexpr PinFunc FUNC_HIGHEST = FUNC_ALT3;

// The code that the PWM and clock operations give for a pin without that
// function; handed on to RPIO::pinFunction it changes nothing.
constexpr PinFunc FUNC_NONE = static_cast<PinFunc>(8);
