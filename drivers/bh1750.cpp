#include "drivers/bh1750.h"

#include "rpio/rpio.h"

namespace {

// Measurement-time register at power-on; the lux conversion assumes it.
constexpr uint8_t default_mtreg = 69;
constexpr uint8_t mtreg_high_shift = 5;
constexpr uint8_t mtreg_low_mask = 0x1F;

// Properties of a measurement instruction byte.
constexpr uint8_t inst_low_res = 0x02;
constexpr uint8_t inst_one_time = 0x20;
constexpr uint8_t inst_resolution_mask = 0x03;
constexpr uint8_t inst_resolution_half = 0x01;  // H-Resolution Mode2

// Maximum measurement times of the datasheet at the default register value.
constexpr uint16_t high_res_time_ms = 180;
constexpr uint16_t low_res_time_ms = 24;

// The datasheet's accuracy range, 0.96 to 1.44, in hundredths.
constexpr uint8_t min_accuracy = 96;
constexpr uint8_t max_accuracy = 144;

constexpr uint32_t count_shift = 4;  // result in 1/16 lx

constexpr BH1750::INSTRUCTIONS mode_instruction[] = {
    BH1750::CONT_H_RES_MODE,     BH1750::CONT_H_RES_MODE2,     BH1750::CONT_L_RES_MODE,
    BH1750::ONE_TIME_H_RES_MODE, BH1750::ONE_TIME_H_RES_MODE2, BH1750::ONE_TIME_L_RES_MODE,
};
constexpr int mode_count = sizeof mode_instruction / sizeof mode_instruction[0];

}  // namespace

BH1750::BH1750(IOBUS* iobus, uint8_t addr) : _iobus(iobus), _addr(addr), _mtreg(default_mtreg) {}

BH1750::~BH1750()
{
    stop();
}

bool BH1750::start(BH1750_MODE mode)
{
    if (mode < 0 || mode >= mode_count) return false;
    return measurement(mode_instruction[mode]);
}

uint32_t BH1750::lux(uint8_t accuracy) const
{
    uint32_t divisor = accuracy;
    if (divisor < min_accuracy) divisor = min_accuracy;
    if (divisor > max_accuracy) divisor = max_accuracy;
    // At most 0xFFFF << 4 times 100: well inside 32 bits.
    uint32_t counts = static_cast<uint32_t>(_data) << (count_shift - (_half ? 1 : 0));
    return counts * 100 / divisor;
}

bool BH1750::power(bool on)
{
    return write(on ? POWER_ON : POWER_DOWN);
}

bool BH1750::stop()
{
    return power(false);
}

bool BH1750::measurement(INSTRUCTIONS inst)
{
    // The measurement-time register is written in two halves. It stays pending
    // until the sensor has accepted a measurement instruction behind it.
    if (_mtreg != 0) {
        if (!write(static_cast<INSTRUCTIONS>(CHANGE_MT_HIGH | (_mtreg >> mtreg_high_shift)))) return false;
        if (!write(static_cast<INSTRUCTIONS>(CHANGE_MT_LOW | (_mtreg & mtreg_low_mask)))) return false;
    }
    if (!write(inst)) return false;

    _start = static_cast<uint16_t>(millis());
    _inst = inst;
    _mtime = (inst & inst_low_res) != 0 ? low_res_time_ms : high_res_time_ms;
    // The first measurement after a register change may take twice as long.
    _wait = static_cast<uint16_t>(_mtreg != 0 ? 2 * _mtime : _mtime);
    _mtreg = 0;

    if ((inst & inst_one_time) != 0) {
        delay(_wait);
        if (!read()) return false;
    }
    return true;
}

bool BH1750::write(INSTRUCTIONS inst)
{
    const uint8_t byte = inst;
    return _iobus->write(_addr, &byte, 1) != -1;
}

bool BH1750::read()
{
    uint8_t count[2];
    if (_iobus->read(_addr, count, sizeof count) == -1) return false;
    _data = static_cast<uint16_t>(count[0] * 256 + count[1]);
    _half = (_inst & inst_resolution_mask) == inst_resolution_half;
    return true;
}

int64_t BH1750::millis() const
{
    return RPIO::millis();
}

void BH1750::delay(uint32_t ms) const
{
    RPIO::delay(ms, nullptr, true);
}
