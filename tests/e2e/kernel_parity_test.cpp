// The same scenarios under both ways of driving the pins: the registers
// through "/dev/mem" and the kernel's GPIO and PWM drivers. The console, the
// exit status, the light, the script's runs, the bus messages and the
// statements agree in order, and the IR LED's lit slots are as long; only the
// lines that show how the pins are driven differ. Each way takes the time it
// takes to set the pins up (the registers' settle waits, the kernel's calls),
// so an event may come a little earlier under one: it is compared within
// 20 ms.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "e2e_run.h"
#include "grid_check.h"
#include "vcd_changes.h"
#include "week_scenario.h"

namespace e2e {
namespace {

const std::string printing_script = "echo \"$1\"\n";

// How far apart in time the two ways may show the same event.
constexpr double tolerance_ms = 20;

struct Event {
    double ms;
    std::string what;  // the line without its time
};

struct Way {
    std::string out;
    int status = -1;
    std::vector<Event> lines;    // light, script, i2c and scenario lines
    std::vector<VcdChange> led;  // the IR LED's changes, from the waveform
};

std::string kind_of(const std::string& line)
{
    const size_t first = line.find(' ');
    const size_t second = line.find(' ', first + 1);
    return line.substr(first + 1, second - first - 1);
}

void read_trace(const std::string& path, Way& way)
{
    std::ifstream trace(path);
    for (std::string line; std::getline(trace, line);) {
        const std::string kind = kind_of(line);
        if (kind == "light" || kind == "script" || kind == "i2c" || kind == "scenario")
            way.lines.push_back({std::strtod(line.c_str(), nullptr), line.substr(line.find(' ') + 1)});
    }
}

// Each way in a sandbox of its own: a run leaves its settings file behind.
Way run_way(const std::string& scenario, const std::string& backend, const std::string& script = printing_script)
{
    Sandbox box;
    box.script("halvory-sim.sh", script);
    const std::string trace = box.root() + "/trace-" + backend;
    const std::string vcd = box.root() + "/vcd-" + backend;
    Launch launch = sim_launch(box, scenario);
    launch.with_trace = false;  // a week's trace is read as it is checked
    launch.env = {"HALVORY_BACKEND=" + backend, "HALVORY_SIM_TRACE=" + trace, "HALVORY_SIM_VCD=" + vcd};
    launch.timeout_seconds = 300;
    const RunResult r = run(box, launch);
    Way way;
    way.out = r.out;
    way.status = r.status;
    read_trace(trace, way);
    way.led = vcd_changes(vcd, "ir_led_lit");
    return way;
}

// The LED's changes alike in number and direction, each within the
// tolerance, and every lit slot exactly as long: a slot's length is the
// proximity sensor's, whichever way lights it. The values at time 0 are where
// the dump starts, before either way ran.
void expect_same_led(const std::vector<VcdChange>& registers, const std::vector<VcdChange>& kernel)
{
    ASSERT_EQ(kernel.size(), registers.size());
    for (size_t i = 0; i < kernel.size(); ++i) {
        ASSERT_EQ(kernel[i].high, registers[i].high) << "LED change " << i;
        EXPECT_NEAR(kernel[i].us, registers[i].us, tolerance_ms * 1000) << "LED change " << i;
        if (kernel[i].high && i + 1 < kernel.size()) {
            ASSERT_EQ(kernel[i + 1].us - kernel[i].us, registers[i + 1].us - registers[i].us) << "lit slot " << i;
        }
    }
}

void expect_same(const Way& registers, const Way& kernel)
{
    EXPECT_EQ(kernel.status, registers.status);
    EXPECT_EQ(kernel.out, registers.out);
    EXPECT_FALSE(registers.lines.empty());
    ASSERT_EQ(kernel.lines.size(), registers.lines.size());
    for (size_t i = 0; i < kernel.lines.size(); ++i) {
        ASSERT_EQ(kernel.lines[i].what, registers.lines[i].what) << "line " << i << " of the compared trace";
        ASSERT_NEAR(kernel.lines[i].ms, registers.lines[i].ms, tolerance_ms)
            << "line " << i << " of the compared trace: " << kernel.lines[i].what;
    }
    expect_same_led(registers.led, kernel.led);
}

std::string example(const std::string& name)
{
    const std::string text = read_whole(std::string(source_dir()) + "/examples/" + name);
    EXPECT_FALSE(text.empty()) << "examples/" << name << " is missing";
    return text;
}

std::string on_board(const std::string& board, const std::string& scenario)
{
    return "board " + board + "\n" + scenario;
}

struct Case {
    const char* name;
    std::string scenario;  // after "script takes 0", so that script runs take no simulated time
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

// The room after the demonstration's evening, on the demonstration's board.
const std::string evening_room =
    "lamp 200\nat 0 lux 5\nat 2 motion on\nat 3 near on\nat 3.5 motion off\nat 70 near off\n"
    "at 120 lux 300\nat 120 motion on\nat 122 motion off\nat 150 end\n";

class BothWays : public testing::TestWithParam<Case> {};

TEST_P(BothWays, SameConsoleLightScriptBusAndLed)
{
    const std::string scenario = "script takes 0\n" + GetParam().scenario;
    const Way registers = run_way(scenario, "registers");
    const Way kernel = run_way(scenario, "kernel");
    expect_same(registers, kernel);
}

INSTANTIATE_TEST_SUITE_P(
    Kernel, BothWays,
    testing::Values(Case{"demonstration", example("evening.scn")}, Case{"bright_room", example("bright-room.scn")},
                    Case{"sensor_unplugged", example("sensor-unplugged.scn")},
                    Case{"settings_edit", example("settings-edit.scn")},
                    Case{"stays_two_minutes", example("stays-two-minutes.scn")},
                    Case{"pi1b", on_board("pi1b", evening_room)}, Case{"pi3b", on_board("pi3b", evening_room)},
                    Case{"zero2w", on_board("zero2w", evening_room)},
                    // Faults: the receiver stuck either way, the sensor gone for good, an
                    // uptime past 2^32 ms, a settings file that becomes a FIFO.
                    Case{"receiver_stuck",
                         "lamp 200\nat 0 lux 5\nat 2 motion on\nat 3 near on\nat 10 rx low\nat 50 rx high\n"
                         "at 80 rx ok\nat 90 near off\nat 150 end\n"},
                    Case{"sensor_gone", "at 0 lux 5\nat 1 sensor off\nat 2 motion on\nat 2.5 motion off\nat 60 end\n"},
                    Case{"long_uptime",
                         "uptime 4294960\nlamp 200\nat 0 lux 5\nat 2 motion on\nat 3 near on\nat 20 near off\n"
                         "at 80 end\n"},
                    Case{"settings_fifo",
                         "at 0 lux 5\nat 1 settings \"delay_light_off=5\\n\"\nat 2 motion on\nat 2.2 motion off\n"
                         "at 5 settings-fifo\nat 6 motion on\nat 30 end\n"}),
    ByName());

// A week of visits, daylight and faults, under both ways.
TEST(BothWaysWeek, SameConsoleLightScriptBusAndLed)
{
    if (sanitized_build()) GTEST_SKIP() << "a week under the sanitizers takes too long";
    if (emulated()) GTEST_SKIP() << "a week under an emulator takes too long";
    const std::string scenario = week_scenario(20261218);
    const Way registers = run_way(scenario, "registers", quiet_script);
    const Way kernel = run_way(scenario, "kernel", quiet_script);
    expect_same(registers, kernel);
}

// The Pi 5 has no registers to map: without any setting it takes the
// kernel's drivers and runs the demonstration as a Pi 4 does.
TEST(Pi5, RunsTheDemonstrationWithoutSettings)
{
    const Way pi4 = run_way("script takes 0\n" + example("evening.scn"), "registers");
    Sandbox box;
    box.script("halvory-sim.sh", printing_script);
    Launch launch = sim_launch(box, "script takes 0\nboard pi5\n" + evening_room);
    const RunResult pi5 = run(box, launch);
    EXPECT_EQ(pi5.status, pi4.status);
    EXPECT_EQ(pi5.out, pi4.out);
    EXPECT_TRUE(of_kinds(pi5.trace, {"map", "func", "set", "pwm"}).empty());
    EXPECT_TRUE(in_order(pi5.trace, {"0.000 open /dev/gpiochip0", "0.000 line 21 output 0", "0.000 pwmchip 2 1 export",
                                     "0.000 pwmchip 2 1 enable 1"}));
}

}  // namespace
}  // namespace e2e
