// One PWM block: both channels' control bits in CTL, and each channel's range
// and data. In mark-space mode a channel's output is high for DAT ticks of the
// PWM clock out of every RNG ticks, so a steady carrier needs 0 < DAT < RNG.
#include "sim/models/pwm_model.h"

#include "sim/models/clock_manager_model.h"
#include "sim/outputs/trace.h"

namespace sim {

namespace {

// Registers, byte offsets in the block.
constexpr uint32_t PWM_CTL = 0x00;
constexpr uint32_t PWM_RNG1 = 0x10;
constexpr uint32_t PWM_DAT1 = 0x14;
constexpr uint32_t PWM_RNG2 = 0x20;
constexpr uint32_t PWM_DAT2 = 0x24;

// CTL fields of channel 1; channel 2's are the same, CTL_CHANNEL_SHIFT higher.
// RPTL (bit 2) and SBIT (bit 3) are stored but have no effect here.
constexpr uint32_t CTL_PWEN = 1u << 0;
constexpr uint32_t CTL_MODE = 1u << 1;  // serialiser instead of PWM
constexpr uint32_t CTL_POLA = 1u << 4;
constexpr uint32_t CTL_USEF = 1u << 5;  // data from the FIFO instead of DAT
constexpr uint32_t CTL_CLRF = 1u << 6;  // write-only: clears the FIFO, reads 0
constexpr uint32_t CTL_MSEN = 1u << 7;
constexpr uint32_t CTL_CHANNEL_SHIFT = 8;
constexpr uint32_t CTL_CHANNEL_BITS = 0xFFu & ~CTL_CLRF;
constexpr uint32_t CTL_STORED = CTL_CHANNEL_BITS | (CTL_CHANNEL_BITS << CTL_CHANNEL_SHIFT);
constexpr uint32_t CTL_TRACED = CTL_PWEN | CTL_MSEN | CTL_POLA;

// The channel's own byte of CTL, in channel 1's bit positions.
uint32_t channel_bits(uint32_t ctl, int index)
{
    return ctl >> (CTL_CHANNEL_SHIFT * index);
}

int bit(uint32_t bits, uint32_t field)
{
    return (bits & field) != 0 ? 1 : 0;
}

}  // namespace

void PwmModel::reset(int block, const ClockManagerModel* clocks)
{
    _block = block;
    _clocks = clocks;
    _ctl = 0;
    for (int i = 0; i < channel_count; ++i) {
        _rng[i] = 0;
        _dat[i] = 0;
    }
}

uint32_t PwmModel::read(uint32_t offset)
{
    switch (offset) {
    case PWM_CTL: return _ctl;
    case PWM_RNG1: return _rng[0];
    case PWM_DAT1: return _dat[0];
    case PWM_RNG2: return _rng[1];
    case PWM_DAT2: return _dat[1];
    default: return 0;
    }
}

void PwmModel::write(uint32_t offset, uint32_t value)
{
    switch (offset) {
    case PWM_CTL: write_ctl(value); break;
    case PWM_RNG1: _rng[0] = value; break;
    case PWM_DAT1: _dat[0] = value; break;
    case PWM_RNG2: _rng[1] = value; break;
    case PWM_DAT2: _dat[1] = value; break;
    default: break;
    }
}

void PwmModel::write_ctl(uint32_t value)
{
    uint32_t old = _ctl;
    _ctl = value & CTL_STORED;
    for (int i = 0; i < channel_count; ++i) {
        uint32_t bits = channel_bits(_ctl, i);
        if (((bits ^ channel_bits(old, i)) & CTL_TRACED) == 0) {
            continue;
        }
        trace("pwm %d %d en=%d ms=%d pol=%d rng=%u dat=%u", _block, i + 1, bit(bits, CTL_PWEN), bit(bits, CTL_MSEN),
              bit(bits, CTL_POLA), _rng[i], _dat[i]);
    }
}

double PwmModel::carrier_hz(int channel) const
{
    if (channel < 1 || channel > channel_count || _clocks == nullptr) {
        return 0;
    }
    int i = channel - 1;
    uint32_t bits = channel_bits(_ctl, i);
    bool mark_space_from_dat = (bits & (CTL_PWEN | CTL_MSEN | CTL_MODE | CTL_USEF)) == (CTL_PWEN | CTL_MSEN);
    if (!mark_space_from_dat || _dat[i] == 0 || _dat[i] >= _rng[i]) {
        return 0;
    }
    return _clocks->pwm_clock_hz() / _rng[i];
}

}  // namespace sim
