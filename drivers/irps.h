// IRPS: infrared proximity sensor made of an IR LED, lit by a 38 kHz PWM
// carrier, and an IR receiver module whose output goes low while it sees that
// carrier reflected back.
#pragma once

#include <cstdint>

#include "rpio/pin_types.h"

class IRPS {
public:
    IRPS(uint32_t rx_pin, uint32_t led_pin) : _rx_pin(rx_pin), _led_pin(led_pin) {}

    // Receiver input with pull-up, LED pin a low output, carrier running but
    // not yet connected to the pin. Needs the peripherals mapped.
    void begin();
    // Sends a coded eight-slot burst; true when the receiver's pattern equals
    // the code. Takes 12 ms.
    bool detect(uint8_t code);
    // Stops the carrier's PWM channel, for a program that only borrowed it.
    void stop();

private:
    uint32_t _rx_pin;
    uint32_t _led_pin;
    PinFunc _func_off = FUNC_INPUT;  // LED pin as plain output: carrier off
    PinFunc _func_on = FUNC_INPUT;   // LED pin on the PWM channel: carrier on
};
