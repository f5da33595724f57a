// What the controller's process must survive from its surroundings: a reader
// of its standard output that went away, and light scripts that would reach
// back into it (its process group, its terminal, its descriptors, its
// privilege).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e_run.h"

namespace e2e {
namespace {

// Runs the program with standard output on a FIFO whose only reader has
// already closed it: every write there fails with EPIPE, at once and always.
const std::string broken_stdout_wrapper =
    "rm -f stdout.fifo && mkfifo stdout.fifo || exit 126\n"
    "exec 4<>stdout.fifo 5>stdout.fifo 4<&-\n"
    "rm stdout.fifo\n"
    "exec \"$@\" >&5 5>&-\n";

// A failing script makes the controller flush a console line every run.
TEST(ProcessHygiene, ReaderOfStandardOutputGoneAway) {
    Sandbox box;
    box.script("halvory-sim.sh", "exit 1\n");
    box.script("broken-stdout", broken_stdout_wrapper);
    Launch launch = sim_launch(box, "at 25 end\n");
    launch.wrapper = {box.path("broken-stdout")};
    RunResult r = run(box, launch);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(of_kind(r.trace, "script").size(), 3u);
    EXPECT_EQ(last(r.trace), "25000.000 end");
}

}  // namespace
}  // namespace e2e
