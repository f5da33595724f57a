// The shell runner: system()'s status values and caller-side signals, and a
// child that keeps none of the caller's session, input, signals, descriptors
// or privilege; the time limit that kills the child's whole session.
#include "platform/script_runner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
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
            if (colon == std::string::npos) continue;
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
        "exit 0",
        "exit 1",
        "exit 255",
        dir + "/missing.sh off",
        not_executable + " on",
        "kill -TERM $$",
        "kill -KILL $$",
        "sh -c 'kill -TERM $$'",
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

    const std::string command = "cd " + dir +
                                " && cat /proc/self/status > status &&"
                                " cut -d' ' -f6,7 /proc/$$/stat > session &&"
                                " for fd in " +
                                std::to_string(inherited) +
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
    const std::string command = "cd " + dir +
                                " && { sh -c 'echo $$ > background; exec sleep 60' & }"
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
            for (int i = 0; i < 3 && stat >> field; ++i) state = field;
            if (state == "gone" || state == "Z") break;
            usleep(10000);
        }
        EXPECT_TRUE(state == "gone" || state == "Z") << name << ": " << state;
        if (state != "gone" && state != "Z") kill(std::stoi(pid), SIGKILL);
    }

    const platform::ShellRun quick = platform::run_shell("exit 3", 60000);
    EXPECT_FALSE(quick.timed_out);
    EXPECT_EQ(quick.status, 3 << 8);
}

// The caller's descriptors, by number.
std::set<std::string> open_descriptors()
{
    std::set<std::string> numbers;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        numbers.insert(entry.path().filename().string());
    return numbers;
}

// The caller keeps no descriptor of a run: not the process descriptor it
// waits on, nor those of the /proc walk that a time limit starts.
TEST_F(ScriptRunnerTest, RunLeavesNoDescriptorOpen)
{
    const struct {
        const char* command;
        int limit_ms;
        bool timed_out;
    } cases[] = {{"exit 0", 60000, false}, {"exec sleep 60", 100, true}};
    for (const auto& c : cases) {
        const std::set<std::string> before = open_descriptors();
        EXPECT_EQ(platform::run_shell(c.command, c.limit_ms).timed_out, c.timed_out) << c.command;
        EXPECT_EQ(open_descriptors(), before) << c.command;
    }
}

// Makes close_range fail with ENOSYS in this process and its children, as a
// kernel before 5.9 has it. False where seccomp cannot be used (qemu-user).
bool refuse_close_range()
{
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_close_range, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// What a process of its own (which may change its descriptors, limits and
// system calls freely) sees of a run: it ends with one of these.
enum ChildEnd { child_ran = 0, child_no_seccomp = 10, child_close_range_works, child_run_failed };

// With close_range and without it (a kernel before 5.9, where every
// descriptor below the open-file limit is closed one by one): the script
// writes to the caller's standard output and error, and has none of the
// caller's other descriptors, at 42 and at the limit's last number.
TEST_F(ScriptRunnerTest, ScriptKeepsStandardStreamsOnly)
{
    constexpr int descriptor_limit = 64;
    for (const bool without_close_range : {false, true}) {
        const std::string command = "echo out; echo err >&2; cd " + dir +
                                    " && for fd in 42 63; do [ ! -e /proc/$$/fd/$fd ] || echo $fd; done > fds";
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const rlimit limit = {descriptor_limit, descriptor_limit};
            const int out = open((dir + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = open((dir + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (setrlimit(RLIMIT_NOFILE, &limit) != 0 || dup2(out, 1) != 1 || dup2(err, 2) != 2 ||
                dup2(out, 42) != 42 || dup2(out, descriptor_limit - 1) != descriptor_limit - 1)
                _exit(child_run_failed);
            if (without_close_range) {
                if (!refuse_close_range()) _exit(child_no_seccomp);
                if (syscall(SYS_close_range, 1000, 1000, 0) == 0 || errno != ENOSYS) _exit(child_close_range_works);
            }
            _exit(platform::run_shell(command.c_str()).status == 0 ? child_ran : child_run_failed);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        if (WEXITSTATUS(status) == child_no_seccomp) GTEST_SKIP() << "no seccomp filter here to take close_range away";
        ASSERT_EQ(WEXITSTATUS(status), child_ran) << "without close_range: " << without_close_range;
        EXPECT_EQ(read("out"), "out\n") << without_close_range;
        EXPECT_EQ(read("err"), "err\n") << without_close_range;
        EXPECT_EQ(read("fds"), "") << without_close_range;
    }
}

}  // namespace
