// What an idle cycle costs the process: no heap allocation, and no system
// call besides the settings file's stat and the cycle's sleep. Both are
// measured on the running simulator, whose controller is the same code as on
// the Pi; instrumented builds and emulators add calls of their own, so there
// the measurements mean nothing and are skipped.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_run.h"

#ifndef HALVORY_ALLOC_COUNTER
#define HALVORY_ALLOC_COUNTER ""
#endif

namespace e2e {
namespace {

std::string skip_reason()
{
    if (sanitized_build()) return "sanitizers allocate and make system calls of their own";
    if (emulated()) return "an emulator allocates and makes system calls of its own";
    return "";
}

// An idle room; the script cycle is so long that the script never runs.
void prepare_idle(const Sandbox& box)
{
    box.script("halvory-sim.sh", quiet_script);
    box.write("halvory-sim.conf", "light_ctrl_cycle=100000\n");
}

long allocations_in_run(const std::string& end, const std::string& statements = "")
{
    Sandbox box;
    prepare_idle(box);
    const std::string counts = box.root() + "/counts";
    ::mkdir(counts.c_str(), 0755);
    Launch launch = sim_launch(box, statements + "at " + end + " end\n");
    launch.env = {std::string("LD_PRELOAD=") + HALVORY_ALLOC_COUNTER, "HALVORY_ALLOC_COUNT_DIR=" + counts};
    RunResult r = run(box, launch);
    EXPECT_EQ(r.status, 0);
    if (statements.empty()) {
        EXPECT_EQ(r.out, echo(15, 30, 100000));
    }
    EXPECT_EQ(last(r.trace), end + "000.000 end");
    std::ifstream in(counts + "/" + std::to_string(r.pid));
    long n = -1;
    in >> n;
    EXPECT_GE(n, 0) << "the allocation counter reported nothing for the simulator";
    return n;
}

// The runs differ only in their number of idle cycles (66 and 666).
TEST(Resources, IdleCyclesDoNotAllocate)
{
    if (!skip_reason().empty()) GTEST_SKIP() << skip_reason();
    if (*HALVORY_ALLOC_COUNTER == '\0') GTEST_SKIP() << "no allocation counter in this build";
    long short_run = allocations_in_run("20");
    long long_run = allocations_in_run("200");
    EXPECT_EQ(long_run, short_run) << "allocations grow with the number of idle cycles";
}

// Each touch makes the next cycle read the settings file again; the runs
// differ only in their number of reloads (1 and 20).
TEST(Resources, ReloadingTheSettingsDoesNotAllocate)
{
    if (!skip_reason().empty()) GTEST_SKIP() << skip_reason();
    if (*HALVORY_ALLOC_COUNTER == '\0') GTEST_SKIP() << "no allocation counter in this build";
    std::string touches;
    for (int second = 1; second <= 19; ++second) touches += "at " + std::to_string(second) + " settings-touch\n";
    EXPECT_EQ(allocations_in_run("20", touches), allocations_in_run("20"))
        << "allocations grow with the number of reloads";
}

// The cycle's sleep waits on the command socket too: a ppoll to the deadline.
bool is_sleep(const std::string& call)
{
    return call == "clock_nanosleep" || call == "nanosleep" || call == "clock_nanosleep_time64" || call == "ppoll" ||
           call == "ppoll_time64";
}

bool is_stat(const std::string& call)
{
    static const std::set<std::string> names = {"stat", "stat64", "newfstatat", "fstatat64", "statx"};
    return names.count(call) != 0;
}

// The system calls strace saw, by name, in order.
std::vector<std::string> system_calls(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> calls;
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("+++", 0) == 0 || line.rfind("---", 0) == 0) continue;
        auto paren = line.find('(');
        if (paren == std::string::npos) continue;
        calls.push_back(line.substr(0, paren));
    }
    return calls;
}

