// The clock manager model: password, starting and stopping, BUSY after a
// stop, the faults of reprogramming a busy clock, and output frequencies.
#include "sim/models/clock_manager_model.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "trace_capture.h"

namespace {

constexpr uint32_t CM_GP0CTL = 0x70;
constexpr uint32_t CM_GP1CTL = 0x78;
constexpr uint32_t CM_GP2CTL = 0x80;
constexpr uint32_t CM_PWMCTL = 0xA0;
constexpr uint32_t CM_PWMDIV = 0xA4;
constexpr uint32_t CM_OSC_DIVISOR = 0xEC;
constexpr uint32_t PASSWD = 0x5A000000;
constexpr uint32_t BUSY = 0x80;
constexpr uint32_t ENAB = 0x10;
constexpr uint32_t MASH1 = 0x200;
constexpr uint32_t SRC_OSC = 1;
constexpr uint32_t SRC_PLLD = 6;

constexpr uint32_t xosc_hz = 19200000;
constexpr uint32_t plld_hz = 500000000;
constexpr int64_t t0 = 1000000000;  // 1 s, so that times before it are valid too

class ClockManagerModelTest : public sim_test::TraceTest {
protected:
    void SetUp() override { fresh(); }

    // A new trace file and a clock manager just out of reset.
    void fresh()
    {
        start_trace();
        cm_.reset(xosc_hz, plld_hz, 0x13333);
    }

    // What a careful driver does: stop, wait for BUSY to fall, set the
    // divisor, then source and MASH with ENAB clear, then the same with ENAB.
    void start(uint32_t ctl_offset, uint32_t src, uint32_t div, uint32_t mash_bits, int64_t now)
    {
        cm_.write(ctl_offset + 4, PASSWD | div, now);
        cm_.write(ctl_offset, PASSWD | mash_bits | src, now);
        cm_.write(ctl_offset, PASSWD | ENAB | mash_bits | src, now);
    }

