#include "drivers/irps.h"

#include <ctime>

#include "rpio/rpio.h"

namespace {

// The receiver module is tuned to a 38 kHz carrier; a duty of one third keeps
// the LED's mean current low.
constexpr uint64_t carrier_hz = 38000;
constexpr uint64_t carrier_value = 1;
constexpr uint64_t carrier_range = 3;

constexpr int burst_slots = 8;
// The receiver needs a few hundred microseconds of carrier before its output
// falls, and as long again of darkness before it rises.
constexpr int64_t slot_lit_us = 600;
constexpr int64_t slot_dark_us = 900;

}  // namespace

void IRPS::begin()
{
    RPIO::pinMode(_rx_pin, INPUT, PULL_UP);
    // Latch low first, so the pin never drives high when it becomes an output.
    RPIO::digitalWrite(_led_pin, LOW);
    _func_off = RPIO::pinMode(_led_pin, OUTPUT, PULL_NONE);
    _func_on =
        static_cast<PinFunc>(RPIO::analogWrite(_led_pin, carrier_hz, carrier_value, carrier_range, false, false));
}

void IRPS::stop()
{
    RPIO::analogWrite(_led_pin, 0, 0, carrier_range, false, false);
}

bool IRPS::detect(uint8_t code)
{
    // Every wait ends on this one anchor, so the work in a slot never
    // stretches the burst.
    timespec anchor = *RPIO::clock();
    uint8_t to_send = code;
    uint8_t received = 0;
    for (int slot = 0; slot < burst_slots; ++slot) {
        RPIO::pinFunction(_led_pin, (to_send & 1) != 0 ? _func_on : _func_off);
        RPIO::delayMicroseconds(slot_lit_us, &anchor, true);
        const bool carrier_seen = RPIO::digitalRead(_rx_pin) == 0;
        received = static_cast<uint8_t>((received << 1) | (carrier_seen ? 1 : 0));
        RPIO::pinFunction(_led_pin, _func_off);
        RPIO::delayMicroseconds(slot_dark_us, &anchor, true);
        to_send = static_cast<uint8_t>(to_send >> 1);
    }
    // Sent least significant bit first, assembled most significant bit first.
    return received == code;
}
