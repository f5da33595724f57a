// A pin that a check sets up goes back to the function it had before, when
// the check ends. (Pulls cannot be read back on every SoC; a check sets only
// the pulls that the controller itself sets.)
#pragma once

#include <cstdint>

#include "rpio/rpio.h"

class SavedFunction {
public:
    explicit SavedFunction(uint32_t pin) : _pin(pin), _func(RPIO::pinFunction(pin)) {}
    ~SavedFunction() { RPIO::pinFunction(_pin, _func); }
    SavedFunction(const SavedFunction&) = delete;
    SavedFunction& operator=(const SavedFunction&) = delete;

    PinFunc before() const { return _func; }

private:
    uint32_t _pin;
    PinFunc _func;
};
