#include "drivers/bh1750.h"

#include "rpio/rpio.h"

namespace {

// Measurement-time register at power-on; the lux conversion assumes it.
constexpr uint8_t DEFAULT_MTREG = 69;
constexpr uint8_t MTREG_HIGH_SHIFT = 5;
constexpr uint8_t MTREG_LOW_MASK = 0x1F;

// Properties of a measurement instruction byte.
constexpr uint8_t INST_LOW_RES = 0x02;
constexpr uint8_t INST_ONE_TIME = 0x20;
constexpr uint8_t INST_RESOLUTION_MASK = 0x03;
constexpr uint8_t INST_RESOLUTION_HALF = 0x01;  // H-Resolution Mode2

// Maximum measurement times of the datasheet at the default register value.
constexpr uint16_t HIGH_RES_TIME_MS = 180;
constexpr uint16_t LOW_RES_TIME_MS = 24;

// The datasheet's accuracy range, 0.96 to 1.44, in hundredths.
constexpr uint8_t MIN_ACCURACY = 96;
constexpr uint8_t MAX_ACCURACY = 144;

constexpr uint32_t COUNT_SHIFT = 4;  // result in 1/16 lx

constexpr BH1750::INSTRUCTIONS MODE_INSTRUCTION[] = {
    BH1750::CONT_H_RES_MODE,     BH1750::CONT_H_RES_MODE2,     BH1750::CONT_L_RES_MODE,
    BH1750::ONE_TIME_H_RES_MODE, BH1750::ONE_TIME_H_RES_MODE2, BH1750::ONE_TIME_L_RES_MODE,
};
constexpr int MODE_COUNT = sizeof MODE_INSTRUCTION / sizeof MODE_INSTRUCTION[0];

}  // namespace

BH1750::BH1750(IOBUS* iobus, uint8_t addr) : _iobus(iobus), _addr(addr), _mtreg(DEFAULT_MTREG) {}

BH1750::~BH1750()
{
    stop();
}

bool BH1750::start(BH1750_MODE mode)
{
    if (mode < 0 || mode >= MODE_COUNT) return false;
    return measurement(MODE_INSTRUCTION[mode]);
}

uint32_t BH1750::lux(uint8_t accuracy) const
{
    uint32_t divisor = accuracy;
    if (divisor < MIN_ACCURACY) divisor = MIN_ACCURACY;
    if (divisor > MAX_ACCURACY) divisor = MAX_ACCURACY;
    // At most 0xFFFF << 4 times 100: well inside 32 bits.
    uint32_t counts = static_cast<uint32_t>(_data) << (COUNT_SHIFT - (_half ? 1 : 0));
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
        if (!write(static_cast<INSTRUCTIONS>(CHANGE_MT_HIGH | (_mtreg >> MTREG_HIGH_SHIFT)))) return false;
        if (!write(static_cast<INSTRUCTIONS>(CHANGE_MT_LOW | (_mtreg & MTREG_LOW_MASK)))) return false;
    }
    if (!write(inst)) return false;

    _start = static_cast<uint16_t>(millis());
    _inst = inst;
    _mtime = (inst & INST_LOW_RES) != 0 ? LOW_RES_TIME_MS : HIGH_RES_TIME_MS;
    // The first measurement after a register change may take twice as long.
    _wait = static_cast<uint16_t>(_mtreg != 0 ? 2 * _mtime : _mtime);
    _mtreg = 0;

    if ((inst & INST_ONE_TIME) != 0) {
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
    _half = (_inst & INST_RESOLUTION_MASK) == INST_RESOLUTION_HALF;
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
