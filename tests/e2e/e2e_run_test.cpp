// The runner of the end-to-end tests: a program that outlives its timeout, or
// its test, is ended with everything it started, and no run writes a file
// without bound (a broken build once wrote a trace of 70 GB after its test).
#include <dirent.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "e2e_run.h"

namespace e2e {
namespace {

// Gone, or only a zombie left for whoever adopted it to reap.
bool ended(int pid)
{
    const std::string stat = read_whole("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    return close == std::string::npos || stat.compare(close, 3, ") Z") == 0;
}

// The live processes (zombies aside) whose command line names the sandbox.
std::vector<int> running_in(const Sandbox& box)
{
    std::vector<int> found;
    DIR* processes = ::opendir("/proc");
    if (processes == nullptr) return found;
    while (const dirent* entry = ::readdir(processes)) {
        const int pid = std::atoi(entry->d_name);
        if (pid <= 0) continue;
        if (ended(pid)) continue;
        if (read_whole("/proc/" + std::to_string(pid) + "/cmdline").find(box.root()) != std::string::npos)
            found.push_back(pid);
    }
    ::closedir(processes);
    return found;
}

// Whatever a broken runner left is ended here, so that the test leaves nothing.
void end_leftovers(const Sandbox& box)
{
    for (int pid : running_in(box)) ::kill(pid, SIGKILL);
}

// A program that starts a child in its own process group and one in a session
// of its own (as the controller starts a light script), says so (its pid, in
// a file that appears whole), and sleeps.
Launch outliving_program(const Sandbox& box)
{
    box.link("nap", "/bin/sleep");
    const std::string nap = box.path("nap");
    box.script("outlives", nap + " 1000 &\nsetsid " + nap + " 1000 &\necho $$ > starting\nmv starting started\nexec " +
                               nap + " 1000\n");
    Launch launch;
    launch.program = box.path("outlives");
    launch.argv0 = launch.program;
    launch.with_scenario = false;
    launch.with_trace = false;
    return launch;
}

TEST(E2eRunner, AProgramPastItsTimeoutEndsWithItsChildren)
{
    Sandbox box;
    Launch launch = outliving_program(box);
    launch.timeout_seconds = 3;
    testing::TestPartResultArray failures;
    RunResult r;
    {
        testing::ScopedFakeTestPartResultReporter catcher(
            testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
        r = run(box, launch);
    }
    ASSERT_EQ(failures.size(), 1);
    EXPECT_NE(std::string(failures.GetTestPartResult(0).message()).find("and was killed"), std::string::npos);
    EXPECT_TRUE(r.timed_out);
    EXPECT_EQ(r.status, 128 + SIGKILL);
    EXPECT_TRUE(box.exists("started")) << "the program had not started its children in its 3 s";
    EXPECT_EQ(running_in(box), std::vector<int>{});
    end_leftovers(box);
}

// The test's process killed while its program runs: the program goes with it.
TEST(E2eRunner, AProgramEndsWithItsTest)
{
    Sandbox box;
    const Launch launch = outliving_program(box);
    std::fflush(nullptr);
    const pid_t test = ::fork();
    ASSERT_GE(test, 0);
    if (test == 0) {
        run(box, launch);
        ::_exit(0);
    }
    while (!box.exists("started") && ::waitpid(test, nullptr, WNOHANG) == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const int program = std::atoi(box.read("started").c_str());
    ::kill(test, SIGKILL);
    ::waitpid(test, nullptr, 0);
    ASSERT_GT(program, 0);
    // The kernel sent the program SIGKILL as the test's process ended; it is
    // gone as soon as the signal is taken, whatever the load.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!ended(program) && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(ended(program)) << read_whole("/proc/" + std::to_string(program) + "/stat");
    end_leftovers(box);
}

TEST(E2eRunner, NoFileGrowsPastTheBound)
{
    Sandbox box;
    box.script("fills", "head -c 3000000 /dev/zero > big\necho $? > status\n");
    Launch launch;
    launch.program = box.path("fills");
    launch.argv0 = launch.program;
    launch.with_scenario = false;
    launch.file_size_limit = 1 << 20;
    RunResult r = run(box, launch);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(box.read("status"), std::to_string(128 + SIGXFSZ) + "\n");
    struct stat info;
    ASSERT_EQ(::stat(box.path("big").c_str(), &info), 0);
    EXPECT_EQ(info.st_size, 1 << 20);
}

}  // namespace
}  // namespace e2e
