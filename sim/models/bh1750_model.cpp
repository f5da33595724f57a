// A BH1750 ambient light sensor: one-byte instructions, a 16-bit data register
// read high byte first, and the measurement-time register MTreg that scales
// both the measurement time and the count.
#include "sim/models/bh1750_model.h"

#include <cmath>

#include "sim/room/sim_clock.h"

namespace sim {

namespace {

// Instructions.
constexpr uint8_t POWER_DOWN = 0x00;
constexpr uint8_t POWER_ON = 0x01;
constexpr uint8_t RESET = 0x07;  // clears the data register; not in power down
constexpr uint8_t CONT_H_RES_MODE = 0x10;
constexpr uint8_t CONT_H_RES_MODE2 = 0x11;
constexpr uint8_t CONT_L_RES_MODE = 0x13;
constexpr uint8_t ONE_TIME_H_RES_MODE = 0x20;
constexpr uint8_t ONE_TIME_H_RES_MODE2 = 0x21;
constexpr uint8_t ONE_TIME_L_RES_MODE = 0x23;
// Change Measurement time: 01000_MT[7:5] and 011_MT[4:0].
constexpr uint8_t CHANGE_MT_HIGH = 0x40;
constexpr uint8_t CHANGE_MT_HIGH_OPCODE_MASK = 0xF8;
constexpr uint8_t CHANGE_MT_HIGH_SHIFT = 5;
constexpr uint8_t CHANGE_MT_HIGH_BITS = 0x07;
constexpr uint8_t CHANGE_MT_LOW = 0x60;
constexpr uint8_t CHANGE_MT_LOW_OPCODE_MASK = 0xE0;
constexpr uint8_t CHANGE_MT_LOW_BITS = 0x1F;

// Properties of a measurement instruction.
constexpr uint8_t ONE_TIME_BIT = 0x20;
constexpr uint8_t L_RES_BIT = 0x02;
constexpr uint8_t RESOLUTION_MASK = 0x03;
constexpr uint8_t H_RES_MODE2 = 0x01;  // half-lux counts

constexpr uint8_t mtreg_default = 69;
// Typical measurement times at the default MTreg; they scale with MTreg.
constexpr int64_t h_res_time_ns = 120000000;
constexpr int64_t l_res_time_ns = 16000000;
// Sensor output per lux at MTreg 69 is the typical measurement accuracy 1.2,
// kept as 12 / 10 so that a count of exactly n + 0.5 rounds up.
constexpr double counts_per_lux_x10 = 12;
constexpr double max_count = 65535;

// The sensor sends its two result bytes and then leaves SDA to the pull-up.
constexpr uint8_t released_bus = 0xFF;

bool is_measurement(uint8_t instruction)
{
    switch (instruction) {
    case CONT_H_RES_MODE:
    case CONT_H_RES_MODE2:
    case CONT_L_RES_MODE:
    case ONE_TIME_H_RES_MODE:
    case ONE_TIME_H_RES_MODE2:
    case ONE_TIME_L_RES_MODE: return true;
    default: return false;
    }
}

}  // namespace

void Bh1750Model::reset()
{
    _ambient_lux = 0;
    _lamp_lux = 0;
    _light_on = false;
    _connected = true;
    _state = Bh1750State::power_down;
    _instruction = 0;
    _mtreg = mtreg_default;
    _result = 0;
    _pending = 0;
    _done_at = 0;
}

void Bh1750Model::set_ambient(double lux)
{
    advance(now_ns());
    _ambient_lux = lux;
}

void Bh1750Model::set_lamp(double lux)
{
    advance(now_ns());
    _lamp_lux = lux;
}

void Bh1750Model::set_connected(bool on)
{
    _connected = on;
}

void Bh1750Model::set_light_on(bool on, int64_t now)
{
    advance(now);
    _light_on = on;
}

bool Bh1750Model::acknowledges() const
{
    return _connected;
}

double Bh1750Model::light_seen() const
{
    const double lux = _ambient_lux + (_light_on ? _lamp_lux : 0);
    return lux > 0 ? lux : 0;
}

// The sensor takes one instruction per message: further bytes before the stop
// are not instructions.
bool Bh1750Model::write(const uint8_t* data, size_t length, int64_t now)
{
    if (!_connected) {
        return false;
    }
    advance(now);
    if (length > 0) {
        execute(data[0], now);
    }
    return true;
}

bool Bh1750Model::read(uint8_t* data, size_t length, int64_t now)
{
    if (!_connected) {
        return false;
    }
    advance(now);
    for (size_t i = 0; i < length; ++i) {
        data[i] = i == 0   ? static_cast<uint8_t>(_result >> 8)
                  : i == 1 ? static_cast<uint8_t>(_result & 0xFF)
                           : released_bus;
    }
    return true;
}

uint8_t Bh1750Model::mtreg() const
{
    return _mtreg;
}

Bh1750State Bh1750Model::state(int64_t now)
{
    advance(now);
    return _state;
}

void Bh1750Model::execute(uint8_t instruction, int64_t now)
{
    if (is_measurement(instruction)) {
        start_measurement(instruction, now);
    } else if (instruction == POWER_DOWN) {
        _state = Bh1750State::power_down;
    } else if (instruction == POWER_ON) {
        if (_state == Bh1750State::power_down) {
            _state = Bh1750State::power_on;
        }
    } else if (instruction == RESET) {
        if (_state != Bh1750State::power_down) {
            _result = 0;
        }
    } else if ((instruction & CHANGE_MT_HIGH_OPCODE_MASK) == CHANGE_MT_HIGH) {
        uint8_t high = static_cast<uint8_t>((instruction & CHANGE_MT_HIGH_BITS) << CHANGE_MT_HIGH_SHIFT);
        _mtreg = static_cast<uint8_t>((_mtreg & CHANGE_MT_LOW_BITS) | high);
    } else if ((instruction & CHANGE_MT_LOW_OPCODE_MASK) == CHANGE_MT_LOW) {
        _mtreg = static_cast<uint8_t>((_mtreg & ~CHANGE_MT_LOW_BITS) | (instruction & CHANGE_MT_LOW_BITS));
    }
    // Any other opcode is undefined for this sensor and changes nothing here.
}

// The light is integrated from the start of the measurement; the count is
// fixed by what the sensor sees then.
void Bh1750Model::start_measurement(uint8_t instruction, int64_t now)
{
    _instruction = instruction;
    _state = Bh1750State::measuring;
    _pending = counts();
    _done_at = now + measurement_ns();
}

// Brings the data register up to now. A continuous measurement starts the next
// one as it completes, with the light as it is then: the light is the same for
// every measurement since the last call, as each change of the light calls
// this first.
void Bh1750Model::advance(int64_t now)
{
    if (_state != Bh1750State::measuring || now < _done_at) {
        return;
    }
    _result = _pending;
    if ((_instruction & ONE_TIME_BIT) != 0) {
        _state = Bh1750State::power_down;
        return;
    }
    int64_t period = measurement_ns();
    int64_t completed_since = (now - _done_at) / period;
    if (completed_since > 0) {
        _result = counts();
    }
    _pending = counts();
    _done_at += (completed_since + 1) * period;
}

int64_t Bh1750Model::measurement_ns() const
{
    int64_t typical = (_instruction & L_RES_BIT) != 0 ? l_res_time_ns : h_res_time_ns;
    int64_t time = typical * _mtreg / mtreg_default;
    // MTreg 0 is outside the sensor's range; it must still take some time.
    return time > 0 ? time : 1;
}

uint16_t Bh1750Model::counts() const
{
    double count = light_seen() * counts_per_lux_x10 * _mtreg / (10.0 * mtreg_default);
    if ((_instruction & RESOLUTION_MASK) == H_RES_MODE2) {
        count *= 2;
    }
    count = std::round(count);
    return static_cast<uint16_t>(count < max_count ? count : max_count);
}

}  // namespace sim
