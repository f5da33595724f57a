// IRPS: infrared proximity sensor made of an IR LED, lit by a PWM carrier at
// the frequency its receiver module is tuned to, and that receiver, whose
// output goes low while it sees the carrier reflected back.
#pragma once

#include <cstdint>

#include "rpio/pin_types.h"
#include "rpio/wiring.h"

class IRPS {
public:
    // The receiver's line and the LED's carrier, as the program's wiring
    // gives them.
    IRPS(const RPIO::PinSetting& receiver, const RPIO::PwmCarrier& led) : _receiver(receiver), _led(led) {}

    // Receiver line set up as wired, LED pin a low output, carrier running but
    // not yet connected to the pin. Needs the peripherals mapped.
    void begin();
    // Sends a coded eight-slot burst; true when the receiver's pattern equals
    // the code. Takes 12 ms.
    bool detect(uint8_t code);
    // Stops the carrier's PWM channel, for a program that only borrowed it.
    void stop();

private:
    RPIO::PinSetting _receiver;
    RPIO::PwmCarrier _led;
    PinFunc _func_off = FUNC_INPUT;  // LED pin as plain output: carrier off
    PinFunc _func_on = FUNC_INPUT;   // LED pin on the PWM channel: carrier on
};
