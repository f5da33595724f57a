#include "drivers/irps.h"

#include <ctime>

#include "rpio/rpio.h"

namespace {

constexpr int BURST_SLOTS = 8;
// The receiver needs a few hundred microseconds of carrier before its output
// falls, and as long again of darkness before it rises.
constexpr int64_t SLOT_LIT_US = 600;
constexpr int64_t SLOT_DARK_US = 900;

}  // namespace

void IRPS::begin()
{
    RPIO::setUpPin(_receiver);
    // Latch low first, so the pin never drives high when it becomes an output.
    RPIO::digitalWrite(_led.pin, LOW);
    _func_off = RPIO::pinMode(_led.pin, OUTPUT, PULL_NONE);
    _func_on = static_cast<PinFunc>(RPIO::analogWrite(_led.pin, _led.freq, _led.value, _led.range, false, false));
}

void IRPS::stop()
{
    RPIO::analogWrite(_led.pin, 0, 0, _led.range, false, false);
}

bool IRPS::detect(uint8_t code)
{
    // Every wait ends on this one anchor, so the work in a slot never
    // stretches the burst.
    timespec anchor = *RPIO::clock();
    uint8_t to_send = code;
    uint8_t received = 0;
    for (int slot = 0; slot < BURST_SLOTS; ++slot) {
        RPIO::pinFunction(_led.pin, (to_send & 1) != 0 ? _func_on : _func_off);
        RPIO::delayMicroseconds(SLOT_LIT_US, &anchor, true);
        const bool carrier_seen = RPIO::digitalRead(_receiver.pin) == 0;
        received = static_cast<uint8_t>((received << 1) | (carrier_seen ? 1 : 0));
        RPIO::pinFunction(_led.pin, _func_off);
        RPIO::delayMicroseconds(SLOT_DARK_US, &anchor, true);
        to_send = static_cast<uint8_t>(to_send >> 1);
    }
    // Sent least significant bit first, assembled most significant bit first.
    return received == code;
}