// Three seconds on the real clock are ten cycles; the last five complete
// ones are judged, well after the start-up and the first cycle.
TEST(Resources, IdleCycleMakesOneStatAndOneSleep)
{
    if (!skip_reason().empty()) GTEST_SKIP() << skip_reason();
    if (::access("/usr/bin/strace", X_OK) != 0) {
        GTEST_SKIP() << "strace is missing (Debian package strace)";
    }
    Sandbox box;
    prepare_idle(box);
    const std::string log = box.root() + "/strace.txt";
    Launch launch = sim_launch(box, "at 3 end\n");
    launch.with_trace = false;
    launch.env = {"HALVORY_SIM_CLOCK=real"};
    launch.wrapper = {"/usr/bin/strace", "-o", log, "--"};
    RunResult r = run(box, launch);
    if (r.status != 0 && r.err.find("ptrace") != std::string::npos) {
        GTEST_SKIP() << "strace cannot trace here: " << r.err;
    }
    ASSERT_EQ(r.status, 0) << r.err;

    std::vector<std::string> calls = system_calls(log);
    std::vector<size_t> sleeps;
    for (size_t i = 0; i < calls.size(); ++i) {
        if (is_sleep(calls[i])) sleeps.push_back(i);
    }
    ASSERT_GE(sleeps.size(), 8u) << "expected a sleep per 300 ms cycle";
    // A cycle is one stat, then its sleep; a cycle that a busy machine made
    // late catches up without a sleep, so it is its stat alone. Nothing else
    // may appear between the start of the judged stretch and the last sleep.
    std::ostringstream seen;
    bool after_stat = false;
    for (size_t i = sleeps[sleeps.size() - 6] + 1; i <= sleeps.back(); ++i) {
        seen << calls[i] << " ";
        if (is_stat(calls[i])) {
            after_stat = true;
            continue;
        }
        ASSERT_TRUE(is_sleep(calls[i])) << "calls of idle cycles: " << seen.str();
        ASSERT_TRUE(after_stat) << "a sleep without its cycle's stat: " << seen.str();
        after_stat = false;
    }
}

// The settings file is opened so that nothing can block or take it over
// (O_NONBLOCK, O_NOCTTY, O_CLOEXEC), and a file of 100 KiB costs one read of
// 64 KiB and one byte that shows more follows.
TEST(Resources, SettingsFileIsOpenedSafelyAndReadUpTo64KiB)
{
    if (!skip_reason().empty()) GTEST_SKIP() << skip_reason();
    if (::access("/usr/bin/strace", X_OK) != 0) {
        GTEST_SKIP() << "strace is missing (Debian package strace)";
    }
    Sandbox box;
    box.script("halvory-sim.sh", quiet_script);
    box.write("halvory-sim.conf", "light_ctrl_cycle=100000\n" + std::string(100 * 1024, '\n'));
    const std::string log = box.root() + "/strace.txt";
    Launch launch = sim_launch(box, "at 1 end\n");
    launch.with_trace = false;
    launch.wrapper = {"/usr/bin/strace", "-o", log, "--"};
    RunResult r = run(box, launch);
    if (r.status != 0 && r.err.find("ptrace") != std::string::npos) {
        GTEST_SKIP() << "strace cannot trace here: " << r.err;
    }
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, echo(15, 30, 100000));

    std::ifstream in(log);
    std::string line, path_fd, fd;
    std::vector<std::string> reads;
    while (std::getline(in, line)) {
        // The path is only looked at (O_PATH); the file it named then is
        // opened through that descriptor.
        if (line.find("halvory-sim.conf\"") != std::string::npos && line.rfind("open", 0) == 0) {
            for (const char* flag : {"O_PATH", "O_CLOEXEC"})
                EXPECT_NE(line.find(flag), std::string::npos) << flag << " in " << line;
            path_fd = line.substr(line.rfind("= ") + 2);
        } else if (!path_fd.empty() && line.rfind("open", 0) == 0 &&
                   line.find("\"/proc/self/fd/" + path_fd + "\"") != std::string::npos) {
            for (const char* flag : {"O_RDONLY", "O_NONBLOCK", "O_NOCTTY", "O_CLOEXEC"})
                EXPECT_NE(line.find(flag), std::string::npos) << flag << " in " << line;
            fd = line.substr(line.rfind("= ") + 2);
        } else if (!fd.empty() && line.rfind("read(" + fd + ",", 0) == 0) {
            // "read(3, "..."..., 65536) = 65536": the size asked and the size got.
            const size_t size = line.rfind(", ") + 2;
            const size_t paren = line.find(')', size);
            reads.push_back(line.substr(size, paren - size) + " " + line.substr(line.rfind("= ") + 2));
        } else if (!fd.empty() && line.rfind("close(" + fd + ")", 0) == 0) {
            break;
        }
    }
    ASSERT_FALSE(fd.empty()) << "the settings file was not opened";
    // Not one byte more than 64 KiB is read, however large the file.
    EXPECT_EQ(reads, (std::vector<std::string>{"65536 65536"}));
}

}  // namespace
}  // namespace e2e
