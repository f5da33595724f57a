// What the controller's process must survive from its surroundings: a reader
// of its standard output that went away, and light scripts that would reach
// back into it (its process group, its terminal, its descriptors, its
// privilege).
#include <gtest/gtest.h>

#include <sstream>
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
TEST(ProcessHygiene, ReaderOfStandardOutputGoneAway)
{
    Sandbox box;
    box.script("halvory-sim.sh", "exit 1\n");
    box.script("broken-stdout", broken_stdout_wrapper);
    Launch launch = sim_launch(box, "script takes 0\nat 25 end\n");
    launch.wrapper = {box.path("broken-stdout")};
    RunResult r = run(box, launch);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(of_kind(r.trace, "script").size(), 3u);
    EXPECT_EQ(last(r.trace), "25000.000 end");
}

// `trap "kill 0" EXIT` signals the script's process group when it ends. (The
// simulator runs in a process group of its own, so that a script reaching its
// group reaches no test.)
TEST(ScriptHygiene, KillZeroInTheScriptLeavesTheControllerRunning)
{
    Sandbox box;
    box.script("halvory-sim.sh", "trap 'kill 0' EXIT\nexit 0\n");
    RunResult r = run_sim(box, "script takes 0\nat 25 end\n");
    EXPECT_EQ(r.status, 0);
    // The script's shell leads the group it signalled, and ends by SIGTERM.
    const std::vector<std::string> runs = of_kind(r.trace, "script");
    EXPECT_EQ(runs.size(), 3u);
    for (const std::string& run_line : runs) EXPECT_EQ(run_line.substr(run_line.find(" script ")), " script off 15");
    EXPECT_EQ(last(r.trace), "25000.000 end");
}

// Standard input on a FIFO that stays open and empty, as a terminal or a pipe
// nobody writes to: a script that reads it gets the end of input at once.
TEST(ScriptHygiene, ScriptReadingStandardInputDoesNotHang)
{
    Sandbox box;
    box.script("halvory-sim.sh", "read line\necho \"read $?\"\n");
    box.script("silent-stdin",
               "rm -f stdin.fifo && mkfifo stdin.fifo || exit 126\n"
               "exec 4<>stdin.fifo\n"
               "rm stdin.fifo\n"
               "exec \"$@\" <&4 4<&-\n");
    Launch launch = sim_launch(box, "script takes 0\nat 15 end\n");
    launch.wrapper = {box.path("silent-stdin")};
    launch.timeout_seconds = 15;
    RunResult r = run(box, launch);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "read 1\nread 1\n");
}

// What the script holds of the controller: none of its descriptors (the I2C
// bus is one, on /dev/null in the simulator), none of its privilege, none of
// its ignored or blocked signals, not its session or terminal; its 1 ns timer
// slack is inherited, as from any parent.
TEST(ScriptHygiene, ScriptRunsWithoutTheControllersDescriptorsOrPrivilege)
{
    Sandbox box;
    box.script("halvory-sim.sh",
               "for f in /proc/$$/fd/*; do n=${f##*/}; [ \"$n\" -le 2 ] || readlink \"$f\"; done > fds\n"
               "grep -E '^(CapInh|CapPrm|CapEff|CapAmb|NoNewPrivs|SigIgn|SigBlk):' /proc/self/status"
               " > status\n"
               "echo $$ $PPID $(cut -d' ' -f6,7 /proc/$$/stat) > session\n"
               "cat /proc/self/timerslack_ns > slack\n");
    RunResult r = run_sim(box, "at 1 end\n");
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(of_kind(r.trace, "script"), (std::vector<std::string>{"0.016 script off 0"}));

    // Above 2 the shell holds only what it opened itself (a saved copy of its
    // output); the controller's bus would be /dev/null here.
    for (const std::string& fd : split_lines(box.read("fds"))) {
        EXPECT_NE(fd, "/dev/null");
        EXPECT_EQ(fd.find("/trace"), std::string::npos) << fd;
    }
    EXPECT_EQ(box.read("status"),
              "SigBlk:\t0000000000000000\n"
              "SigIgn:\t0000000000000000\n"
              "CapInh:\t0000000000000000\n"
              "CapPrm:\t0000000000000000\n"
              "CapEff:\t0000000000000000\n"
              "CapAmb:\t0000000000000000\n"
              "NoNewPrivs:\t1\n");
    // pid, parent, session, terminal: the session is led by the script's
    // shell or the shell that started it, and has no terminal.
    std::istringstream session(box.read("session"));
    long pid = 0, parent = 0, sid = -1, tty = -1;
    session >> pid >> parent >> sid >> tty;
    EXPECT_TRUE(sid == pid || sid == parent) << box.read("session");
    EXPECT_EQ(tty, 0);
    EXPECT_EQ(box.read("slack"), "1\n");
}

}  // namespace
}  // namespace e2e
