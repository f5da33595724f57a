// The simulated clock: what the program reads, its sleeps, the scenario's
// statements taking effect on the way, and the end of the run.
#include <gtest/gtest.h>

#include <cerrno>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "sim/room/scenario.h"
#include "trace_capture.h"

namespace {

using Lines = std::vector<std::string>;

constexpr int64_t ms = 1000000;
constexpr int64_t start_s = 4000;
constexpr long start_ns = 900000000;

timespec at(int64_t sim_ns)
{
    const int64_t t = sim::uptime_ns() + sim_ns;
    return timespec{t / 1000000000, static_cast<long>(t % 1000000000)};
}

int sleep_until(int64_t sim_ns)
{
    const timespec deadline = at(sim_ns);
    return platform::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr);
}

class ClockTest : public sim_test::BoardTest {
protected:
    // Starts a scenario from text, as the boot does.
    void start(const std::string& text)
    {
        sim::ScenarioError error{};
        ASSERT_TRUE(sim::parse_scenario(text.data(), text.size(), scenario_.get(), &error))
            << error.line << ": " << error.reason;
        sim::start_scenario(*scenario_, sim::ClockMode::fast);
    }

    std::unique_ptr<sim::Scenario> scenario_ = std::make_unique<sim::Scenario>();
};

TEST_F(ClockTest, TheMonotonicClockReads4000Point9SecondsAtTime0)
{
    timespec now{};
    EXPECT_EQ(platform::clock_gettime(CLOCK_MONOTONIC, &now), 0);
    EXPECT_EQ(now.tv_sec, start_s);
    EXPECT_EQ(now.tv_nsec, start_ns);
    EXPECT_EQ(sim::now_ns(), 0);
}

TEST_F(ClockTest, FastSleepsReturnAtOnceAtTheirDeadline)
{
    EXPECT_EQ(sleep_until(1500 * ms), 0);
    EXPECT_EQ(sim::now_ns(), 1500 * ms);

    const timespec relative{0, 250000000};
    EXPECT_EQ(platform::clock_nanosleep(CLOCK_MONOTONIC, 0, &relative, nullptr), 0);
    EXPECT_EQ(sim::now_ns(), 1750 * ms);

    // A deadline in the past returns at once and leaves the clock alone.
    EXPECT_EQ(sleep_until(1000 * ms), 0);
    const timespec before_start{10, 0};
    EXPECT_EQ(platform::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &before_start, nullptr), 0);
    EXPECT_EQ(sim::now_ns(), 1750 * ms);

    timespec now{};
    platform::clock_gettime(CLOCK_MONOTONIC, &now);
    EXPECT_EQ(now.tv_sec, start_s + 2);
    EXPECT_EQ(now.tv_nsec, 650000000);
}

TEST_F(ClockTest, InvalidTimeValuesAreEinvalAsOnLinux)
{
    const timespec bad[] = {{1, -1}, {1, 1000000000}, {-1, 0}};
    for (const timespec& t : bad) {
        EXPECT_EQ(platform::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr), EINVAL);
        EXPECT_EQ(platform::clock_nanosleep(CLOCK_MONOTONIC, 0, &t, nullptr), EINVAL);
    }
    EXPECT_EQ(sim::now_ns(), 0);
}

TEST_F(ClockTest, OtherClocksAreTheHosts)
{
    timespec real{};
    EXPECT_EQ(platform::clock_gettime(CLOCK_REALTIME, &real), 0);
    EXPECT_GT(real.tv_sec, 1600000000);
    const timespec tiny{0, 1000};
    EXPECT_EQ(platform::clock_nanosleep(CLOCK_REALTIME, 0, &tiny, nullptr), 0);
    EXPECT_EQ(sim::now_ns(), 0);
}

TEST_F(ClockTest, StatementsTakeEffectInTheSleepThatReachesThem)
{
    start("at 0 lux 5\nat 1 motion on\nat 2 motion off\nat 2 near on\nat 9 end\n");
    EXPECT_EQ(new_lines(), (Lines{"0.000 scenario lux 5"}));
    EXPECT_FALSE(sim::world().gpio.level(10, sim::now_ns()));

    sleep_until(999 * ms);
    EXPECT_TRUE(new_lines().empty());
    sleep_until(1500 * ms);
    EXPECT_EQ(new_lines(), (Lines{"1000.000 scenario motion on"}));
    EXPECT_TRUE(sim::world().gpio.level(10, sim::now_ns()));
    EXPECT_EQ(sim::now_ns(), 1500 * ms);

    sleep_until(2000 * ms);  // a deadline exactly at T reaches it
    EXPECT_EQ(new_lines(), (Lines{"2000.000 scenario motion off", "2000.000 scenario near on"}));
    EXPECT_FALSE(sim::world().gpio.level(10, sim::now_ns()));
}

using ClockDeathTest = ClockTest;

TEST_F(ClockDeathTest, ASleepPastTheEndEndsTheRunWithStateLines)
{
    start("board pi3b\nat 1 motion on\nat 5 end\nat 6 motion off\n");
    sim::world().gpio.write(0x00, 1u << 12, 0);  // GPIO4 an output
    EXPECT_EXIT(sleep_until(7000 * ms), ::testing::ExitedWithCode(0), "");
    const Lines lines = sim_test::trace_lines();
    EXPECT_EQ(lines, (Lines{"0.000 func 4 1", "1000.000 scenario motion on",
                            "5000.000 state 4 func=1 pull=none level=0", "5000.000 state 6 func=0 pull=none level=1",
                            "5000.000 state 10 func=0 pull=none level=1", "5000.000 state 13 func=0 pull=none level=0",
                            "5000.000 state 21 func=0 pull=none level=0", "5000.000 end"}));
}

