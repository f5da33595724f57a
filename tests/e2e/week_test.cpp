// A simulated week, about two million cycles, with seeded random occupancy,
// daylight and faults (week_scenario.h), and a script cycle of 60 s. At the
// end the process holds the same descriptors and heap as after its first
// cycle, the 300 ms grid has kept its phase with no cycle lost, and the
// script has kept the phase of its cadence. It runs in the native build
// only: under sanitizers or an emulator the week takes too long.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "e2e_run.h"
#include "grid_check.h"
#include "week_scenario.h"

namespace e2e {
namespace {

constexpr uint32_t week_seed = 20261218;
constexpr long long cycle_ms = week_script_cycle_s * 1000LL;

// The script's periodic runs keep the phase of their stamp: each comes in
// the first cycle at or after its due time, and the next is due one script
// cycle later; a change of the light runs it at once and starts the count
// again from that moment (in whole milliseconds, as the loop counts).
class CadenceCheck {
public:
    void line(long long t_us, const std::string& kind)
    {
        if (kind == "light") {
            light_change_us_ = t_us;
            return;
        }
        if (kind != "script") return;
        ++runs_;
        if (t_us == light_change_us_) {
            due_us_ = (t_us / 1000) * 1000 + cycle_ms * 1000;
            return;
        }
        ++periodic_;
        // Late by less than one cycle and its measurement and burst.
        if ((t_us < due_us_ || t_us >= due_us_ + 500000) && failure_.empty())
            failure_ = "a periodic run at " + std::to_string(t_us) + " us, due at " + std::to_string(due_us_);
        due_us_ += cycle_ms * 1000;
    }

    testing::AssertionResult verdict() const
    {
        if (!failure_.empty()) return testing::AssertionFailure() << failure_;
        return testing::AssertionSuccess() << runs_ << " runs, " << periodic_ << " periodic";
    }
    long runs() const { return runs_; }
    long periodic() const { return periodic_; }

private:
    // The stamp starts one built-in cycle of 10 s before the start, so the
    // first run comes 60 s after that.
    long long due_us_ = (cycle_ms - 10000) * 1000;
    long long light_change_us_ = -1;
    long runs_ = 0;
    long periodic_ = 0;
    std::string failure_;
};

std::string kind_of(const std::string& line)
{
    const size_t first = line.find(' ');
    const size_t second = line.find(' ', first + 1);
    return line.substr(first + 1, second - first - 1);
}

TEST(Week, RunsWithoutLossOrDrift)
{
    if (sanitized_build()) GTEST_SKIP() << "a week under the sanitizers takes too long";
    if (emulated()) GTEST_SKIP() << "a week under an emulator takes too long";
    Sandbox box;
    box.script("halvory-sim.sh", quiet_script);
    box.write("halvory-sim.conf", "light_ctrl_cycle=" + std::to_string(week_script_cycle_s) + "\n");
    const std::string trace_path = box.root() + "/week-trace";
    Launch launch = sim_launch(box, week_scenario(week_seed));
    launch.with_trace = false;  // too large to keep in memory: read as it is checked
    launch.env = {"HALVORY_SIM_TRACE=" + trace_path, "HALVORY_SIM_TRACE_EXTRA=sleep,resources"};
    launch.timeout_seconds = 300;
    RunResult r = run(box, launch);
    ASSERT_EQ(r.status, 0) << r.err;

    GridCheck grid;
    CadenceCheck cadence;
    std::vector<std::string> resources;
    long lights_on = 0;
    std::string last_line;
    std::ifstream trace(trace_path);
    for (std::string line; std::getline(trace, line); last_line = line) {
        grid.line(line);
        const std::string kind = kind_of(line);
        cadence.line(line_us(line), kind);
        if (kind == "resources") resources.push_back(line.substr(line.find(" resources ") + 1));
        if (kind == "light" && line.find(" light on") != std::string::npos) ++lights_on;
    }
    EXPECT_EQ(last_line, std::to_string(week_seconds) + "000.000 end");

    EXPECT_TRUE(grid.verdict());
    EXPECT_GE(grid.sleeps().size(), static_cast<size_t>(week_seconds * 10 / 3 - 1));
    EXPECT_TRUE(cadence.verdict());
    EXPECT_GT(cadence.periodic(), week_seconds / week_script_cycle_s / 2);
    ASSERT_EQ(resources.size(), 2u);
    EXPECT_EQ(resources[1], resources[0]) << "descriptors or heap at the end differ from those after the first cycle";

    // The console agrees with the trace, and the week had its share of light.
    const std::vector<std::string> out = split_lines(r.out);
    EXPECT_EQ(count(out, "LIGHT ON"), lights_on);
    EXPECT_GT(lights_on, 7 * 5);
    EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace e2e
