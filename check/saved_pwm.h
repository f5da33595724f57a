// The PWM channel of a pin and the PWM clock that a check borrows go back to
// what they were doing when the check ends: another user (analogue audio) may
// have left the clock running at its own rate.
#pragma once

#include <cstdint>

#include "rpio/rpio.h"

class SavedPwm {
public:
    explicit SavedPwm(uint32_t pin) : _pin(pin), _saved(RPIO::savePwm(pin, _save)) {}
    ~SavedPwm()
    {
        if (_saved) RPIO::restorePwm(_pin, _save);
    }
    SavedPwm(const SavedPwm&) = delete;
    SavedPwm& operator=(const SavedPwm&) = delete;

private:
    uint32_t _pin;
    RPIO::pwm_save_t _save{};
    bool _saved;
};
