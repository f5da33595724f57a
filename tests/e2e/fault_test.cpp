// Faults a controller meets in years of running unattended: a sensor
// unplugged, a broken receiver, a settings file that is anything but a file,
// light scripts that fail, flood the console or fight back. In every one the
// 300 ms grid holds with no cycle lost (each cycle's sleep shows in the trace),
// and the console lines and the light follow the rules. Every script run takes
// no simulated time (`script takes 0`), so the verdicts do not depend on how
// long the shell really took.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "e2e_run.h"
#include "grid_check.h"

namespace e2e {
namespace {

Launch fault_launch(const Sandbox& box, const std::string& timed)
{
    Launch launch = sim_launch(box, "script takes 0\n" + timed);
    launch.env = {"HALVORY_SIM_TRACE_EXTRA=sleep"};
    return launch;
}

RunResult run_fault(const Sandbox& box, const std::string& timed)
{
    return run(box, fault_launch(box, timed));
}

double ms_of(const std::string& line)
{
    return static_cast<double>(line_us(line)) / 1000;
}

std::vector<double> times_of(const std::vector<std::string>& lines)
{
    std::vector<double> times;
    for (const auto& line : lines) times.push_back(ms_of(line));
    return times;
}

// The light's on and off lines alternate, starting with on.
testing::AssertionResult light_alternates(const std::vector<std::string>& trace)
{
    const std::vector<std::string> light = of_kind(trace, "light");
    for (size_t i = 0; i < light.size(); ++i) {
        const std::string want = i % 2 == 0 ? " light on" : " light off";
        if (light[i].find(want) == std::string::npos)
            return testing::AssertionFailure() << "light line " << i << " is \"" << light[i] << "\"";
    }
    return testing::AssertionSuccess();
}

// ---- The light sensor --------------------------------------------------------

// Visits of a dark room, one a minute from 10 s: motion for 0.2 s, seen by
// exactly one cycle. The sensor is unplugged from 5 s to 605 s, ten minutes in
// which every measurement fails; the fourth visitor sits close to the
// proximity sensor until 215 s.
TEST(Faults, LightSensorUnpluggedForTenMinutes)
{
    Sandbox box;
    box.script("halvory-sim.sh", quiet_script);
    std::string timed = "at 0 lux 5\nat 5 sensor off\n";
    const int visits = 12;
    std::string expected_out;
    for (int k = 0; k < visits; ++k) {
        const int at = 10 + 60 * k;
        if (k == 3) timed += "at " + std::to_string(at) + " near on\n";
        timed += "at " + std::to_string(at) + ".2 motion on\nat " + std::to_string(at) + ".4 motion off\n";
        if (k == 3) timed += "at 215 near off\n";
        if (k == 9) timed += "at 605 sensor on\n";
        const std::string pir = k < 10 ? "PIR (?)\n" : "PIR (5-)\n";
        expected_out += k == 3 ? pir + "PS ON\nLIGHT ON\nPS OFF\nLIGHT OFF\n" : pir + "LIGHT ON\nLIGHT OFF\n";
    }
    RunResult r = run_fault(box, timed + "at 720 end\n");

    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, expected_out);
    EXPECT_TRUE(grid_holds(r.trace));
    EXPECT_TRUE(light_alternates(r.trace));
    const std::vector<double> light = times_of(of_kind(r.trace, "light"));
    ASSERT_EQ(light.size(), 2u * visits);
    for (int k = 0; k < visits; ++k) {
        const double motion = 10000 + 60000.0 * k + 200;
        EXPECT_GT(light[2 * k], motion) << "visit " << k;
        EXPECT_LT(light[2 * k], motion + 300 + 360 + 12) << "visit " << k << ": seen by the next cycle";
        // Off in the first cycle 30 s after the last restart of the timer,
        // which came 12 ms (one burst) before the light went on, or in the
        // last cycle that saw someone close.
        const double restart = k == 3 ? 215000 - 300 : light[2 * k] - 12;
        EXPECT_GE(light[2 * k + 1] - restart, 30000) << "visit " << k;
        EXPECT_LT(light[2 * k + 1] - restart, 30000 + 300 + 12) << "visit " << k;
    }
    // No measurement reaches the unplugged sensor; the first one after it is
    // plugged back in reads the room again.
    for (const auto& line : between(of_kind(r.trace, "i2c"), 5000, 605000))
        EXPECT_NE(line.find(" nack"), std::string::npos) << line;
    EXPECT_FALSE(between(of_kind(r.trace, "i2c"), 605000, 720000).empty());
}

// ---- The IR receiver ---------------------------------------------------------

struct ReceiverCase {
    const char* name;
    const char* mode;
};

void PrintTo(const ReceiverCase& c, std::ostream* os)
{
    *os << c.name;
}

class StuckReceiverFault : public testing::TestWithParam<ReceiverCase> {};

// Someone sits close all along. While the receiver is stuck, nobody is seen
// and the light goes off 30 s after the motion; once it works again, the next
// visit holds the light until they leave at 80 s.
TEST_P(StuckReceiverFault, SeesNobodyUntilRepaired)
{
    Sandbox box;
    box.script("halvory-sim.sh", quiet_script);
    RunResult r = run_fault(box, std::string("at 0 lux 5\nat 1 near on\nat 1 rx ") + GetParam().mode +
                                     "\nat 2 motion on\nat 2.3 motion off\nat 50 rx ok\n"
                                     "at 60 motion on\nat 60.3 motion off\nat 80 near off\nat 120 end\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "PIR (5-)\nLIGHT ON\nLIGHT OFF\nPIR (5-)\nPS ON\nLIGHT ON\nPS OFF\nLIGHT OFF\n");
    EXPECT_TRUE(grid_holds(r.trace));
    const std::vector<double> light = times_of(of_kind(r.trace, "light"));
    ASSERT_EQ(light.size(), 4u);
    EXPECT_GE(light[1] - light[0], 30000 - 12);
    EXPECT_LT(light[1] - light[0], 30000 + 300);
    EXPECT_GE(light[3], 80000 + 30000 - 300);
    EXPECT_LT(light[3], 80000 + 30000 + 600);
}

INSTANTIATE_TEST_SUITE_P(Faults, StuckReceiverFault,
                         testing::Values(ReceiverCase{"stuck_low", "low"}, ReceiverCase{"stuck_high", "high"}),
                         ByName());

// ---- The settings file -------------------------------------------------------

struct SettingsCase {
    const char* name;
    std::string fault;       // statements at 5 s
    std::string fault_echo;  // what the cycle after the fault prints
    int delay_s;             // delay_light_off in force afterwards
};

void PrintTo(const SettingsCase& c, std::ostream* os)
{
    *os << c.name;
}

class SettingsFault : public testing::TestWithParam<SettingsCase> {};

// The file sets a 20 s off-delay at 1 s; at 5 s it meets its fault. Whatever
// the path then is, the loop carries on with the values it had: a folder,
// FIFO or device is not read (the echo shows once for its modification time),
// a missing file shows nothing. The light at 10 s goes off after the delay
// in force.
TEST_P(SettingsFault, LoopCarriesOnWithTheValuesItHas)
{
    const SettingsCase& c = GetParam();
    Sandbox box;
    box.script("halvory-sim.sh", quiet_script);
    RunResult r = run_fault(box, "at 0 lux 5\n" + settings_statement("1", "delay_light_off=20\n") + c.fault +
                                     "at 10 motion on\nat 10.3 motion off\nat 45 end\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, echo(15, 20, 10) + c.fault_echo + "PIR (5-)\nLIGHT ON\nLIGHT OFF\n");
    EXPECT_TRUE(grid_holds(r.trace));
    const std::vector<double> light = times_of(of_kind(r.trace, "light"));
    ASSERT_EQ(light.size(), 2u);
    EXPECT_GE(light[1] - light[0], c.delay_s * 1000 - 12);
    EXPECT_LT(light[1] - light[0], c.delay_s * 1000 + 300);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, SettingsFault,
    testing::Values(SettingsCase{"removed", "at 5 settings-remove\n", "", 20},
                    SettingsCase{"renamed_over", "at 5 settings-rename \"delay_light_off=10\\n\"\n", echo(15, 10, 10),
                                 10},
                    SettingsCase{"folder", "at 5 settings-dir\n", echo(15, 20, 10), 20},
                    SettingsCase{"fifo", "at 5 settings-fifo\n", echo(15, 20, 10), 20},
                    SettingsCase{"link_to_dev_zero", "at 5 settings-link /dev/zero\n", echo(15, 20, 10), 20},
                    SettingsCase{"link_to_dev_urandom", "at 5 settings-link /dev/urandom\n", echo(15, 20, 10), 20}),
    ByName());

class SettingsRewritten : public testing::TestWithParam<const char*> {};

// The file is written anew in every cycle for 30 s, each time with another
// threshold: every cycle reads it and echoes it, and none is late.
TEST_P(SettingsRewritten, EveryCycleReadsIt)
{
    Sandbox box;
    box.script("halvory-sim.sh", quiet_script);
    std::string timed = "at 0 lux 5\n";
    std::string expected_out;
    for (int k = 0; k < 100; ++k) {
        const std::string text = "lux_threshold=" + std::to_string(k + 1) + "\\n";
        const std::string at = std::to_string(1050 + 300 * k);
        timed += "at " + at.substr(0, at.size() - 3) + "." + at.substr(at.size() - 3) + " " + GetParam() + " \"" +
                 text + "\"\n";
        expected_out += echo(k + 1, 30, 10);
    }
    RunResult r = run_fault(box, timed + "at 40 motion on\nat 40.3 motion off\nat 45 end\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, expected_out + "PIR (5-)\nLIGHT ON\n");
    EXPECT_TRUE(grid_holds(r.trace));
}

INSTANTIATE_TEST_SUITE_P(Faults, SettingsRewritten, testing::Values("settings", "settings-rename"),
                         [](const testing::TestParamInfo<const char*>& each) {
                             return each.param[8] == '\0' ? std::string("written") : std::string("renamed_over");
                         });

// ---- The light script --------------------------------------------------------

// The start of the first script run at or after `from_ms`, in us; -1 if none.
long long first_run_us(const std::vector<std::string>& trace, double from_ms)
{
    for (const auto& line : of_kind(trace, "script"))
        if (ms_of(line) >= from_ms) return line_us(line);
    return -1;
}

constexpr long long hang_us = 600LL * 1000 * 1000;

// A script that hangs for ten minutes in an idle room (its first run from
// 20 s on, which comes before 30 s, takes 600 s, every other none): no cycle runs meanwhile. Then the
// loop runs the cycles it missed back to back without sleeping, none
// skipped, and the script runs once in each of them until its cadence has
// caught up: the 60 runs of 10 s that the hang held up. The next run comes
// on the cadence's old phase.
TEST(Faults, ScriptHangsForTenMinutes)
{
    Sandbox box;
    box.script("halvory-sim.sh", quiet_script);
    RunResult r = run_fault(box, "at 20 script takes 600\nat 30.5 script takes 0\nat 700 end\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    const long long hang = first_run_us(r.trace, 20000);
    ASSERT_GE(hang, 20000000);
    std::vector<LoopSleep> sleeps;
    EXPECT_TRUE(grid_holds(r.trace, 0, {{hang, hang_us}}, &sleeps));

    // The cycles that follow the hang, up to the first that sleeps again, each
    // run the script once while it is behind.
    const long long back = hang + hang_us;
    std::vector<long long> catch_up;
    for (const auto& line : of_kind(r.trace, "script")) {
        const long long t = line_us(line);
        if (t == back) catch_up.push_back(t);
    }
    EXPECT_EQ(catch_up.size(), 60u);
    size_t behind = 0;
    for (const LoopSleep& s : sleeps) behind += s.deadline_us <= back && s.returned_us == back;
    EXPECT_EQ(behind, static_cast<size_t>((back - hang) / 300000)) << "cycles run back to back after the hang";
    const long long next = first_run_us(r.trace, static_cast<double>(back) / 1000 + 0.001);
    EXPECT_GT(next - hang, 610000000 - 300000);
    EXPECT_LT(next - hang, 610000000 + 300000);
}

// The light is on when the script starts to hang, and the room empties
// meanwhile. The light stays as it was for the ten minutes (nothing runs),
// and goes off in the first cycle after the hang.
TEST(Faults, ScriptHangsWhileTheLightIsOn)
{
    Sandbox box;
    box.script("halvory-sim.sh", quiet_script);
    RunResult r = run_fault(box,
                            "at 0 lux 5\nat 18 motion on\nat 18.3 motion off\n"
                            "at 20 script takes 600\nat 30.5 script takes 0\nat 700 end\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "PIR (5-)\nLIGHT ON\nLIGHT OFF\n");
    const long long hang = first_run_us(r.trace, 20000);
    ASSERT_GE(hang, 20000000);
    EXPECT_TRUE(grid_holds(r.trace, 0, {{hang, hang_us}}));
    const std::vector<std::string> light = of_kind(r.trace, "light");
    ASSERT_EQ(light.size(), 2u);
    EXPECT_LT(ms_of(light[0]), static_cast<double>(hang) / 1000);
    // The cycle after the hang sends its burst (12 ms), finds the timer run out
    // and switches the light off.
    EXPECT_EQ(line_us(light[1]), hang + hang_us + 12000);
}

struct ScriptCase {
    const char* name;
    const char* body;  // nullptr: no script at all
    bool executable;
    std::vector<int> statuses;  // the status every run may have; empty: any
    bool stdin_open_pipe;       // started from a pipeline that stays open
};

void PrintTo(const ScriptCase& c, std::ostream* os)
{
    *os << c.name;
}

class ScriptFault : public testing::TestWithParam<ScriptCase> {};

// The 10 MB that one script run prints: the console's file receives it.
constexpr long flood_bytes = 10L * 1024 * 1024;

std::string failure_line(const std::string& arg, int status)
{
    return status == 0 ? "" : "system(\"./halvory-sim.sh " + arg + "\") = " + std::to_string(status) + "\n";
}

// A dark walk at 2 s: the script runs at the first cycle, at the light's two
// changes and every 10 s between. Whatever the script does, the controller
// runs all 45 s, reports every failed run with the status that the trace
// shows, and switches the light as it would with a quiet script.
TEST_P(ScriptFault, LoopCarriesOn)
{
    const ScriptCase& c = GetParam();
    Sandbox box;
    if (c.body != nullptr && c.executable) box.script("halvory-sim.sh", c.body);
    if (c.body != nullptr && !c.executable) box.write("halvory-sim.sh", std::string("#!/bin/sh\n") + c.body);
    Launch launch = fault_launch(box, "at 0 lux 5\nat 2 motion on\nat 2.3 motion off\nat 45 end\n");
    launch.stdin_open_pipe = c.stdin_open_pipe;
    launch.timeout_seconds = 30;
    RunResult r = run(box, launch);

    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(last(r.trace), "45000.000 end");
    EXPECT_TRUE(grid_holds(r.trace));
    const std::vector<std::string> runs = of_kind(r.trace, "script");
    const std::vector<std::string> times = {"0.016 script off ",    "2472.016 script on ",   "12612.016 script on ",
                                            "22512.016 script on ", "32712.016 script off ", "42900.016 script off "};
    ASSERT_EQ(runs.size(), times.size()) << testing::PrintToString(runs);
    std::vector<std::string> failures;
    for (size_t i = 0; i < runs.size(); ++i) {
        ASSERT_EQ(runs[i].compare(0, times[i].size(), times[i]), 0) << runs[i];
        const int status = std::stoi(runs[i].substr(times[i].size()));
        if (!c.statuses.empty()) {
            EXPECT_NE(std::find(c.statuses.begin(), c.statuses.end(), status), c.statuses.end()) << runs[i];
        }
        failures.push_back(failure_line(i == 0 || i >= 4 ? "off" : "on", status));
    }
    std::string out = r.out;
    if (std::string(c.name) == "prints_10_MB") {
        EXPECT_EQ(std::count(out.begin(), out.end(), 'x'), flood_bytes);
        out.erase(std::remove(out.begin(), out.end(), 'x'), out.end());
    }
    EXPECT_EQ(out, failures[0] + "PIR (5-)\nLIGHT ON\n" + failures[1] + failures[2] + failures[3] + "LIGHT OFF\n" +
                       failures[4] + failures[5]);
    EXPECT_EQ(of_kind(r.trace, "light"), (std::vector<std::string>{"2472.016 light on", "32712.016 light off"}));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ScriptFault,
    testing::Values(ScriptCase{"missing", nullptr, true, {32512}, false},
                    ScriptCase{"failing", "exit 3\n", true, {768}, false},
                    ScriptCase{"not_executable", "exit 0\n", false, {32256}, false},
                    // The shell that runs the script reports its death by SIGKILL as exit
                    // code 137; a shell that execs the script gives the signal itself.
                    ScriptCase{"killed_by_a_signal", "kill -KILL $$\n", true, {35072, 9}, false},
                    ScriptCase{"prints_10_MB",
                               "[ -e printed ] && exit 0\n: > printed\nhead -c 10485760 /dev/zero | tr '\\0' x\n",
                               true,
                               {0},
                               false}),
    ByName());

// The light script runs in a session of its own with standard input on
// /dev/null: a `kill 0` does not reach the controller, and a read ends at once.
INSTANTIATE_TEST_SUITE_P(OwnSession, ScriptFault,
                         testing::Values(
                             // Ends its own process group on exit, as many scripts do to stop
                             // what they started; the controller is not in it.
                             ScriptCase{"kills_its_process_group", "trap \"kill 0\" EXIT\nexit 0\n", true, {}, false},
                             // Reads standard input, which for the script is always at its end.
                             ScriptCase{"reads_standard_input", "read line && exit 4\nexit 0\n", true, {0}, true}),
                         ByName());

}  // namespace
}  // namespace e2e
