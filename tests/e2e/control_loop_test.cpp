// The control loop on the simulated pi4b, seen from outside: console lines,
// light output, light script runs and the times of the trace.
//
// Times. The start-up on a pi4b sleeps 16 us (the PWM clock's and channel's
// settle waits), so the 300 ms grid of the cycles lies at 300 k ms + 16 us.
// The first light measurement waits 360 ms, later ones 180 ms; a proximity
// burst takes 12 ms; a light script run takes no simulated time (run_room).
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "e2e_run.h"

namespace e2e {
namespace {

// A trace time from microseconds since the start.
std::string at_us(long long us)
{
    char text[40];
    std::snprintf(text, sizeof text, "%lld.%03lld", us / 1000, us % 1000);
    return text;
}

long long grid_us(int cycle)
{
    return 300000LL * cycle + 16;
}

// A burst of code 0xA5 from `start_us`: the LED is switched to the carrier in
// slots 0, 2, 5 and 7 and back to plain output 600 us later; the other slots
// leave the pin as it is.
std::vector<std::string> burst(long long start_us)
{
    std::vector<std::string> lines;
    for (int slot : {0, 2, 5, 7}) {
        lines.push_back(at_us(start_us + 1500 * slot) + " func 13 4");
        lines.push_back(at_us(start_us + 1500 * slot + 600) + " func 13 1");
    }
    return lines;
}

std::vector<std::string> bursts(const std::vector<long long>& starts_us)
{
    std::vector<std::string> lines;
    for (long long start : starts_us) {
        for (const auto& line : burst(start)) lines.push_back(line);
    }
    return lines;
}

// The LED pin's changes after the start-up, which are the bursts.
std::vector<std::string> burst_lines(const std::vector<std::string>& trace)
{
    std::vector<std::string> lines;
    for (const auto& line : of_kind(trace, "func")) {
        if (line.find(" func 13 ") != std::string::npos && time_of(line) > 1.0) {
            lines.push_back(line);
        }
    }
    return lines;
}

std::vector<std::string> script_times(const std::vector<long long>& starts_us, const std::string& arg = "off")
{
    std::vector<std::string> lines;
    for (long long start : starts_us) lines.push_back(at_us(start) + " script " + arg + " 0");
    return lines;
}

const std::string printing_script = "echo \"script $1\"\n";

// The room as a scenario describes it. The light scripts of these tests are
// quick, and the scenario says that their runs take no simulated time, so no
// time in the trace depends on how fast the machine starts a shell.
RunResult run_room(const Sandbox& box, const std::string& scenario, const std::vector<std::string>& args = {})
{
    return run_sim(box, "script takes 0\n" + scenario, args);
}

// Someone walks into a dark room at 2 s and is gone by 2.3 s.
const std::string dark_walk = "at 0 lux 5\nat 2 motion on\nat 2.3 motion off\n";

TEST(ControlLoop, MotionInTheDark)
{
    Sandbox box;
    box.script("halvory-sim.sh", printing_script);
    RunResult r = run_room(box, dark_walk + "at 45 end\n");

    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              "script off\nPIR (5-)\nLIGHT ON\nscript on\nscript on\nscript on\n"
              "LIGHT OFF\nscript off\nscript off\n");
    // Cycle 7 (2.1 s) sees the motion: the first measurement writes the
    // measurement time and waits 360 ms; the burst follows; then the light.
    std::vector<std::string> cycle7 = {"2000.000 scenario motion on",  "2100.016 i2c 0x23 w 0x42",
                                       "2100.016 i2c 0x23 w 0x65",     "2100.016 i2c 0x23 w 0x21",
                                       "2300.000 scenario motion off", "2460.016 i2c 0x23 r 0x00 0x0c"};
    for (const auto& line : burst(2460016)) cycle7.push_back(line);
    std::vector<std::string> with_set = cycle7, with_light = cycle7;
    with_set.insert(with_set.end(), {"2472.016 set 21 1", "2472.016 script on 0"});
    with_light.insert(with_light.end(), {"2472.016 light on", "2472.016 script on 0"});
    EXPECT_TRUE(in_order(r.trace, with_set));
    EXPECT_TRUE(in_order(r.trace, with_light));

