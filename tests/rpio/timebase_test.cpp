// The time base on the simulated clock: in fast mode a sleep moves the clock
// exactly to its deadline, so the clock after a delay shows the deadline.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/time.h>

#include <cstdint>
#include <ctime>

#include "rpio/rpio.h"
#include "sim/room/clock_control.h"
#include "sim/room/sim_clock.h"

namespace {

constexpr int64_t NS_PER_S = 1000000000;

bool same(const timespec& a, const timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

timespec now()
{
    return *RPIO::clock();
}

::testing::AssertionResult at(const timespec& actual, int64_t sec, int64_t nsec)
{
    if (actual.tv_sec == sec && actual.tv_nsec == nsec) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actual.tv_sec << " s " << actual.tv_nsec << " ns, expected " << sec << " s "
                                         << nsec << " ns";
}

class TimebaseTest : public ::testing::Test {
protected:
    void SetUp() override { sim::clock_start(sim::ClockMode::fast); }
    void TearDown() override { sim::clock_start(sim::ClockMode::fast); }

    // Whole seconds well ahead of the clock, so that deadlines built on them
    // lie in the future and the clock shows them after the sleep.
    int64_t future_second() { return now().tv_sec + 100; }
};

TEST_F(TimebaseTest, ReadingsCombineOneReadingTruncated)
{
    const int64_t sec = future_second();
    timespec anchor{static_cast<time_t>(sec), 999999999};
    RPIO::delayNanoseconds(0, &anchor, true);  // the clock now reads there

    EXPECT_TRUE(at(*RPIO::clock(), sec, 999999999));
    EXPECT_EQ(RPIO::nanos(), sec * NS_PER_S + 999999999);
    EXPECT_EQ(RPIO::micros(), sec * 1000000 + 999999);
    EXPECT_EQ(RPIO::millis(), sec * 1000 + 999);
    EXPECT_EQ(RPIO::nanos(), sim::uptime_ns() + sim::now_ns());
    EXPECT_EQ(RPIO::clock(), RPIO::clock());  // one cell
}

TEST_F(TimebaseTest, PlainDelayCountsFromTheCurrentTimeWithOneCarry)
{
    const int64_t sec = future_second();
    timespec anchor{static_cast<time_t>(sec), 600000000};
    RPIO::delayNanoseconds(0, &anchor, true);

    RPIO::delay(1500);
    EXPECT_TRUE(at(now(), sec + 2, 100000000));

    const timespec before = now();
    RPIO::delay(0);
    RPIO::delayMicroseconds(0);
    EXPECT_TRUE(same(now(), before));

    RPIO::delayMicroseconds(2);
    EXPECT_EQ(RPIO::nanos() - (before.tv_sec * NS_PER_S + before.tv_nsec), 2000);
}

enum class Unit { ns, us, ms };

struct AnchorCase {
    Unit unit;
    int64_t amount;
    int64_t sec, nsec;                    // anchor, seconds past a future base
    int64_t deadline_sec, deadline_nsec;  // likewise
};

void delay_in(Unit unit, int64_t amount, timespec* anchor, bool advance)
{
    if (unit == Unit::ns) RPIO::delayNanoseconds(amount, anchor, advance);
    if (unit == Unit::us) RPIO::delayMicroseconds(amount, anchor, advance);
    if (unit == Unit::ms) RPIO::delay(amount, anchor, advance);
}

const AnchorCase ANCHOR_CASES[] = {
    {Unit::us, 2500000, 10, 0, 12, 500000000},
    {Unit::ns, 999999999, 1, 1, 2, 0},
    {Unit::ms, 1500, 7, 600000000, 9, 100000000},
    {Unit::ms, 300, 3, 0, 3, 300000000},
    // Negative amounts end normalised: a borrow as well as a carry.
    {Unit::ms, -1500, 7, 600000000, 6, 100000000},
    {Unit::ms, -1500, 7, 400000000, 5, 900000000},
    {Unit::us, -2500000, 10, 0, 7, 500000000},
    {Unit::ns, -1, 1, 0, 0, 999999999},
    {Unit::ns, -999999999, 2, 999999999, 2, 0},
};

TEST_F(TimebaseTest, AnchoredDelaysEndAtTheAnchorPlusTheAmount)
{
    for (const bool advance : {true, false}) {
        for (const AnchorCase& c : ANCHOR_CASES) {
            SCOPED_TRACE(testing::Message() << "amount " << c.amount << " advance " << advance);
            const int64_t base = future_second();
            timespec anchor{static_cast<time_t>(base + c.sec), static_cast<long>(c.nsec)};
            const timespec given = anchor;

            delay_in(c.unit, c.amount, &anchor, advance);

            EXPECT_TRUE(at(now(), base + c.deadline_sec, c.deadline_nsec));
            if (advance)
                EXPECT_TRUE(at(anchor, base + c.deadline_sec, c.deadline_nsec));
            else
                EXPECT_TRUE(same(anchor, given));
        }
    }
}

int64_t ns_of(const timespec& t)
{
    return static_cast<int64_t>(t.tv_sec) * NS_PER_S + t.tv_nsec;
}

TEST_F(TimebaseTest, ADeadlineInThePastReturnsAtOnceAndStillAdvances)
{
    const timespec start = now();
    timespec anchor{start.tv_sec - 10, start.tv_nsec};
    RPIO::delay(1500, &anchor, true);
    EXPECT_TRUE(same(now(), start));
    EXPECT_EQ(ns_of(anchor), ns_of(start) - 10 * NS_PER_S + 1500000000);
    EXPECT_LT(anchor.tv_nsec, NS_PER_S);

    timespec fixed{start.tv_sec - 10, start.tv_nsec};
    RPIO::delay(1500, &fixed, false);
    EXPECT_TRUE(same(now(), start));
    EXPECT_TRUE(at(fixed, start.tv_sec - 10, start.tv_nsec));
}

// Waits measured from one fixed start end that long after it.
TEST_F(TimebaseTest, WaitsFromOneFixedStart)
{
    const timespec start = now();
    timespec anchor = start;
    RPIO::delay(5, &anchor, false);
    EXPECT_EQ(RPIO::nanos() - (start.tv_sec * NS_PER_S + start.tv_nsec), 5000000);
    RPIO::delay(8, &anchor, false);
    EXPECT_EQ(RPIO::nanos() - (start.tv_sec * NS_PER_S + start.tv_nsec), 8000000);
    EXPECT_TRUE(same(anchor, start));
}

TEST_F(TimebaseTest, APeriodicScheduleStaysOnTheGridOfItsFirstAnchor)
{
    constexpr int64_t PERIOD_NS = 300000000;
    timespec anchor = now();
    const int64_t first = ns_of(anchor);
    for (int64_t k = 1; k <= 10000; ++k) {
        RPIO::delay(300, &anchor, true);
        ASSERT_EQ(ns_of(anchor), first + k * PERIOD_NS) << "period " << k;
        ASSERT_EQ(RPIO::nanos(), first + k * PERIOD_NS) << "period " << k;
    }
}

// Period 3's work takes 700 ms: it ends at 1.3 s, past the deadlines of 0.9 s
// and 1.2 s, so periods 3 and 4 end without sleeping; period 5 sleeps to 1.5 s.
TEST_F(TimebaseTest, AnOverrunIsFollowedByPeriodsWithoutSleep)
{
    constexpr int64_t MS = 1000000;
    timespec anchor = now();
    const int64_t first = ns_of(anchor);
    const int64_t expected_end[] = {300, 600, 1300, 1300, 1500, 1800};
    for (int period = 1; period <= 6; ++period) {
        if (period == 3) RPIO::delay(700);
        RPIO::delay(300, &anchor, true);
        EXPECT_EQ(ns_of(anchor), first + period * 300 * MS) << "period " << period;
        EXPECT_EQ(RPIO::nanos() - first, expected_end[period - 1] * MS) << "period " << period;
    }
}

volatile sig_atomic_t alarms = 0;
void on_alarm(int)
{
    alarms = alarms + 1;
}

// On the real clock, a signal handler that runs during the sleep interrupts
// it; the delay sleeps again to the same deadline.
TEST_F(TimebaseTest, AnInterruptedDelayStillEndsAtItsDeadline)
{
    struct sigaction action = {};
    struct sigaction previous = {};
    action.sa_handler = on_alarm;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGALRM, &action, &previous), 0);
    sim::clock_start(sim::ClockMode::real);
    alarms = 0;
    itimerval timer = {};
    timer.it_value.tv_usec = 20000;
    timer.it_interval.tv_usec = 20000;
    ASSERT_EQ(setitimer(ITIMER_REAL, &timer, nullptr), 0);

    const timespec start = now();
    timespec anchor = start;
    RPIO::delay(100, &anchor, true);
    const int64_t slept = RPIO::nanos() - ns_of(start);

    const itimerval off = {};
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &previous, nullptr);
    EXPECT_GE(alarms, 2);
    EXPECT_GE(slept, 100000000);
    EXPECT_EQ(ns_of(anchor), ns_of(start) + 100000000);
}

}  // namespace