TEST_F(ClockDeathTest, WithoutEndTheRunEnds60SecondsAfterTheLastStatement)
{
    start("at 2.5 lux 7\n");
    sleep_until(62499 * ms);
    EXPECT_EXIT(sleep_until(62500 * ms), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(sim_test::trace_lines().back(), "62500.000 end");
}

TEST_F(ClockDeathTest, AFaultMakesTheEndStatus3)
{
    start("at 1 end\n");
    sim::fault("something");
    EXPECT_EXIT(sleep_until(1000 * ms), ::testing::ExitedWithCode(3), "");
}

TEST_F(ClockDeathTest, AnEndAtTime0EndsTheRunAtStart)
{
    EXPECT_EXIT(start("at 0 lux 1\nat 0 end\n"), ::testing::ExitedWithCode(0), "");
    const Lines lines = sim_test::trace_lines();
    EXPECT_EQ(lines.front(), "0.000 scenario lux 1");
    EXPECT_EQ(lines.back(), "0.000 end");
}

TEST_F(ClockTest, ResetWorldForgetsTheScenario)
{
    start("at 1 end\n");
    sleep_until(500 * ms);
    sim::reset_world(sim::default_board());
    EXPECT_EQ(sim::now_ns(), 0);
    sleep_until(5000 * ms);  // no end any more
    EXPECT_EQ(sim::now_ns(), 5000 * ms);
}

TEST_F(ClockTest, TheScriptRunsForRealAndMovesTheClockByItsTimeRoundedDown)
{
    EXPECT_EQ(platform::system("exit 3; off"), 3 << 8);
    EXPECT_EQ(new_lines(), (Lines{"0.000 script off 768"}));

    start("at 0.2 near on\nat 100 end\n");
    sleep_until(100 * ms);
    (void)new_lines();
    // Rounded down to whole 100 ms: never more than the run really took,
    // however slowly the shell started.
    const int64_t before = sim::host_monotonic_ns();
    EXPECT_EQ(platform::system("sleep 0.46; true on"), 0);
    const int64_t took = sim::host_monotonic_ns() - before;
    const int64_t moved = sim::now_ns() - 100 * ms;
    EXPECT_EQ(moved % (100 * ms), 0);
    EXPECT_GE(moved, 400 * ms);
    EXPECT_LE(moved, took);
    // The statement that the script's time crosses takes effect after it.
    EXPECT_EQ(new_lines(), (Lines{"100.000 script on 0", "200.000 scenario near on"}));
}

TEST_F(ClockTest, AScriptThatTakesAFixedTimeMovesTheClockByExactlyThat)
{
    start("script takes 1.25\nat 2 script takes 0\nat 3 script takes real\nat 100 end\n");
    EXPECT_EQ(platform::system("sleep 0.3; true on"), 0);
    EXPECT_EQ(sim::now_ns(), 1250 * ms);
    // Started before 2 s, this run still takes 1.25 s; the statement it
    // crosses is for the runs after it.
    EXPECT_EQ(platform::system("true off"), 0);
    EXPECT_EQ(sim::now_ns(), 2500 * ms);
    EXPECT_EQ(platform::system("sleep 0.3; true on"), 0);
    EXPECT_EQ(sim::now_ns(), 2500 * ms);
    sleep_until(3000 * ms);
    EXPECT_EQ(new_lines(), (Lines{"0.000 script on 0", "1250.000 script off 0", "2000.000 scenario script takes 0",
                                  "2500.000 script on 0", "3000.000 scenario script takes real"}));
}

TEST_F(ClockTest, UptimeSetsTheMonotonicReadingAtTime0)
{
    // 2^32 ms less 1.5 s: the reading crosses 2^32 ms two seconds in.
    start("uptime 4294965.796\nat 100 end\n");
    timespec now{};
    ASSERT_EQ(platform::clock_gettime(CLOCK_MONOTONIC, &now), 0);
    EXPECT_EQ(now.tv_sec, 4294965);
    EXPECT_EQ(now.tv_nsec, 796000000);
    EXPECT_EQ(sleep_until(2000 * ms), 0);
    ASSERT_EQ(platform::clock_gettime(CLOCK_MONOTONIC, &now), 0);
    EXPECT_EQ(now.tv_sec, 4294967);
    EXPECT_EQ(now.tv_nsec, 796000000);
    EXPECT_EQ(sim::now_ns(), 2000 * ms);

    start("uptime 0\n");
    ASSERT_EQ(platform::clock_gettime(CLOCK_MONOTONIC, &now), 0);
    EXPECT_EQ(now.tv_sec, 0);
    EXPECT_EQ(now.tv_nsec, 0);
}

TEST_F(ClockTest, StatementsReachTheModels)
{
    start("at 0 lux 12\nat 0 sensor off\nat 1 sensor on\n");
    EXPECT_FALSE(sim::world().light_sensor.acknowledges());
    sleep_until(1000 * ms);
    EXPECT_TRUE(sim::world().light_sensor.acknowledges());
}

}  // namespace
