// The trace lines a run asks for with HALVORY_SIM_TRACE_EXTRA: every
// absolute sleep, every line of standard output, and the process's
// descriptors and heap.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e_run.h"

namespace e2e {
namespace {

const std::string dark_walk = "script takes 0\nat 0 lux 5\nat 2 motion on\nat 2.3 motion off\n";

RunResult run_with_extras(const Sandbox& box, const std::string& scenario, const std::string& extras)
{
    Launch launch = sim_launch(box, scenario);
    launch.env = {"HALVORY_SIM_TRACE_EXTRA=" + extras};
    return run(box, launch);
}

std::vector<std::string> without_kinds(const std::vector<std::string>& trace, const std::vector<std::string>& kinds)
{
    std::vector<std::string> kept;
    for (const auto& line : trace) {
        bool drop = false;
        for (const auto& kind : kinds) drop = drop || line.find(" " + kind + " ") == line.find(' ');
        if (!drop) kept.push_back(line);
    }
    return kept;
}

// Each extra only adds its own lines: the rest of the trace stays as it is.
TEST(TraceExtra, AddsOnlyItsOwnLines)
{
    Sandbox box;
    box.script("halvory-sim.sh", "echo \"script $1\"\n");
    const std::string scenario = dark_walk + "at 5 end\n";
    RunResult plain = run_sim(box, scenario);
    RunResult extra = run_with_extras(box, scenario, "sleep,out,resources");
    EXPECT_EQ(extra.status, 0);
    EXPECT_EQ(extra.out, plain.out);
    EXPECT_EQ(without_kinds(extra.trace, {"sleep", "out", "resources"}), plain.trace);
    EXPECT_GT(of_kind(extra.trace, "sleep").size(), 16u);
    EXPECT_EQ(of_kind(extra.trace, "resources").size(), 2u);
}

// Every sleep of the cycles ends on the 300 ms grid, on time; the start-up's
// settle waits and the measurement's and burst's waits show as well.
TEST(TraceExtra, SleepShowsEachDeadline)
{
    Sandbox box;
    box.script("halvory-sim.sh", quiet_script);
    RunResult r = run_with_extras(box, dark_walk + "at 3 end\n", "sleep");
    EXPECT_EQ(r.status, 0);
    const std::vector<std::string> sleeps = of_kind(r.trace, "sleep");
    EXPECT_TRUE(in_order(sleeps, {"0.016 sleep 0.016 0", "300.016 sleep 300.016 0", "600.016 sleep 600.016 0",
                                  "2460.016 sleep 2460.016 0", "2700.016 sleep 2700.016 0"}));
    for (int k : {1, 2, 3, 4, 5, 6, 7, 9}) {
        const std::string at = std::to_string(300 * k) + ".016";
        EXPECT_EQ(count(sleeps, at + " sleep " + at + " 0"), 1) << at;
    }
    // Cycle 7 (2.1 s) overran its deadline by the measurement and the burst:
    // the sleep of cycle 8 returns at once, late on the grid, which the line's
    // own time shows.
    EXPECT_EQ(count(sleeps, "2472.016 sleep 2400.016 0"), 1);
}

// On the real clock a sleep can end late; the lateness is in whole us. The
// run lasts long enough for a few cycles on the grid even when a busy machine
// makes the start-up's script run slow.
TEST(TraceExtra, SleepOnTheRealClockShowsItsLateness)
{
    Sandbox box;
    box.script("halvory-sim.sh", quiet_script);
    Launch launch = sim_launch(box, "at 3 end\n");
    launch.env = {"HALVORY_SIM_TRACE_EXTRA=sleep", "HALVORY_SIM_CLOCK=real"};
    RunResult r = run(box, launch);
    EXPECT_EQ(r.status, 0);
    int grid = 0;
    for (const auto& line : of_kind(r.trace, "sleep")) {
        char deadline[32] = {};
        long long late = -1;
        ASSERT_EQ(std::sscanf(line.c_str(), "%*s sleep %31s %lld", deadline, &late), 2) << line;
        EXPECT_GE(late, 0) << line;
        EXPECT_GE(time_of(line) + 0.001, std::stod(deadline)) << line;
        EXPECT_NEAR(time_of(line) - std::stod(deadline), late / 1000.0, 0.002) << line;
        if (std::stod(deadline) >= 300) ++grid;
    }
    EXPECT_GE(grid, 2) << "cycles on the 300 ms grid";
}

// The program's own lines, each when it reached standard output; the light
// script's lines are its own and not traced.
TEST(TraceExtra, OutShowsTheProgramsLines)
{
    Sandbox box;
    box.script("halvory-sim.sh", "echo \"script $1\"\n[ \"$1\" = on ] || exit 1\n");
    box.write("halvory-sim.conf", "delay_light_off=2\n");
    RunResult r = run_with_extras(box, dark_walk + "at 6 end\n", "out");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, echo(15, 2, 10) + "script off\nsystem(\"./halvory-sim.sh off\") = 256\n" +
                         "PIR (5-)\nLIGHT ON\nscript on\nLIGHT OFF\nscript off\n"
                         "system(\"./halvory-sim.sh off\") = 256\n");
    EXPECT_EQ(of_kind(r.trace, "out"),
              (std::vector<std::string>{"0.016 out lux_threshold    = 15 lux", "0.016 out delay_light_off  = 2 sec",
                                        "0.016 out light_ctrl_cycle = 10 sec",
                                        "0.016 out system(\"./halvory-sim.sh off\") = 256", "2472.016 out PIR (5-)",
                                        "2472.016 out LIGHT ON", "4512.016 out LIGHT OFF",
                                        "4512.016 out system(\"./halvory-sim.sh off\") = 256"}));
}

// Standard output a socket, as the journal's is under systemd: the program's
// lines are traced as they reach it, just as with a file. A small wrapper
// gives the simulator one end of a socket pair and copies the other to its
// own standard output.
TEST(TraceExtra, OutShowsTheProgramsLinesOnASocket)
{
    static const char socket_wrapper[] =
        "import os, socket, sys\n"
        "ours, its = socket.socketpair()\n"
        "pid = os.fork()\n"
        "if pid == 0:\n"
        "    ours.close(); os.dup2(its.fileno(), 1); its.close()\n"
        "    os.execv(sys.argv[1], ['./halvory-sim'] + sys.argv[2:])\n"
        "its.close()\n"
        "while True:\n"
        "    data = ours.recv(65536)\n"
        "    if not data: break\n"
        "    os.write(1, data)\n"
        "sys.exit(os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1]))\n";
    Sandbox box;
    box.script("halvory-sim.sh", "echo \"script $1\"\n");
    const std::string scenario = dark_walk + "at 6 end\n";
    const RunResult into_file = run_with_extras(box, scenario, "out");
    Launch launch = sim_launch(box, scenario);
    launch.env = {"HALVORY_SIM_TRACE_EXTRA=out"};
    launch.wrapper = {"/usr/bin/python3", "-c", socket_wrapper};
    const RunResult on_socket = run(box, launch);
    ASSERT_EQ(on_socket.status, 0) << on_socket.err;
    EXPECT_EQ(on_socket.out, into_file.out);
    ASSERT_FALSE(of_kind(into_file.trace, "out").empty());
    EXPECT_EQ(of_kind(on_socket.trace, "out"), of_kind(into_file.trace, "out"));
}

// After the first cycle and at the end: a run opens and allocates nothing in
// between (the count includes what the test's own process passed on).
TEST(TraceExtra, ResourcesAfterTheFirstCycleAndAtTheEnd)
{
    Sandbox box;
    box.script("halvory-sim.sh", quiet_script);
    // Someone walks in at once: the first cycle measures (360 ms) and bursts
    // (12 ms) before its sleep, whose deadline of 300.016 ms has passed.
    RunResult r =
        run_with_extras(box, "script takes 0\nat 0 lux 5\nat 0 motion on\nat 0.2 motion off\nat 60 end\n", "resources");
    EXPECT_EQ(r.status, 0);
    const std::vector<std::string> lines = of_kind(r.trace, "resources");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("372.016 resources fds=", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("60000.000 resources fds=", 0), 0u) << lines[1];
    EXPECT_EQ(lines[0].substr(lines[0].find(' ', 9)), lines[1].substr(lines[1].find(' ', 10)));
    EXPECT_EQ(r.trace[r.trace.size() - 2], lines[1]) << "just before end";
}

TEST(TraceExtra, UnknownNamesAreRefused)
{
    Sandbox box;
    RunResult r = run_with_extras(box, "at 1 end\n", "sleep,vcd");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("halvory-sim: HALVORY_SIM_TRACE_EXTRA: ", 0), 0u) << r.err;
    EXPECT_EQ(split_lines(r.err).size(), 1u) << r.err;
}

}  // namespace
}  // namespace e2e
