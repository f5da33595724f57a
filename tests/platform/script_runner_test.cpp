// The shell runner: system()'s status values and caller-side signals, and a
// child that keeps none of the caller's session, input, signals, descriptors
// or privilege; the time limit that kills the child's whole session.
#include "platform/script_runner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace {

class ScriptRunnerTest : public testing::Test {
protected:
    ScriptRunnerTest()
    {
        char name[] = "/tmp/halvory-runner-XXXXXX";
        dir = mkdtemp(name);
    }
    ~ScriptRunnerTest() override { std::filesystem::remove_all(dir); }

    std::string read(const std::string& name)
    {
        std::ifstream in(dir + "/" + name);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // "Name:\tvalue" lines of a /proc status file, by name.
    std::map<std::string, std::string> fields(const std::string& name)
    {
        std::map<std::string, std::string> result;
        std::istringstream lines(read(name));
        std::string line;
        while (std::getline(lines, line)) {
            const size_t colon = line.find(':');
            if (colon == std::string::npos)
                continue;
            const size_t value = line.find_first_not_of(" \t", colon + 1);
            result[line.substr(0, colon)] = value == std::string::npos ? "" : line.substr(value);
        }
        return result;
    }

    std::string dir;
};

// The same raw wait status as system() gives for the same command line.
TEST_F(ScriptRunnerTest, StatusIsSystemsStatus)
{
    const std::string not_executable = dir + "/plain.sh";
    std::ofstream(not_executable) << "exit 0\n";
    const std::string commands[] = {
        "exit 0", "exit 1", "exit 255", dir + "/missing.sh off", not_executable + " on",
        "kill -TERM $$", "kill -KILL $$", "sh -c 'kill -TERM $$'",
    };
    for (const std::string& command : commands) {
        const platform::ShellRun run = platform::run_shell(command.c_str());
        EXPECT_EQ(run.status, std::system(command.c_str())) << command;
        EXPECT_FALSE(run.timed_out);
    }
    EXPECT_EQ(platform::run_shell("exit 1").status, 256);
    EXPECT_EQ(platform::run_shell((dir + "/missing.sh off").c_str()).status, 127 << 8);
    EXPECT_EQ(platform::run_shell((not_executable + " on").c_str()).status, 126 << 8);
    EXPECT_EQ(platform::run_shell(nullptr).status, 1);
}

// While it waits the caller ignores SIGINT and SIGQUIT and blocks SIGCHLD, as
// system() does; afterwards its own dispositions and mask are back.
TEST_F(ScriptRunnerTest, CallerHoldsInterruptsWhileItWaitsOnly)
{
    struct sigaction handler = {};
    handler.sa_handler = [](int) {};
    sigemptyset(&handler.sa_mask);
    struct sigaction old_interrupt, old_quit;
    ASSERT_EQ(sigaction(SIGINT, &handler, &old_interrupt), 0);
    ASSERT_EQ(sigaction(SIGQUIT, &handler, &old_quit), 0);

    const std::string command = "grep -E '^Sig(Blk|Ign):' /proc/$PPID/status > " + dir + "/caller";
    EXPECT_EQ(platform::run_shell(command.c_str()).status, 0);
    const auto caller = fields("caller");
    const unsigned long long blocked = std::stoull(caller.at("SigBlk"), nullptr, 16);
    const unsigned long long ignored = std::stoull(caller.at("SigIgn"), nullptr, 16);
    EXPECT_NE(blocked & (1ULL << (SIGCHLD - 1)), 0u);
    EXPECT_NE(ignored & (1ULL << (SIGINT - 1)), 0u);
    EXPECT_NE(ignored & (1ULL << (SIGQUIT - 1)), 0u);

    struct sigaction now;
    sigaction(SIGINT, nullptr, &now);
    EXPECT_EQ(now.sa_handler, handler.sa_handler);
    sigaction(SIGQUIT, nullptr, &now);
    EXPECT_EQ(now.sa_handler, handler.sa_handler);
    sigset_t mask;
    sigprocmask(SIG_SETMASK, nullptr, &mask);
    EXPECT_FALSE(sigismember(&mask, SIGCHLD));
    sigaction(SIGINT, &old_interrupt, nullptr);
    sigaction(SIGQUIT, &old_quit, nullptr);
}

// The child: a session of its own, no terminal, /dev/null as input, default
// signals and an empty mask, no descriptor above 2, no capability and no way
// to gain one. The caller ignores SIGPIPE, blocks SIGUSR1 and holds an
// inheritable descriptor, none of which may reach the shell.
TEST_F(ScriptRunnerTest, ChildKeepsNothingOfTheCaller)
{
    struct sigaction ignore = {}, old_pipe;
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &old_pipe);
    sigset_t usr1, old_mask;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    sigprocmask(SIG_BLOCK, &usr1, &old_mask);
    // No O_CLOEXEC, as the controller's I2C bus: at 3 and at 42.
    const int inherited = open("/dev/null", O_RDONLY);
    ASSERT_GE(inherited, 3);
    ASSERT_EQ(dup2(inherited, 42), 42);

