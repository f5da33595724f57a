// Clock programming and the general-purpose clock outputs.
#include <cstdint>

#include "platform/platform.h"
#include "rpio/clock_manager.h"
#include "rpio/clock_manager_registers.h"
#include "rpio/registers.h"
#include "rpio/rpio.h"
#include "rpio/rpio_state.h"

namespace {

constexpr uint32_t MASH_HIGHEST = 3;

struct ClockPin {
    uint32_t pin;
    PinFunc func;
    uint32_t clock;  // GPn
};

const ClockPin CLOCK_PINS[] = {
    {4, FUNC_ALT0, 0},  {5, FUNC_ALT0, 1},  {6, FUNC_ALT0, 2},  {20, FUNC_ALT5, 0}, {21, FUNC_ALT5, 1},
    {32, FUNC_ALT0, 0}, {34, FUNC_ALT0, 0}, {42, FUNC_ALT0, 1}, {43, FUNC_ALT0, 2}, {44, FUNC_ALT0, 1},
};

struct DivRange {
    uint32_t smallest;
    uint32_t largest;
};

// Divisors (12.12 fixed point) the fractional divider supports at each MASH
// level: noise shaping swings the divisor around its mean by the level.
const DivRange DIV_RANGES[] = {
    {0x1000, 0xFFF000},
    {0x2000, 0xFFF000},
    {0x3000, 0xFFE000},
    {0x5000, 0xFFC000},
};

const ClockPin* find_clock_pin(uint32_t pin)
{
    for (const ClockPin& entry : CLOCK_PINS)
        if (entry.pin == pin) return &entry;
    return nullptr;
}

void settle()
{
    RPIO::delayMicroseconds(RPIO::CM_SETTLE_US);
}

struct ClockSetting {
    uint32_t src;
    uint32_t divisor;
};

// PLLD as long as its divisor fits the level; slower clocks from the oscillator.
ClockSetting choose_clock(uint64_t freq, const DivRange& range)
{
    uint64_t divisor = static_cast<uint64_t>(RPIO::_plld_freq) * 4096 / freq;
    if (divisor < range.smallest) return {RPIO::CM_SRC_PLLD, range.smallest};
    if (divisor <= range.largest) return {RPIO::CM_SRC_PLLD, static_cast<uint32_t>(divisor)};
    divisor = static_cast<uint64_t>(RPIO::_xosc_freq) * 4096 / freq;
    if (divisor > range.largest) divisor = range.largest;
    return {RPIO::CM_SRC_OSC, static_cast<uint32_t>(divisor)};
}

}  // namespace

namespace RPIO {

cm_ctldiv_t* clockPair(uint32_t ctl_offset)
{
    // The pair is only an address for platform::read32/write32, never dereferenced.
    return reinterpret_cast<cm_ctldiv_t*>(reinterpret_cast<uintptr_t>(regAt(_cm_reg, ctl_offset)));
}

// The manual's sequence: stop the clock, wait until BUSY falls (changing the
// divisor or the source while it runs can glitch or lock the generator), set
// the divisor, then source and MASH with ENAB clear, and only then the same
// word with ENAB: changing them in the store that asserts ENAB can glitch it
// too. The two stores need no wait between them.
void setupClock(bool enable, cm_ctldiv_t* clk, uint32_t src, uint32_t mash, uint32_t divisor)
{
    writeCm(&clk->ctl, platform::read32(&clk->ctl) & CM_STOP_KEEP_MASK);
    do {
        settle();
    } while ((platform::read32(&clk->ctl) & CM_BUSY) != 0);
    if (!enable) return;

    writeCm(&clk->div, divisor & CM_DIV_MASK);
    settle();
    const uint32_t ctl = ((mash << CM_MASH_SHIFT) & CM_MASH_MASK) | (src & CM_SRC_MASK);
    writeCm(&clk->ctl, ctl);
    writeCm(&clk->ctl, ctl | CM_ENAB);
}

// A clock that already is as saved is not restarted: a restart would glitch
// the output of whoever uses it.
void restoreClock(cm_ctldiv_t* clk, uint32_t ctl, uint32_t div)
{
    constexpr uint32_t RUNNING_SETTING = CM_ENAB | CM_MASH_MASK | CM_SRC_MASK;
    const bool enable = (ctl & CM_ENAB) != 0;
    const uint32_t now = platform::read32(&clk->ctl);
    if (!enable && (now & CM_ENAB) == 0) return;
    if (enable && (now & RUNNING_SETTING) == (ctl & RUNNING_SETTING) &&
        ((platform::read32(&clk->div) ^ div) & CM_DIV_MASK) == 0)
        return;
    setupClock(enable, clk, ctl & CM_SRC_MASK, (ctl & CM_MASH_MASK) >> CM_MASH_SHIFT, div & CM_DIV_MASK);
}

int32_t clockOutput(uint32_t pin, uint64_t freq, uint32_t mash, bool attach)
{
    // The kernel way drives no clock generator: no pin has a clock there.
    const ClockPin* const entry = _kernel_way ? nullptr : find_clock_pin(pin);
    if (entry == nullptr) return FUNC_NONE;

    pinFunction(pin, freq != 0 && attach ? entry->func : FUNC_INPUT);
    cm_ctldiv_t* const clk = clockPair(CM_GP0CTL + CM_GP_PAIR_STRIDE * entry->clock);
    if (freq == 0) {
        // No divisor follows from 0 Hz: the generator is stopped instead.
        setupClock(false, clk, 0, 0, 0);
        return entry->func;
    }
    if (mash > MASH_HIGHEST) mash = MASH_HIGHEST;
    const ClockSetting setting = choose_clock(freq, DIV_RANGES[mash]);
    setupClock(true, clk, setting.src, mash, setting.divisor);
    return entry->func;
}

}  // namespace RPIO
