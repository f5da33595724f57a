// The simulator's own side of a run: scenario files it refuses, the clock
// mode from the environment, and when a run ends.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "e2e_run.h"

namespace e2e {
namespace {

struct BadScenario {
    const char* name;
    const char* text;
    int line;
};

void PrintTo(const BadScenario& c, std::ostream* os)
{
    *os << c.name;
}

class ScenarioErrors : public testing::TestWithParam<BadScenario> {};

// One line "halvory-sim: FILE:LINE: REASON", status 2, and the controller
// never starts.
TEST_P(ScenarioErrors, RefusedBeforeTheControllerStarts)
{
    const BadScenario& c = GetParam();
    Sandbox box;
    RunResult r = run_sim(box, c.text);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    const std::string prefix = "halvory-sim: " + box.root() + "/scenario.scn:" + std::to_string(c.line) + ": ";
    EXPECT_EQ(r.err.rfind(prefix, 0), 0u) << r.err;
    EXPECT_GT(r.err.size(), prefix.size() + 1) << "a reason";
    EXPECT_EQ(split_lines(r.err).size(), 1u) << r.err;
    EXPECT_EQ(r.err.empty() ? ' ' : r.err.back(), '\n');
    EXPECT_EQ(without_scenario(r.trace), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Simulator, ScenarioErrors,
                         testing::Values(BadScenario{"unknown_statement", "board pi4b\nbogus statement\n", 2},
                                         BadScenario{"unknown_event", "# a comment\n\nat 1 motion sideways\n", 3},
                                         BadScenario{"bad_time", "at 1 motion on\nat x lux 5\n", 2},
                                         BadScenario{"bad_lux", "at 1 lux abc\n", 1},
                                         BadScenario{"time_out_of_order", "at 2 motion on\nat 1 motion off\n", 2},
                                         BadScenario{"board_after_timed", "at 1 motion on\nboard pi3b\n", 2},
                                         BadScenario{"unknown_board", "board pi9\n", 1}),
                         ByName());

TEST(Simulator, UnreadableScenario)
{
    Sandbox box;
    Launch launch = sim_launch(box, "");
    launch.with_scenario = false;
    launch.env = {"HALVORY_SIM_SCENARIO=" + box.root() + "/missing.scn"};
    RunResult r = run(box, launch);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("halvory-sim: " + box.root() + "/missing.scn:", 0), 0u) << r.err;
    EXPECT_EQ(split_lines(r.err).size(), 1u) << r.err;
}

// The environment overrides the scenario's clock line: 30 simulated seconds
// pass sooner than the real clock could let them pass, on the same grid as
// always.
TEST(Simulator, EnvironmentChoosesTheClock)
{
    Sandbox box;
    box.script("halvory-sim.sh", quiet_script);
    Launch launch = sim_launch(box, "clock real\nscript takes 0\nat 30 end\n");
    launch.env = {"HALVORY_SIM_CLOCK=fast"};
    RunResult r = run(box, launch);
    EXPECT_EQ(r.status, 0);
    EXPECT_LT(r.took, std::chrono::seconds(30));
    EXPECT_EQ(of_kind(r.trace, "script"),
              (std::vector<std::string>{"0.016 script off 0", "10200.016 script off 0", "20100.016 script off 0"}));
    EXPECT_EQ(last(r.trace), "30000.000 end");
}

// On the real clock the same walk gives the same lines: the light comes no
// sooner than the measurement (360 ms) and the burst (12 ms) after the motion
// starts (on an idle machine at 972 ms, as on the fast clock: cycle 2 at
// 600 ms), and before the end. A busy machine makes the cycles late, so the
// person stays for 2 s: the first cycle that sees them, however late,
// switches the light on, and each later one only sees them again.
TEST(Simulator, RealClock)
{
    Sandbox box;
    box.script("halvory-sim.sh", quiet_script);
    Launch launch = sim_launch(box, "at 0 lux 5\nat 0.5 motion on\nat 2.5 motion off\nat 3 end\n");
    launch.env = {"HALVORY_SIM_CLOCK=real"};
    RunResult r = run(box, launch);
    EXPECT_EQ(r.status, 0);
    const std::vector<std::string> out = split_lines(r.out);
    ASSERT_GE(out.size(), 2u) << r.out;
    EXPECT_EQ(out[0], "PIR (5-)");
    EXPECT_EQ(out[1], "LIGHT ON");
    for (size_t i = 2; i < out.size(); ++i) EXPECT_EQ(out[i], "PIR (5-)") << r.out;
    EXPECT_GE(r.took, std::chrono::milliseconds(3000));
    std::vector<std::string> light = of_kind(r.trace, "light");
    ASSERT_EQ(light.size(), 1u);
    EXPECT_EQ(light[0].substr(light[0].find(' ')), " light on");
    EXPECT_GE(time_of(light[0]), 500.0 + 360.0 + 12.0) << light[0];
    EXPECT_LT(time_of(light[0]), 3000.0) << light[0];
    EXPECT_EQ(last(r.trace), "3000.000 end");
}

// Without an `end`, a run ends 60 s after its last timed statement.
TEST(Simulator, DefaultEnd)
{
    Sandbox box;
    box.script("halvory-sim.sh", quiet_script);
    RunResult r = run_sim(box, "at 0 lux 300\nat 2 motion on\nat 2.5 motion off\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(last(r.trace), "62500.000 end");
    EXPECT_EQ(count(r.trace, "62500.000 state 21 func=1 pull=none level=0"), 1);
}

// Statements at time 0 take effect before the controller's first step.
TEST(Simulator, TimeZeroStatementsComeFirst)
{
    Sandbox box;
    box.script("halvory-sim.sh", quiet_script);
    RunResult r = run_sim(box, "at 0 lux 5\nat 0 near on\nat 1.25 lux 2.50\nat 2 end\n");
    ASSERT_GE(r.trace.size(), 3u);
    EXPECT_EQ(r.trace[0], "0.000 scenario lux 5");
    EXPECT_EQ(r.trace[1], "0.000 scenario near on");
    EXPECT_EQ(r.trace[2], "0.000 open /dev/i2c-1");
    EXPECT_EQ(count(r.trace, "1250.000 scenario lux 2.50"), 1);
}

// A script still running at the end time finishes first; the closing lines
// carry the end time all the same.
TEST(Simulator, EndWaitsForTheRunningScript)
{
    Sandbox box;
    box.script("halvory-sim.sh", "sleep 1\necho \"done $1\"\n");
    RunResult r = run_sim(box, "at 0.5 end\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "done off\n");
    EXPECT_GE(r.took, std::chrono::milliseconds(1000));
    EXPECT_EQ(of_kind(r.trace, "script"), std::vector<std::string>{"0.016 script off 0"});
    EXPECT_EQ(count(r.trace, "500.000 state 21 func=1 pull=none level=0"), 1);
    EXPECT_EQ(last(r.trace), "500.000 end");
}

}  // namespace
}  // namespace e2e
