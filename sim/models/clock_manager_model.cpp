// The clock manager's PWM clock and GP0 to GP2. Each clock is a ctl/div pair
// that takes a store only with the password; a clock that is told to stop
// finishes its cycle first, and BUSY shows that.
#include "sim/models/clock_manager_model.h"

#include "sim/outputs/trace.h"

namespace sim {

namespace {

// Register pairs, byte offsets in the clock-manager block.
constexpr uint32_t CM_GP0CTL = 0x70;
constexpr uint32_t CM_GP1CTL = 0x78;
constexpr uint32_t CM_GP2CTL = 0x80;
constexpr uint32_t CM_PWMCTL = 0xA0;
constexpr uint32_t CM_DIV_OFFSET = 0x04;  // each pair's div follows its ctl
// Reads the board's crystal as a divisor word (0x13333 at 19.2 MHz).
constexpr uint32_t CM_OSC_DIVISOR = 0xEC;

// Fields of both words of a pair.
constexpr uint32_t CM_PASSWD_SHIFT = 24;
constexpr uint32_t CM_PASSWD_MASK = 0xFFu << CM_PASSWD_SHIFT;
constexpr uint32_t CM_PASSWD = 0x5Au << CM_PASSWD_SHIFT;

// ctl fields. The password field reads 0; BUSY is read-only.
constexpr uint32_t CM_MASH_SHIFT = 9;
constexpr uint32_t CM_MASH_MASK = 0x3u << CM_MASH_SHIFT;
constexpr uint32_t CM_FLIP = 1u << 8;
constexpr uint32_t CM_BUSY = 1u << 7;
constexpr uint32_t CM_KILL = 1u << 5;
constexpr uint32_t CM_ENAB = 1u << 4;
constexpr uint32_t CM_SRC_SHIFT = 0;
constexpr uint32_t CM_SRC_MASK = 0xFu << CM_SRC_SHIFT;
constexpr uint32_t CM_CTL_WRITABLE = CM_MASH_MASK | CM_FLIP | CM_KILL | CM_ENAB | CM_SRC_MASK;

// div fields: the divisor in 12.12 fixed point.
constexpr uint32_t CM_DIVI_SHIFT = 12;
constexpr uint32_t CM_DIV_MASK = 0xFFFFFFu;

constexpr uint32_t CM_SRC_OSC = 1;
constexpr uint32_t CM_SRC_PLLD = 6;

// After ENAB is cleared the generator runs to the end of its cycle before it
// stops; BUSY stays 1 that long.
constexpr int64_t busy_after_stop_ns = 1000;

constexpr int pwm_index = 3;
constexpr uint32_t ctl_offsets[] = {CM_GP0CTL, CM_GP1CTL, CM_GP2CTL, CM_PWMCTL};
constexpr const char* names[] = {"gp0", "gp1", "gp2", "pwm"};

uint32_t mash_of(uint32_t ctl)
{
    return (ctl & CM_MASH_MASK) >> CM_MASH_SHIFT;
}
uint32_t src_of(uint32_t ctl)
{
    return (ctl & CM_SRC_MASK) >> CM_SRC_SHIFT;
}

}  // namespace

void ClockManagerModel::reset(uint32_t xosc_hz, uint32_t plld_hz, uint32_t osc_divisor)
{
    for (Clock& clock : _clocks) {
        clock = Clock{0, 0, false, false, 0};
    }
    _xosc_hz = xosc_hz;
    _plld_hz = plld_hz;
    _osc_divisor = osc_divisor;
}

void ClockManagerModel::preset_pwm_clock(uint32_t src, uint32_t div, uint32_t mash)
{
    Clock& clock = _clocks[pwm_index];
    clock.ctl = CM_ENAB | ((src << CM_SRC_SHIFT) & CM_SRC_MASK) | ((mash << CM_MASH_SHIFT) & CM_MASH_MASK);
    clock.div = div & CM_DIV_MASK;
    clock.running = true;
}

uint32_t ClockManagerModel::read(uint32_t offset, int64_t now)
{
    if (offset == CM_OSC_DIVISOR) {
        return _osc_divisor;
    }
    for (int i = 0; i < clock_count; ++i) {
        const Clock& clock = _clocks[i];
        if (offset == ctl_offsets[i]) {
            return clock.ctl | (busy(clock, now) ? CM_BUSY : 0);
        }
        if (offset == ctl_offsets[i] + CM_DIV_OFFSET) {
            return clock.div;
        }
    }
    return 0;
}

void ClockManagerModel::write(uint32_t offset, uint32_t value, int64_t now)
{
    if ((value & CM_PASSWD_MASK) != CM_PASSWD) {
        return;
    }
    for (int i = 0; i < clock_count; ++i) {
        if (offset == ctl_offsets[i]) {
            write_ctl(i, value, now);
        } else if (offset == ctl_offsets[i] + CM_DIV_OFFSET) {
            write_div(i, value, now);
        }
    }
}

double ClockManagerModel::pwm_clock_hz() const
{
    return frequency_hz(_clocks[pwm_index]);
}

double ClockManagerModel::gp_clock_hz(int n) const
{
    if (n < 0 || n >= pwm_index) {
        return 0;
    }
    return frequency_hz(_clocks[n]);
}

bool ClockManagerModel::busy(const Clock& clock, int64_t now) const
{
    return clock.running || (clock.stopped && now - clock.stopped_at < busy_after_stop_ns);
}

double ClockManagerModel::frequency_hz(const Clock& clock) const
{
    if (!clock.running || clock.div == 0) {
        return 0;
    }
    uint32_t src = src_of(clock.ctl);
    double source_hz = src == CM_SRC_OSC ? _xosc_hz : src == CM_SRC_PLLD ? _plld_hz : 0;
    // Without MASH the divider is a plain integer divider: DIVF is ignored.
    if (mash_of(clock.ctl) == 0) {
        uint32_t divi = clock.div >> CM_DIVI_SHIFT;
        return divi == 0 ? 0 : source_hz / divi;
    }
    return source_hz * (1u << CM_DIVI_SHIFT) / clock.div;
}

// Changing the source or the MASH level of a generator that is still busy can
// glitch it or lock it up, and so can changing them in the store that starts
// a stopped one: they are set first with ENAB clear, and ENAB follows alone.
void ClockManagerModel::write_ctl(int index, uint32_t value, int64_t now)
{
    Clock& clock = _clocks[index];
    uint32_t ctl = value & CM_CTL_WRITABLE;
    const bool src_changes = src_of(ctl) != src_of(clock.ctl);
    const bool mash_changes = mash_of(ctl) != mash_of(clock.ctl);
    if (busy(clock, now)) {
        if (src_changes) {
            fault("clock %s src while busy", names[index]);
        }
        if (mash_changes) {
            fault("clock %s mash while busy", names[index]);
        }
    } else if ((ctl & CM_ENAB) != 0) {
        if (src_changes) {
            fault("clock %s src with enab", names[index]);
        }
        if (mash_changes) {
            fault("clock %s mash with enab", names[index]);
        }
    }
    clock.ctl = ctl;

    uint32_t src = src_of(ctl);
    bool enabled = (ctl & CM_ENAB) != 0;
    if (clock.running && !enabled) {
        clock.running = false;
        clock.stopped = true;
        clock.stopped_at = now;
        trace("clock %s off", names[index]);
    } else if (!clock.running && enabled && (src == CM_SRC_OSC || src == CM_SRC_PLLD) && clock.div != 0) {
        clock.running = true;
        trace("clock %s %u 0x%x %u", names[index], src, clock.div, mash_of(ctl));
    }
}

// A new divisor reaches a busy generator in the middle of a cycle.
void ClockManagerModel::write_div(int index, uint32_t value, int64_t now)
{
    Clock& clock = _clocks[index];
    if (busy(clock, now)) {
        fault("clock %s div while busy", names[index]);
    }
    clock.div = value & CM_DIV_MASK;
}

}  // namespace sim