    EXPECT_EQ(of_kind(r.trace, "i2c").size(), 4u) << "one measurement only";
    EXPECT_EQ(of_kind(r.trace, "set"),
              (std::vector<std::string>{"0.000 set 21 0", "0.000 set 13 0", "2472.016 set 21 1", "32712.016 set 21 0"}))
        << "GPIO21 is written only when the light changes";
    EXPECT_EQ(of_kind(r.trace, "light"), (std::vector<std::string>{"2472.016 light on", "32712.016 light off"}));
    // The light change makes the script due at once; the periodic runs then
    // follow every 10 s from there, after each cycle's burst.
    EXPECT_EQ(of_kind(r.trace, "script"),
              (std::vector<std::string>{"0.016 script off 0", "2472.016 script on 0", "12612.016 script on 0",
                                        "22512.016 script on 0", "32712.016 script off 0", "42900.016 script off 0"}));
    // Bursts run while the light timer runs: cycle 7 after its measurement,
    // cycle 8 at once (cycle 7 overran its 300 ms), then on the grid until the
    // timer ends 30 s after the measurement.
    std::vector<long long> starts = {2460016, 2472016};
    for (int k = 9; k <= 109; ++k) starts.push_back(grid_us(k));
    EXPECT_EQ(burst_lines(r.trace), bursts(starts));
    EXPECT_TRUE(in_order(r.trace, {"45000.000 state 13 func=1 pull=none level=0",
                                   "45000.000 state 21 func=1 pull=none level=0", "45000.000 end"}));
}

TEST(ControlLoop, MotionInABrightRoom)
{
    Sandbox box;
    box.script("halvory-sim.sh", quiet_script);
    RunResult r = run_room(box, "at 0 lux 300\nat 2 motion on\nat 2.3 motion off\nat 5 end\n");
    EXPECT_EQ(r.out, "PIR (300)\n");
    EXPECT_EQ(of_kind(r.trace, "i2c"),
              (std::vector<std::string>{"2100.016 i2c 0x23 w 0x42", "2100.016 i2c 0x23 w 0x65",
                                        "2100.016 i2c 0x23 w 0x21", "2460.016 i2c 0x23 r 0x02 0xd0"}));
    EXPECT_EQ(burst_lines(r.trace), std::vector<std::string>{}) << "no burst: the timer never ran";
    EXPECT_EQ(of_kind(r.trace, "light"), std::vector<std::string>{});
}

struct LevelCase {
    const char* name;
    const char* lux;
    const char* settings;  // a settings file present from the start, or ""
    std::string out;       // console lines of the run
    const char* counts;    // the sensor's two result bytes
};

void PrintTo(const LevelCase& c, std::ostream* os)
{
    *os << c.name;
}

class LightLevel : public testing::TestWithParam<LevelCase> {};

// Counts are lux x 2.4 in H-resolution mode 2, read back as counts / 2.4 in
// whole lux; a level equal to the threshold is bright.
TEST_P(LightLevel, DecidesOnTheWholeLux)
{
    const LevelCase& c = GetParam();
    Sandbox box;
    box.script("halvory-sim.sh", quiet_script);
    if (*c.settings) box.write("halvory-sim.conf", c.settings);
    RunResult r = run_room(box, std::string("at 0 lux ") + c.lux + "\nat 2 motion on\nat 2.3 motion off\nat 3 end\n");
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(count(r.trace, std::string("2460.016 i2c 0x23 r ") + c.counts), 1);
}

INSTANTIATE_TEST_SUITE_P(ControlLoop, LightLevel,
                         testing::Values(LevelCase{"black", "0", "", "PIR (0-)\nLIGHT ON\n", "0x00 0x00"},
                                         LevelCase{"fraction", "2.5", "", "PIR (2-)\nLIGHT ON\n", "0x00 0x06"},
                                         LevelCase{"just_below", "14", "", "PIR (14-)\nLIGHT ON\n", "0x00 0x22"},
                                         LevelCase{"equal", "15", "", "PIR (15)\n", "0x00 0x24"},
                                         LevelCase{"sensor_saturated", "30000", "", "PIR (27306)\n", "0xff 0xff"},
                                         LevelCase{"zero_threshold", "0", "lux_threshold=0\n",
                                                   echo(0, 30, 10) + "PIR (0)\n", "0x00 0x00"}),
                         ByName());

// An unplugged sensor does not acknowledge its first byte: no wait, no read.
TEST(FailedMeasurement, CountsAsDarkWithTheBuiltInThreshold)
{
    Sandbox box;
    box.script("halvory-sim.sh", quiet_script);
    RunResult r = run_room(box, "at 0 sensor off\n" + dark_walk + "at 3 end\n");
    EXPECT_EQ(r.out, "PIR (?)\nLIGHT ON\n");
    EXPECT_EQ(of_kind(r.trace, "i2c"), std::vector<std::string>{"2100.016 i2c 0x23 nack"});
    EXPECT_TRUE(in_order(r.trace, burst(2100016)));
    EXPECT_EQ(of_kind(r.trace, "light"), std::vector<std::string>{"2112.016 light on"});
    EXPECT_EQ(count(r.trace, "2112.016 script on 0"), 1);
}

TEST(FailedMeasurement, ChangesNothingWithANegativeThreshold)
{
    Sandbox box;
    box.script("halvory-sim.sh", quiet_script);
    box.write("halvory-sim.conf", "lux_threshold=-1\n");
    RunResult r = run_room(box, "at 0 sensor off\n" + dark_walk + "at 3 end\n");
    EXPECT_EQ(r.out, echo(-1, 30, 10) + "PIR (-1)\n");
    EXPECT_EQ(burst_lines(r.trace), std::vector<std::string>{});
    EXPECT_EQ(of_kind(r.trace, "light"), std::vector<std::string>{});
}

// A bus on which every transfer fails (ENOTTY) reads like an unplugged sensor.
TEST(FailedMeasurement, BusThatIsNoI2cDevice)
{
    Sandbox box;
    box.script("halvory-sim.sh", quiet_script);
    RunResult r = run_room(box, dark_walk + "at 3 end\n", {"-d", "/dev/null"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "PIR (?)\nLIGHT ON\n");
    EXPECT_EQ(of_kind(r.trace, "i2c"), std::vector<std::string>{});
    EXPECT_EQ(of_kind(r.trace, "light"), std::vector<std::string>{"2112.016 light on"});
}

// The sensor stops answering while it measures: the read fails after the
// full wait. The measurement time had reached it, so the next measurement
// sends the instruction alone and waits 180 ms.
TEST(FailedMeasurement, SensorLostDuringTheMeasurement)
{
    Sandbox box;
    box.script("halvory-sim.sh", quiet_script);
    RunResult r = run_room(box,
                           "at 0 lux 5\nat 2 motion on\nat 2.2 sensor off\nat 2.3 motion off\n"
                           "at 5 sensor on\nat 10 motion on\nat 10.4 motion off\nat 12 end\n");
    EXPECT_EQ(r.out, "PIR (?)\nLIGHT ON\nPIR (5-)\n");
    EXPECT_EQ(of_kind(r.trace, "i2c"),
              (std::vector<std::string>{"2100.016 i2c 0x23 w 0x42", "2100.016 i2c 0x23 w 0x65",
                                        "2100.016 i2c 0x23 w 0x21", "2460.016 i2c 0x23 nack",
                                        "10200.016 i2c 0x23 w 0x21", "10380.016 i2c 0x23 r 0x00 0x0c"}));
    EXPECT_EQ(of_kind(r.trace, "light"), std::vector<std::string>{"2472.016 light on"});
}

// Within one cycle: the settings echo, the PIR, PS and LIGHT lines, then
// (after the flush) what the script prints, and last its failure line.
TEST(ControlLoop, LinesOfOneCycleInOrder)
{
    Sandbox box;
    box.script("halvory-sim.sh", "echo \"script $1\"\n[ \"$1\" = off ]\n");
    RunResult r = run_room(box, "at 0 near on\nat 0 lux 5\n" + settings_statement("2", "lux_threshold=20\n") +
                                    "at 2 motion on\nat 2.3 motion off\nat 3 end\n");
    EXPECT_EQ(r.out, "script off\n" + echo(20, 30, 10) +
                         "PIR (5-)\nPS ON\nLIGHT ON\nscript on\n"
                         "system(\"./halvory-sim.sh on\") = 256\n");
}

// Someone sits close to the sensor from 3 s to 123 s. The burst of the last
// cycle before 123 s (122.7 s) is the last restart of the timer.
TEST(ControlLoop, PresenceHoldsTheLight)
{
    Sandbox box;
    box.script("halvory-sim.sh", quiet_script);
    RunResult r = run_room(box, "lamp 200\n" + dark_walk + "at 3 near on\nat 123 near off\nat 160 end\n");
    EXPECT_EQ(r.out, "PIR (5-)\nLIGHT ON\nPS ON\nPS OFF\nLIGHT OFF\n");
    EXPECT_EQ(of_kind(r.trace, "light"), (std::vector<std::string>{"2472.016 light on", "152712.016 light off"}));
    EXPECT_EQ(last(burst_lines(r.trace)), at_us(grid_us(509) + 11100) + " func 13 1");
    EXPECT_EQ(count(r.trace, "152712.016 script off 0"), 1);
}

TEST(ControlLoop, NoBurstAndNoMeasurementWhileIdle)
{
    Sandbox box;
    box.script("halvory-sim.sh", quiet_script);
    RunResult r = run_room(box, "at 0 lux 5\nat 0 near on\nat 20 end\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(of_kind(r.trace, "i2c"), std::vector<std::string>{});
    EXPECT_EQ(burst_lines(r.trace), std::vector<std::string>{});
}

// The timer set by motion or proximity ends in the same cycle: events are
// reported but the light never comes on. Without a running timer no burst is
// sent, so the proximity state keeps its value until the walk at 5 s.
TEST(ControlLoop, ZeroOffDelayNeverLights)
{
    Sandbox box;
    box.script("halvory-sim.sh", quiet_script);
    box.write("halvory-sim.conf", "delay_light_off=0\n");
    RunResult r = run_room(box,
                           "at 0 lux 5\nat 0 near on\nat 2 motion on\nat 2.9 motion off\n"
                           "at 4 near off\nat 5 motion on\nat 5.3 motion off\nat 7 end\n");
    EXPECT_EQ(r.out, echo(15, 0, 10) + "PIR (5-)\nPS ON\nPIR (5-)\nPIR (5-)\nPIR (5-)\nPS OFF\n");
    EXPECT_EQ(of_kind(r.trace, "light"), std::vector<std::string>{});
    EXPECT_EQ(burst_lines(r.trace), bursts({2460016, 2652016, 2880016, 5280016}));
}

// A threshold read in a cycle decides that cycle's motion: 12 lx is bright
// against 10.
TEST(ControlLoop, NewThresholdDecidesTheSameCycle)
{
    Sandbox box;
    box.script("halvory-sim.sh", quiet_script);
    RunResult r = run_room(box, "at 0 lux 12\n" + settings_statement("2", "lux_threshold=10\n") +
                                    "at 2 motion on\nat 2.3 motion off\nat 3 end\n");
    EXPECT_EQ(r.out, echo(10, 30, 10) + "PIR (12)\n");
}

struct ReceiverCase {
    const char* name;
    const char* rx;
};

void PrintTo(const ReceiverCase& c, std::ostream* os)
{
    *os << c.name;
}

class StuckReceiver : public testing::TestWithParam<ReceiverCase> {};

// A receiver stuck low reads 0xFF, one stuck high 0x00: neither is the code,
// so nobody is seen close and the light goes off as after a walk alone.
TEST_P(StuckReceiver, SeesNobody)
{
    Sandbox box;
    box.script("halvory-sim.sh", quiet_script);
    RunResult r =
        run_room(box, std::string("at 0 rx ") + GetParam().rx + "\n" + dark_walk + "at 3 near on\nat 45 end\n");
    EXPECT_EQ(r.out, "PIR (5-)\nLIGHT ON\nLIGHT OFF\n");
    EXPECT_EQ(of_kind(r.trace, "light"), (std::vector<std::string>{"2472.016 light on", "32712.016 light off"}));
}

INSTANTIATE_TEST_SUITE_P(ControlLoop, StuckReceiver,
                         testing::Values(ReceiverCase{"stuck_low", "low"}, ReceiverCase{"stuck_high", "high"}),
                         ByName());

TEST(ControlLoop, RepairedReceiverSeesAgain)
{
    Sandbox box;
    box.script("halvory-sim.sh", quiet_script);
    RunResult r = run_room(box, "at 0 rx low\n" + dark_walk + "at 3 near on\nat 10 rx ok\nat 45 end\n");
    EXPECT_EQ(r.out, "PIR (5-)\nLIGHT ON\nPS ON\n");
    EXPECT_EQ(of_kind(r.trace, "light"), std::vector<std::string>{"2472.016 light on"});
}

struct CadenceCase {
    const char* name;
    const char* settings;  // present from the start, or ""
    const char* end;
    std::vector<long long> runs_us;
};

void PrintTo(const CadenceCase& c, std::ostream* os)
{
    *os << c.name;
}

class ScriptCadence : public testing::TestWithParam<CadenceCase> {};

// The first script stamp is taken before the file is read, with the built-in
// 10 s: a longer cycle delays the first run, a shorter one runs the script in
// every cycle until the stamp has caught up.
TEST_P(ScriptCadence, RunsOnTheStampGrid)
{
    const CadenceCase& c = GetParam();
    Sandbox box;
    box.script("halvory-sim.sh", quiet_script);
    if (*c.settings) box.write("halvory-sim.conf", c.settings);
    RunResult r = run_room(box, std::string("at ") + c.end + " end\n");
    EXPECT_EQ(of_kind(r.trace, "script"), script_times(c.runs_us));
}

std::vector<long long> every_cycle(int first, int last)
{
    std::vector<long long> runs;
    for (int k = first; k <= last; ++k) runs.push_back(grid_us(k));
    return runs;
}

std::vector<long long> join(std::vector<long long> a, const std::vector<long long>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

INSTANTIATE_TEST_SUITE_P(
    ControlLoop, ScriptCadence,
    testing::Values(CadenceCase{"built_in_10s", "", "31", {16, 10200016, 20100016, 30000016}},
                    CadenceCase{"5s", "light_ctrl_cycle=5\n", "16", {16, 300016, 5100016, 10200016, 15000016}},
                    CadenceCase{"60s", "light_ctrl_cycle=60\n", "61", {50100016}},
                    CadenceCase{"zero", "light_ctrl_cycle=0\n", "2", every_cycle(0, 6)},
                    CadenceCase{"negative", "light_ctrl_cycle=-5\n", "2", every_cycle(0, 6)},
                    CadenceCase{"1s_catches_up", "light_ctrl_cycle=1\n", "6",
                                join(every_cycle(0, 12), {4200016, 5100016})}),
    ByName());

// A value read from the file is used in the cycle that reads it.
TEST(ControlLoop, NewScriptCycleTakesEffectAtOnce)
{
    Sandbox box;
    box.script("halvory-sim.sh", quiet_script);
    RunResult r = run_room(box, settings_statement("1", "light_ctrl_cycle=0\n") + "at 2 end\n");
    EXPECT_EQ(r.out, echo(15, 30, 0));
    EXPECT_EQ(of_kind(r.trace, "script"), script_times({16, 1200016, 1500016, 1800016}));
}

struct OffDelayCase {
    const char* name;
    const char* settings;
    int seconds;
    const char* end;
    const char* off_at;
};

void PrintTo(const OffDelayCase& c, std::ostream* os)
{
    *os << c.name;
}

class OffDelayChange : public testing::TestWithParam<OffDelayCase> {};

// The light came on at 2.472 s from a measurement at 2.46 s; the edit at 5 s
// applies to that running timer in the cycle at 5.1 s.
TEST_P(OffDelayChange, AppliesToALightAlreadyOn)
{
    const OffDelayCase& c = GetParam();
    Sandbox box;
    box.script("halvory-sim.sh", quiet_script);
    RunResult r = run_room(box, dark_walk + settings_statement("5", c.settings) + "at " + c.end + " end\n");
    EXPECT_EQ(r.out, "PIR (5-)\nLIGHT ON\n" + echo(15, c.seconds, 10) + "LIGHT OFF\n");
    EXPECT_EQ(of_kind(r.trace, "light"),
              (std::vector<std::string>{"2472.016 light on", std::string(c.off_at) + " light off"}));
}

INSTANTIATE_TEST_SUITE_P(ControlLoop, OffDelayChange,
                         testing::Values(OffDelayCase{"shorter", "delay_light_off=1\n", 1, "8", "5112.016"},
                                         OffDelayCase{"longer", "delay_light_off=60\n", 60, "70", "62712.016"}),
                         ByName());

// The script run at the light change takes 2.5 s of a 1 s script cycle (the
// scenario says so, whatever the machine's load): the next two cycles run it once more
// each, the run after that comes on the stamp's 1 s grid (due at 23.472 s),
// and the cycles run back to back until the 300 ms grid has caught up at
// 23.1 s.
TEST(ControlLoop, SlowScriptAndTheCatchUp)
{
    Sandbox box;
    box.script("halvory-sim.sh", quiet_script);
    box.write("halvory-sim.conf", "light_ctrl_cycle=1\n");
    // The run that switches the light on, at 20.472 s, takes 2.5 s; the
    // statement at 20.5 s that it crosses is for the runs after it.
    RunResult r = run_room(box,
                           "at 0 lux 5\nat 20 script takes 2.5\nat 20 motion on\n"
                           "at 20.3 motion off\nat 20.5 script takes 0\nat 27 end\n");
    EXPECT_EQ(r.out, echo(15, 30, 1) + "PIR (5-)\nLIGHT ON\n");
    EXPECT_EQ(between(of_kind(r.trace, "script"), 20000, 27000),
              script_times({20472016, 22984016, 22996016, 23712016, 24612016, 25512016, 26712016}, "on"));
    std::vector<long long> starts = {20460016};
    for (long long t = 22972016; t <= 23068016; t += 12000) starts.push_back(t);
    starts.push_back(23100016);
    starts.push_back(23400016);
    EXPECT_EQ(between(burst_lines(r.trace), 20000, 23500), bursts(starts));
}

struct LampCase {
    const char* name;
    const char* lamp;
    const char* second;  // the console line of the second walk
    const char* counts;
    const char* off_at;
};

void PrintTo(const LampCase& c, std::ostream* os)
{
    *os << c.name;
}

class LampLight : public testing::TestWithParam<LampCase> {};

// A second walk at 10 s, while the light is on, measures the room with the
// lamp's own light: bright enough, it does not restart the timer.
TEST_P(LampLight, SecondMotionReadsTheLamp)
{
    const LampCase& c = GetParam();
    Sandbox box;
    box.script("halvory-sim.sh", quiet_script);
    RunResult r = run_room(
        box, std::string("lamp ") + c.lamp + "\n" + dark_walk + "at 10 motion on\nat 10.4 motion off\nat 45 end\n");
    EXPECT_EQ(r.out, std::string("PIR (5-)\nLIGHT ON\n") + c.second + "\nLIGHT OFF\n");
    EXPECT_EQ(count(r.trace, std::string("10380.016 i2c 0x23 r ") + c.counts), 1);
    EXPECT_EQ(of_kind(r.trace, "light"),
              (std::vector<std::string>{"2472.016 light on", std::string(c.off_at) + " light off"}));
}

INSTANTIATE_TEST_SUITE_P(ControlLoop, LampLight,
                         testing::Values(LampCase{"bright_lamp", "200", "PIR (205)", "0x01 0xec", "32712.016"},
                                         LampCase{"lamp_to_threshold", "10", "PIR (15)", "0x00 0x24", "32712.016"},
                                         LampCase{"no_lamp", "0", "PIR (5-)", "0x00 0x0c", "40512.016"}),
                         ByName());

// A failing script is reported after the cycle's own lines, every time it runs.
TEST(LightScript, FailuresAreReported)
{
    Sandbox box;
    box.script("halvory-sim.sh", "echo \"script $1\"\n[ \"$1\" = on ] || exit 1\n");
    RunResult r = run_room(box, dark_walk + "at 3 end\n");
    EXPECT_EQ(r.out,
              "script off\nsystem(\"./halvory-sim.sh off\") = 256\n"
              "PIR (5-)\nLIGHT ON\nscript on\n");
    EXPECT_EQ(of_kind(r.trace, "script"), (std::vector<std::string>{"0.016 script off 256", "2472.016 script on 0"}));
}

TEST(LightScript, NotExecutable)
{
    Sandbox box;
    box.write("halvory-sim.sh", "#!/bin/sh\nexit 0\n");
    RunResult r = run_room(box, "at 11 end\n");
    EXPECT_EQ(r.out,
              "system(\"./halvory-sim.sh off\") = 32256\n"
              "system(\"./halvory-sim.sh off\") = 32256\n");
}

}  // namespace
}  // namespace e2e