    sim::ClockManagerModel cm_;
};

using Lines = std::vector<std::string>;

TEST_F(ClockManagerModelTest, ResetLeavesEveryClockStoppedAndZero)
{
    for (uint32_t offset : {CM_GP0CTL, CM_GP1CTL, CM_GP2CTL, CM_PWMCTL}) {
        EXPECT_EQ(cm_.read(offset, t0), 0u) << offset;
        EXPECT_EQ(cm_.read(offset + 4, t0), 0u) << offset;
    }
    EXPECT_EQ(cm_.read(CM_OSC_DIVISOR, t0), 0x13333u);
    EXPECT_EQ(cm_.read(0x00, t0), 0u);
    EXPECT_EQ(cm_.pwm_clock_hz(), 0.0);
}

TEST_F(ClockManagerModelTest, StoreWithoutPasswordChangesNothing)
{
    for (uint32_t password : {0x00000000u, 0xA5000000u, 0x5B000000u, 0xFF000000u}) {
        cm_.write(CM_PWMDIV, password | 0xA000, t0);
        cm_.write(CM_PWMCTL, password | ENAB | MASH1 | SRC_PLLD, t0);
        EXPECT_EQ(cm_.read(CM_PWMDIV, t0), 0u) << password;
        EXPECT_EQ(cm_.read(CM_PWMCTL, t0), 0u) << password;
    }
    EXPECT_EQ(cm_.pwm_clock_hz(), 0.0);
    EXPECT_EQ(trace(), Lines{});
}

TEST_F(ClockManagerModelTest, StartTracesAndRunsBusyWithoutPasswordInReadBack)
{
    start(CM_PWMCTL, SRC_PLLD, 0xA000, MASH1, t0);

    EXPECT_EQ(trace(), Lines{"clock pwm 6 0xa000 1"});
    EXPECT_EQ(cm_.read(CM_PWMCTL, t0 + 1000000), BUSY | ENAB | MASH1 | SRC_PLLD);
    EXPECT_EQ(cm_.read(CM_PWMDIV, t0), 0xA000u);
    EXPECT_DOUBLE_EQ(cm_.pwm_clock_hz(), 50000000.0);
}

TEST_F(ClockManagerModelTest, EnableWithoutSourceOrDivisorDoesNotStart)
{
    struct Case {
        uint32_t src;
        uint32_t div;
    };
    for (Case c :
         {Case{0, 0xA000}, Case{2, 0xA000}, Case{5, 0xA000}, Case{7, 0xA000}, Case{15, 0xA000}, Case{SRC_PLLD, 0}}) {
        fresh();
        start(CM_PWMCTL, c.src, c.div, MASH1, t0);
        EXPECT_EQ(cm_.read(CM_PWMCTL, t0) & BUSY, 0u) << c.src << " " << c.div;
        EXPECT_EQ(cm_.pwm_clock_hz(), 0.0);
        EXPECT_EQ(trace(), Lines{});
    }
}

TEST_F(ClockManagerModelTest, BusyStaysOneMicrosecondAfterStop)
{
    start(CM_PWMCTL, SRC_PLLD, 0xA000, MASH1, t0);
    uint32_t stop = (cm_.read(CM_PWMCTL, t0) & ~ENAB) | PASSWD;
    cm_.write(CM_PWMCTL, stop, t0 + 5000);

    EXPECT_EQ(trace(), (Lines{"clock pwm 6 0xa000 1", "clock pwm off"}));
    EXPECT_EQ(cm_.pwm_clock_hz(), 0.0);
    EXPECT_EQ(cm_.read(CM_PWMCTL, t0 + 5000), BUSY | MASH1 | SRC_PLLD);
    EXPECT_EQ(cm_.read(CM_PWMCTL, t0 + 5999), BUSY | MASH1 | SRC_PLLD);
    EXPECT_EQ(cm_.read(CM_PWMCTL, t0 + 6000), MASH1 | SRC_PLLD);
    // Stopping a clock that is not running is not another stop.
    cm_.write(CM_PWMCTL, stop, t0 + 7000);
    EXPECT_EQ(cm_.read(CM_PWMCTL, t0 + 7000), MASH1 | SRC_PLLD);
    EXPECT_EQ(trace().size(), 2u);
}

TEST_F(ClockManagerModelTest, CarefulReprogrammingRaisesNoFault)
{
    start(CM_PWMCTL, SRC_PLLD, 0xA000, MASH1, t0);
    int64_t now = t0 + 1000;
    cm_.write(CM_PWMCTL, (cm_.read(CM_PWMCTL, now) & 0xA5FFFFEF) | PASSWD, now);
    while ((cm_.read(CM_PWMCTL, now) & BUSY) != 0) {
        now += 2000;
    }
    start(CM_PWMCTL, SRC_OSC, 0x2000, MASH1, now + 2000);

    EXPECT_EQ(trace(), (Lines{"clock pwm 6 0xa000 1", "clock pwm off", "clock pwm 1 0x2000 1"}));
    EXPECT_DOUBLE_EQ(cm_.pwm_clock_hz(), xosc_hz / 2.0);
}

TEST_F(ClockManagerModelTest, ReprogrammingWhileBusyIsAFault)
{
    struct Case {
        const char* name;
        int64_t after_stop;  // ns after ENAB was cleared; negative: still running
        uint32_t offset;
        uint32_t value;
        const char* fault;  // nullptr: none
    };
    const uint32_t stopped = PASSWD | MASH1 | SRC_PLLD;
    const Case cases[] = {
        {"div while running", -1, CM_PWMDIV, PASSWD | 0xB000, "fault clock pwm div while busy"},
        {"same div while running", -1, CM_PWMDIV, PASSWD | 0xA000, "fault clock pwm div while busy"},
        {"div in the stop's last ns", 999, CM_PWMDIV, PASSWD | 0xB000, "fault clock pwm div while busy"},
        {"div once idle", 1000, CM_PWMDIV, PASSWD | 0xB000, nullptr},
        {"div without password", 0, CM_PWMDIV, 0xB000, nullptr},
        {"src while stopping", 0, CM_PWMCTL, PASSWD | MASH1 | SRC_OSC, "fault clock pwm src while busy"},
        {"mash while stopping", 500, CM_PWMCTL, PASSWD | SRC_PLLD, "fault clock pwm mash while busy"},
        {"src once idle", 1000, CM_PWMCTL, PASSWD | MASH1 | SRC_OSC, nullptr},
        {"same src and mash while stopping", 0, CM_PWMCTL, stopped, nullptr},
    };
    for (const Case& c : cases) {
        fresh();
        start(CM_PWMCTL, SRC_PLLD, 0xA000, MASH1, t0);
        int64_t now = t0 + 10000;
        if (c.after_stop >= 0) {
            cm_.write(CM_PWMCTL, stopped, now);
            now += c.after_stop;
        }
        (void)new_lines();
        cm_.write(c.offset, c.value, now);
        EXPECT_EQ(sim_test::without_times(new_lines()), c.fault ? Lines{c.fault} : Lines{}) << c.name;
    }
}

// Source and MASH may change only with ENAB clear: a store that starts a
// stopped clock must leave them as they were.
TEST_F(ClockManagerModelTest, StartThatChangesSourceOrMashIsAFault)
{
    struct Case {
        const char* name;
        uint32_t before;  // CTL as stored while the clock is stopped and idle
        uint32_t start;   // the store with ENAB
        Lines faults;
    };
    const Case cases[] = {
        {"src and mash in one store from reset",
         0,
         ENAB | MASH1 | SRC_PLLD,
         {"fault clock pwm src with enab", "fault clock pwm mash with enab"}},
        {"src only", MASH1 | SRC_OSC, ENAB | MASH1 | SRC_PLLD, {"fault clock pwm src with enab"}},
        {"mash only", SRC_PLLD, ENAB | MASH1 | SRC_PLLD, {"fault clock pwm mash with enab"}},
        {"both set before", MASH1 | SRC_PLLD, ENAB | MASH1 | SRC_PLLD, {}},
    };
    for (const Case& c : cases) {
        fresh();
        cm_.write(CM_PWMDIV, PASSWD | 0xA000, t0);
        cm_.write(CM_PWMCTL, PASSWD | c.before, t0);
        (void)new_lines();
        cm_.write(CM_PWMCTL, PASSWD | c.start, t0 + 1000);
        Lines expected = c.faults;
        expected.push_back("clock pwm 6 0xa000 1");
        EXPECT_EQ(sim_test::without_times(new_lines()), expected) << c.name;
    }
}

TEST_F(ClockManagerModelTest, EachClockHasItsNameAndFrequency)
{
    start(CM_GP0CTL, SRC_OSC, 0x780000, MASH1, t0);   // 19.2 MHz / 1920
    start(CM_GP1CTL, SRC_PLLD, 0x1F4000, MASH1, t0);  // 500 MHz / 500
    start(CM_GP2CTL, SRC_PLLD, 0x1F4800, 0, t0);      // MASH 0 drops the .5

    EXPECT_EQ(trace(), (Lines{"clock gp0 1 0x780000 1", "clock gp1 6 0x1f4000 1", "clock gp2 6 0x1f4800 0"}));
    EXPECT_DOUBLE_EQ(cm_.gp_clock_hz(0), 10000.0);
    EXPECT_DOUBLE_EQ(cm_.gp_clock_hz(1), 1000000.0);
    EXPECT_DOUBLE_EQ(cm_.gp_clock_hz(2), 1000000.0);
    EXPECT_EQ(cm_.gp_clock_hz(3), 0.0);
    EXPECT_EQ(cm_.pwm_clock_hz(), 0.0);
}

TEST_F(ClockManagerModelTest, FractionalDivisorWithMash)
{
    start(CM_PWMCTL, SRC_PLLD, 0x1F4800, MASH1, t0);
    EXPECT_DOUBLE_EQ(cm_.pwm_clock_hz(), 500e6 * 4096 / 0x1F4800);
}

TEST_F(ClockManagerModelTest, EnableDuringStopRestartsIt)
{
    start(CM_PWMCTL, SRC_PLLD, 0xA000, MASH1, t0);
    cm_.write(CM_PWMCTL, PASSWD | MASH1 | SRC_PLLD, t0 + 100);
    cm_.write(CM_PWMCTL, PASSWD | ENAB | MASH1 | SRC_PLLD, t0 + 600);

    EXPECT_EQ(trace(), (Lines{"clock pwm 6 0xa000 1", "clock pwm off", "clock pwm 6 0xa000 1"}));
    EXPECT_EQ(cm_.read(CM_PWMCTL, t0 + 5000) & BUSY, BUSY);
    EXPECT_DOUBLE_EQ(cm_.pwm_clock_hz(), 50000000.0);
}

}  // namespace

namespace {

// Another user (analogue audio) left the PWM clock running: it reads as
// running and busy, and stops as a started clock does.
TEST_F(ClockManagerModelTest, APresetPwmClockRunsUntilStopped)
{
    cm_.preset_pwm_clock(SRC_PLLD, 0x2000, 1);
    EXPECT_DOUBLE_EQ(cm_.pwm_clock_hz(), plld_hz * 4096.0 / 0x2000);
    EXPECT_EQ(cm_.read(CM_PWMCTL, t0), SRC_PLLD | ENAB | MASH1 | BUSY);
    EXPECT_EQ(cm_.read(CM_PWMDIV, t0), 0x2000u);
    cm_.write(CM_PWMCTL, PASSWD | SRC_PLLD | MASH1, t0);
    EXPECT_EQ(cm_.pwm_clock_hz(), 0);
}

}  // namespace
