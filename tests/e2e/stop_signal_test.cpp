// A stop (SIGTERM, SIGINT, SIGHUP) that comes while the IR LED is lit ends the
// controller only once its burst is over: the LED is dark when the process
// has gone, on both ways, and the exit status is still the signal's. Someone
// sits close in the dark, so a burst runs in every cycle of the fast clock;
// each signal is sent just after the trace shows the LED lit, so most land
// inside a lit slot, and the verdict holds wherever one lands.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "e2e_run.h"

namespace e2e {
namespace {

struct StopCase {
    std::string name;
    int signal;
    bool kernel_way;
};

// LED lines in the trace: the pin's function on the register way, the
// channel's duty on the kernel way.
bool is_led_line(const std::string& line, bool kernel_way)
{
    return line.find(kernel_way ? " pwmchip 0 1 duty_cycle " : " func 13 ") != std::string::npos;
}

bool is_lit_line(const std::string& line, bool kernel_way)
{
    if (!is_led_line(line, kernel_way)) return false;
    return kernel_way ? line.substr(line.rfind(' ') + 1) != "0" : line.substr(line.rfind(' ') + 1) == "4";
}

int lit_lines(const std::string& trace_path, bool kernel_way)
{
    int lit = 0;
    for (const std::string& line : split_lines(read_whole(trace_path)))
        if (is_lit_line(line, kernel_way)) ++lit;
    return lit;
}

class StopInALitSlot : public testing::TestWithParam<StopCase> {};

TEST_P(StopInALitSlot, EndsWithTheLedDarkAndTheSignalsStatus)
{
    const StopCase& stop = GetParam();
    // Several runs, each stopped at another point of a burst.
    constexpr int runs = 8;
    for (int run_index = 0; run_index < runs; ++run_index) {
        Sandbox box;
        box.script("halvory-sim.sh", quiet_script);
        // The script runs at the start only: while it runs the controller
        // ignores SIGINT, as system() does.
        box.write("halvory-sim.conf", "light_ctrl_cycle=1000000\n");
        Launch launch = sim_launch(box, "at 0 lux 5\nat 0 motion on\nat 0 near on\nat 100000 end\n");
        if (stop.kernel_way) launch.env = {"HALVORY_BACKEND=kernel"};
        launch.timeout_seconds = 60;
        const std::string trace_path = box.root() + "/trace";
        launch.while_running = [&](int pid) {
            const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            // Past the start, and a little later in each run.
            while (lit_lines(trace_path, stop.kernel_way) < 20 + run_index &&
                   std::chrono::steady_clock::now() < give_up)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            ::kill(pid, stop.signal);
        };
        const RunResult result = run(box, launch);
        EXPECT_EQ(result.status, 128 + stop.signal) << "run " << run_index;
        std::string last_led;
        for (const std::string& line : result.trace)
            if (is_led_line(line, stop.kernel_way)) last_led = line;
        EXPECT_FALSE(last_led.empty());
        EXPECT_FALSE(is_lit_line(last_led, stop.kernel_way)) << "run " << run_index << ": " << last_led;
    }
}

INSTANTIATE_TEST_SUITE_P(EachSignalAndWay, StopInALitSlot,
                         testing::Values(StopCase{"term_registers", SIGTERM, false},
                                         StopCase{"int_registers", SIGINT, false},
                                         StopCase{"hup_registers", SIGHUP, false},
                                         StopCase{"term_kernel", SIGTERM, true}, StopCase{"int_kernel", SIGINT, true},
                                         StopCase{"hup_kernel", SIGHUP, true}),
                         ByName());

// What no mask stops (SIGKILL) is left to the unit's ExecStopPost=, which
// darkens GPIO13 on either way and touches no other pin.
struct DarkenCase {
    std::string name;
    std::string board;
    std::vector<std::string> env;
    std::vector<std::string> expected;
};

class IrOff : public testing::TestWithParam<DarkenCase> {};

TEST_P(IrOff, DarkensTheLedAndTouchesNothingElse)
{
    const DarkenCase& darken = GetParam();
    Sandbox box;
    Launch launch;
    launch.program = HALVORY_IR_OFF_SIM_EXE;
    launch.argv0 = "halvory-ir-off";
    launch.scenario = darken.board + "at 1 end\n";
    launch.env = darken.env;
    const RunResult result = run(box, launch);
    EXPECT_EQ(result.status, 0) << result.err;
    std::vector<std::string> changes;
    for (const std::string& line : of_kinds(result.trace, {"func", "set", "pull", "line", "pwmchip", "light"}))
        changes.push_back(line.substr(line.find(' ') + 1));
    EXPECT_EQ(changes, darken.expected);
}

INSTANTIATE_TEST_SUITE_P(
    BothWays, IrOff,
    testing::Values(DarkenCase{"registers", "", {}, {"set 13 0", "func 13 1"}},
                    DarkenCase{"kernel_left_lit",
                               "pwm left-lit\n",
                               {"HALVORY_BACKEND=kernel"},
                               {"pwmchip 0 1 duty_cycle 0", "pwmchip 0 1 enable 0"}},
                    DarkenCase{"kernel_never_exported", "", {"HALVORY_BACKEND=kernel"}, {"pwmchip 0 1 export"}}),
    ByName());

}  // namespace
}  // namespace e2e
