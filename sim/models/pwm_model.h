// One PWM block (PWM0, or PWM1 on the BCM2711): CTL, RNG1/DAT1, RNG2/DAT2.
#pragma once

#include <cstdint>

namespace sim {

class ClockManagerModel;

class PwmModel {
public:
    // Channels disabled, registers 0; block is 0 or 1 (for the trace).
    void reset(int block, const ClockManagerModel* clocks);
    uint32_t read(uint32_t offset);
    void write(uint32_t offset, uint32_t value);
    // Carrier frequency of channel 1 or 2 in Hz: the PWM clock / RNG while the
    // channel is enabled in mark-space mode with 0 < DAT < RNG; else 0.
    double carrier_hz(int channel) const;

private:
    static constexpr int channel_count = 2;

    void write_ctl(uint32_t value);

    int _block;
    const ClockManagerModel* _clocks;
    uint32_t _ctl;
    uint32_t _rng[channel_count];
    uint32_t _dat[channel_count];
};

}  // namespace sim
