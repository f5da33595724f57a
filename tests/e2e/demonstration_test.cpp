// The built-in demonstration and the example scenarios, run as the README
// runs them: a light script beside the program that prints its argument.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e_run.h"

namespace e2e {
namespace {

const std::string printing_script = "echo \"$1\"\n";

// The demonstration halvory-sim runs when no scenario file is named.
RunResult run_built_in(const Sandbox& box)
{
    box.script("halvory-sim.sh", printing_script);
    Launch launch = sim_launch(box, "");
    launch.with_scenario = false;
    return run(box, launch);
}

// An example scenario whose quick script runs take no simulated time, so
// that its times do not depend on how fast the machine starts a shell.
RunResult run_example(const Sandbox& box, const std::string& name)
{
    box.script("halvory-sim.sh", printing_script);
    const std::string text = read_whole(std::string(source_dir()) + "/examples/" + name);
    EXPECT_FALSE(text.empty()) << "examples/" << name << " is missing";
    return run_sim(box, "script takes 0\n" + text);
}

// What a run shows whatever its script runs took: the statements at their
// times and the closing lines.
std::vector<std::string> fixed_lines(const std::vector<std::string>& trace)
{
    return of_kinds(trace, {"scenario", "state", "end"});
}

std::string repeat(const std::string& line, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i) text += line;
    return text;
}

// Dusk at 5 lx; a walk-in at 2 s, someone close from 3 s to 70 s (the lamp
// adds 200 lx while on), the light off 30 s after the last echo, and a walk
// through a bright room at 120 s.
const std::string demonstration_output =
    "off\n"
    "PIR (5-)\nLIGHT ON\non\n" +
    repeat("PIR (205)\n", 3) + "PS ON\nPIR (205)\n" + repeat("on\n", 6) + "PS OFF\n" + repeat("on\n", 3) +
    "LIGHT OFF\noff\noff\n" + "PIR (300)\noff\n" + repeat("PIR (300)\n", 6) + "off\noff\n";

// The built-in demonstration runs as the README shows it: the same
// statements as examples/evening.scn, the walk-in's lines first.
TEST(Demonstration, BuiltInScenario)
{
    Sandbox box;
    RunResult r = run_built_in(box);
    RunResult evening = run_example(box, "evening.scn");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind("off\nPIR (5-)\nLIGHT ON\non\n", 0), 0u) << r.out;
    EXPECT_EQ(fixed_lines(r.trace), fixed_lines(evening.trace));
    EXPECT_EQ(last(r.trace), "150000.000 end");
}

// The demonstration's own story, time by time.
TEST(Demonstration, EveningScenario)
{
    Sandbox box;
    RunResult r = run_example(box, "evening.scn");

    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, demonstration_output);
    EXPECT_TRUE(in_order(r.trace, {
                                      "0.000 open /dev/i2c-1",
                                      "0.016 pwm 0 2 en=1 ms=1 pol=0 rng=1315 dat=438",
                                      "2000.000 scenario motion on",
                                      "2460.016 i2c 0x23 r 0x00 0x0c",
                                      "2472.016 light on",
                                      "2652.016 i2c 0x23 r 0x01 0xec",  // 205 lx: the lamp is on
                                      "3000.000 scenario near on",
                                      "3500.000 scenario motion off",
                                      "70000.000 scenario near off",
                                      "99912.016 light off",
                                      "120000.000 scenario motion on",
                                      "120180.016 i2c 0x23 r 0x02 0xd0",
                                      "122000.000 scenario motion off",
                                      "150000.000 state 6 func=0 pull=up level=1",
                                      "150000.000 state 10 func=0 pull=down level=0",
                                      "150000.000 state 13 func=1 pull=none level=0",
                                      "150000.000 state 21 func=1 pull=none level=0",
                                      "150000.000 end",
                                  }));
    EXPECT_EQ(of_kind(r.trace, "light"), (std::vector<std::string>{"2472.016 light on", "99912.016 light off"}));
    EXPECT_EQ(of_kind(r.trace, "script"),
              (std::vector<std::string>{"0.016 script off 0", "2472.016 script on 0", "12612.016 script on 0",
                                        "22512.016 script on 0", "32712.016 script on 0", "42612.016 script on 0",
                                        "52512.016 script on 0", "62712.016 script on 0", "72612.016 script on 0",
                                        "82512.016 script on 0", "92712.016 script on 0", "99912.016 script off 0",
                                        "110100.016 script off 0", "120180.016 script off 0", "130200.016 script off 0",
                                        "140100.016 script off 0"}));
    EXPECT_EQ(last(r.trace), "150000.000 end");
}

TEST(Examples, BrightRoom)
{
    Sandbox box;
    RunResult r = run_example(box, "bright-room.scn");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "off\nPIR (300)\nPIR (300)\noff\noff\nPIR (10-)\nLIGHT ON\non\non\non\n"
              "LIGHT OFF\noff\n");
    EXPECT_TRUE(in_order(r.trace, {"2100.016 i2c 0x23 w 0x42", "2100.016 i2c 0x23 w 0x65", "2100.016 i2c 0x23 w 0x21",
                                   "2460.016 i2c 0x23 r 0x02 0xd0", "2640.016 i2c 0x23 r 0x02 0xd0",
                                   "30180.016 i2c 0x23 r 0x00 0x18", "30192.016 light on", "60312.016 light off"}));
    EXPECT_EQ(between(of_kind(r.trace, "func"), 1, 30000), std::vector<std::string>{});
}

TEST(Examples, StaysTwoMinutes)
{
    Sandbox box;
    RunResult r = run_example(box, "stays-two-minutes.scn");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "off\nPIR (5-)\nLIGHT ON\non\nPS ON\n" + repeat("on\n", 12) + "PS OFF\n" + repeat("on\n", 2) +
                         "LIGHT OFF\noff\n");
    EXPECT_EQ(of_kind(r.trace, "light"), (std::vector<std::string>{"2472.016 light on", "152712.016 light off"}));
    EXPECT_EQ(between(of_kind(r.trace, "func"), 152712.016, 1e9), std::vector<std::string>{});
}

TEST(Examples, SensorUnplugged)
{
    Sandbox box;
    RunResult r = run_example(box, "sensor-unplugged.scn");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "off\nPIR (?)\nLIGHT ON\non\non\non\nLIGHT OFF\noff\nPIR (5-)\nLIGHT ON\non\n");
    EXPECT_TRUE(
        in_order(r.trace, {"2100.016 i2c 0x23 nack", "2112.016 light on", "32112.016 light off",
                           "40200.016 i2c 0x23 w 0x42", "40200.016 i2c 0x23 w 0x65", "40200.016 i2c 0x23 w 0x21",
                           "40560.016 i2c 0x23 r 0x00 0x0c", "40572.016 light on"}));
    EXPECT_EQ(of_kind(r.trace, "i2c").size(), 5u);
}

TEST(Examples, SettingsEdit)
{
    Sandbox box;
    RunResult r = run_example(box, "settings-edit.scn");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "off\nPIR (5-)\nLIGHT ON\non\n" + echo(15, 1, 10) + "LIGHT OFF\noff\n" + echo(15, 1, 10));
    EXPECT_EQ(of_kind(r.trace, "light"), (std::vector<std::string>{"2472.016 light on", "5112.016 light off"}));
    EXPECT_EQ(count(r.trace, "5112.016 script off 0"), 1);
}

}  // namespace
}  // namespace e2e