    const std::string command = "cd " + dir + " && cat /proc/self/status > status &&"
                                " cut -d' ' -f6,7 /proc/$$/stat > session &&"
                                " for fd in " + std::to_string(inherited) +
                                " 42; do [ ! -e /proc/$$/fd/$fd ] || echo $fd; done > fds &&"
                                " readlink /proc/$$/fd/0 > input &&"
                                " echo $$ > pid && read line; echo $? > read";
    EXPECT_EQ(platform::run_shell(command.c_str()).status, 0);
    close(inherited);
    close(42);
    sigaction(SIGPIPE, &old_pipe, nullptr);
    sigprocmask(SIG_SETMASK, &old_mask, nullptr);

    const auto status = fields("status");
    for (const char* field : {"CapInh", "CapPrm", "CapEff", "CapAmb", "SigBlk", "SigIgn"})
        EXPECT_EQ(status.at(field), "0000000000000000") << field;
    EXPECT_EQ(status.at("NoNewPrivs"), "1");
    // The shell leads its session (session id = its pid) and has no terminal.
    EXPECT_EQ(read("session"), read("pid").substr(0, read("pid").size() - 1) + " 0\n");
    EXPECT_EQ(read("fds"), "");  // the inherited descriptors that the shell still has
    EXPECT_EQ(read("input"), "/dev/null\n");
    EXPECT_EQ(read("read"), "1\n");  // end of input at once
}

// A script with `trap "kill 0" EXIT` signals its own process group, which is
// no longer the caller's.
TEST_F(ScriptRunnerTest, KillZeroStaysInTheScriptsSession)
{
    EXPECT_EQ(platform::run_shell("trap 'kill 0' EXIT; true").status, SIGTERM);
}

// After the limit the whole session is killed, also what the shell started in
// the background, and what runs in a process group of its own within the
// session, as `timeout` puts its command; a command that ends in time is not
// touched. Both processes have to start within the limit: where a busy
// machine made them slower than that, the same run is made again with a
// longer limit.
TEST_F(ScriptRunnerTest, TimeLimitKillsTheWholeSession)
{
    const std::string command = "cd " + dir + " && { sh -c 'echo $$ > background; exec sleep 60' & }"
                                " && { timeout 60 sh -c 'echo $$ > grouped; exec sleep 60' & }"
                                " && while [ ! -s background ] || [ ! -s grouped ]; do sleep 0.01; done;"
                                " exec sleep 60";
    bool started = false;
    for (int limit_ms = 1000; !started && limit_ms <= 16000; limit_ms *= 2) {
        std::filesystem::remove(dir + "/background");
        std::filesystem::remove(dir + "/grouped");
        const platform::ShellRun run = platform::run_shell(command.c_str(), limit_ms);
        EXPECT_TRUE(run.timed_out);
        EXPECT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == SIGKILL) << run.status;
        started = !read("background").empty() && !read("grouped").empty();
    }

    // Each is gone, or a zombie waiting for its new parent.
    for (const char* name : {"background", "grouped"}) {
        const std::string pid = read(name);
        ASSERT_FALSE(pid.empty()) << "the " << name << " process did not start within 16 s";
        std::string state;
        for (int tries = 0; tries < 500; ++tries) {
            std::ifstream stat("/proc/" + pid.substr(0, pid.size() - 1) + "/stat");
            std::string field;
            state = "gone";
            for (int i = 0; i < 3 && stat >> field; ++i)
                state = field;
            if (state == "gone" || state == "Z")
                break;
            usleep(10000);
        }
        EXPECT_TRUE(state == "gone" || state == "Z") << name << ": " << state;
        if (state != "gone" && state != "Z")
            kill(std::stoi(pid), SIGKILL);
    }

    const platform::ShellRun quick = platform::run_shell("exit 3", 60000);
    EXPECT_FALSE(quick.timed_out);
    EXPECT_EQ(quick.status, 3 << 8);
}

}  // namespace
