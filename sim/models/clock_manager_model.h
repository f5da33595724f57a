// Clock manager: the PWM clock and GP0 to GP2, modelled as the BCM2835 ARM
// peripherals manual describes them (password, ENAB, BUSY, SRC, MASH, divisor).
#pragma once

#include <cstdint>

namespace sim {

class ClockManagerModel {
public:
    // All clocks stopped, registers 0. The word at 0xEC reads osc_divisor.
    void reset(uint32_t xosc_hz, uint32_t plld_hz, uint32_t osc_divisor);
    // After a reset: the PWM clock runs as another user (analogue audio) left it.
    void preset_pwm_clock(uint32_t src, uint32_t div, uint32_t mash);
    // offset: byte offset in the clock-manager block; now: simulated ns.
    uint32_t read(uint32_t offset, int64_t now);
    void write(uint32_t offset, uint32_t value, int64_t now);
    // Output frequency of the PWM clock in Hz; 0 while it is stopped.
    double pwm_clock_hz() const;
    // Output frequency of general-purpose clock GPn (n 0 to 2) in Hz; 0 while
    // it is stopped or for another n.
    double gp_clock_hz(int n) const;

private:
    struct Clock {
        uint32_t ctl;  // writable control bits as stored: no password, no BUSY
        uint32_t div;  // DIVI and DIVF
        bool running;
        bool stopped;  // ENAB was cleared while it ran, at stopped_at
        int64_t stopped_at;
    };
    static constexpr int clock_count = 4;  // GP0, GP1, GP2, PWM

    bool busy(const Clock& clock, int64_t now) const;
    double frequency_hz(const Clock& clock) const;
    void write_ctl(int index, uint32_t value, int64_t now);
    void write_div(int index, uint32_t value, int64_t now);

    Clock _clocks[clock_count];
    uint32_t _xosc_hz;
    uint32_t _plld_hz;
    uint32_t _osc_divisor;
};

}  // namespace sim
