// Long uptimes: the monotonic clock passes 2^31 ms (24.8 days) and 2^32 ms
// (49.7 days) in the middle of a run, while the light timer runs, the
// proximity bursts go on every cycle and the light script keeps its cadence.
// A counter of milliseconds in 32 bits, signed or not, would wrap there; the
// run must be the very same as one that starts at the default uptime.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "e2e_run.h"

namespace e2e {
namespace {

// Someone walks in at 2 s and sits close by from 3 s to 40 s; the light goes
// off 30 s after the last echo. The clock crosses the boundary at 20 s.
const std::string sitting =
    "script takes 0\n"
    "at 0 lux 5\nat 2 motion on\nat 2.3 motion off\nat 3 near on\nat 40 near off\nat 80 end\n";

struct UptimeCase {
    const char* name;
    const char* uptime;  // seconds at time 0: the boundary 20 s later
};

void PrintTo(const UptimeCase& c, std::ostream* os)
{
    *os << c.name << " (uptime " << c.uptime << " s)";
}

class LongUptime : public testing::TestWithParam<UptimeCase> {};

RunResult run_sitting(const Sandbox& box, const std::string& board_statements)
{
    box.script("halvory-sim.sh", "echo \"script $1\"\n");
    return run_sim(box, board_statements + sitting);
}

TEST_P(LongUptime, TheRunIsTheSameAsAtTheDefaultUptime)
{
    Sandbox box;
    const RunResult usual = run_sitting(box, "");
    const RunResult r = run_sitting(box, std::string("uptime ") + GetParam().uptime + "\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, usual.out);
    EXPECT_EQ(r.trace, usual.trace);

    // What the run shows: the light on at the walk-in and off 30 s after the
    // last echo (the burst of the cycle after 40 s no longer answers), the
    // periodic script runs 10 s apart, bursts in every cycle the timer runs.
    EXPECT_EQ(r.out,
              "script off\nPIR (5-)\nLIGHT ON\nscript on\nPS ON\nscript on\nscript on\n"
              "script on\nPS OFF\nscript on\nscript on\nscript on\nLIGHT OFF\nscript off\n");
    EXPECT_EQ(of_kind(r.trace, "light"), (std::vector<std::string>{"2472.016 light on", "69912.016 light off"}));
    const std::vector<std::string> scripts = of_kind(r.trace, "script");
    ASSERT_GE(scripts.size(), 4u);
    EXPECT_EQ(scripts[1], "2472.016 script on 0");
    for (size_t i = 2; i + 1 < scripts.size() && time_of(scripts[i]) < 70000; ++i)
        EXPECT_NEAR(time_of(scripts[i]) - time_of(scripts[i - 1]), 10000, 300) << scripts[i];
    int bursts_around_boundary = 0;
    for (const auto& line : between(of_kind(r.trace, "func"), 19000, 21000))
        if (line.find(" func 13 4") != std::string::npos) ++bursts_around_boundary;
    EXPECT_EQ(bursts_around_boundary, 4 * 6) << "one burst of four slots in each of the six cycles";
}

// Each uptime in whole milliseconds, 20 s before the boundary.
INSTANTIATE_TEST_SUITE_P(Uptime, LongUptime,
                         testing::Values(UptimeCase{"past_2_31_ms", "2147463.648"},
                                         UptimeCase{"past_2_32_ms", "4294947.296"},
                                         UptimeCase{"past_2_31_s", "2147483628"}),
                         ByName());

}  // namespace
}  // namespace e2e
