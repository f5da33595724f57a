#include "e2e_run.h"

#include <fcntl.h>
#include <ftw.h>
#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace e2e {

#ifndef HALVORY_EXE
#define HALVORY_EXE ""
#endif
#ifndef HALVORY_SIM_EXE
#define HALVORY_SIM_EXE ""
#endif
#ifndef HALVORY_SOURCE_DIR
#define HALVORY_SOURCE_DIR "."
#endif

const char* controller_path()
{
    return HALVORY_EXE;
}
const char* simulator_path()
{
    return HALVORY_SIM_EXE;
}
const char* source_dir()
{
    return HALVORY_SOURCE_DIR;
}

std::string read_whole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

namespace {

void write_whole(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) ADD_FAILURE() << "cannot write " << path;
}

int remove_entry(const char* path, const struct stat*, int, FTW*)
{
    ::remove(path);
    return 0;
}

// The parent process id of a process, from /proc; 0 when it is gone.
pid_t parent_of(pid_t pid)
{
    const std::string stat = read_whole("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    char state = 0;
    long parent = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %ld", &state, &parent) != 2) return 0;
    return static_cast<pid_t>(parent);
}

// Gone, or only a zombie left for whoever adopted it to reap.
bool ended(pid_t pid)
{
    if (::kill(pid, 0) != 0) return errno == ESRCH;
    const std::string stat = read_whole("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    return close == std::string::npos || stat.compare(close, 3, ") Z") == 0;
}

// The program and every process below it, each stopped as it is found so that
// none can fork or be reaped while the tree is gathered: a light script leads
// a session of its own, which the program's process group does not hold.
std::vector<pid_t> stop_tree(pid_t program)
{
    std::vector<pid_t> tree = {program};
    ::kill(program, SIGSTOP);
    for (bool grew = true; grew;) {
        grew = false;
        DIR* processes = ::opendir("/proc");
        if (processes == nullptr) break;
        while (const dirent* entry = ::readdir(processes)) {
            const pid_t pid = static_cast<pid_t>(std::strtol(entry->d_name, nullptr, 10));
            if (pid <= 0 || std::find(tree.begin(), tree.end(), pid) != tree.end()) continue;
            if (std::find(tree.begin(), tree.end(), parent_of(pid)) == tree.end()) continue;
            ::kill(pid, SIGSTOP);
            tree.push_back(pid);
            grew = true;
        }
        ::closedir(processes);
    }
    return tree;
}

// Ends the program with its process group and everything it started, and
// returns once all of them are gone (the program itself still to be reaped).
void end_tree(pid_t program)
{
    const std::vector<pid_t> tree = stop_tree(program);
    ::kill(-program, SIGKILL);
    for (pid_t pid : tree) ::kill(pid, SIGKILL);
    for (pid_t pid : tree) {
        if (pid == program) continue;
        while (!ended(pid)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Waits for the child, ending it with all it started once the time is up.
int wait_for(pid_t pid, int timeout_seconds, bool& timed_out)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
    int status = 0;
    for (;;) {
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (done < 0 && errno != EINTR) return -1;
        if (std::chrono::steady_clock::now() > deadline) {
            timed_out = true;
            end_tree(pid);
            ::waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

std::vector<char*> c_strings(std::vector<std::string>& words)
{
    std::vector<char*> pointers;
    for (auto& word : words) pointers.push_back(&word[0]);
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

// ---- Sandbox -----------------------------------------------------------------

Sandbox::Sandbox()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/halvory-e2e-XXXXXX";
    if (::mkdtemp(&pattern[0]) == nullptr) {
        ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
    }
    root_ = pattern;
    work_ = root_ + "/w";
    ::mkdir(work_.c_str(), 0755);
}

Sandbox::~Sandbox()
{
    ::nftw(root_.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

void Sandbox::write(const std::string& name, const std::string& text) const
{
    write_whole(path(name), text);
}

void Sandbox::script(const std::string& name, const std::string& body) const
{
    write(name, "#!/bin/sh\n" + body);
    ::chmod(path(name).c_str(), 0755);
}

void Sandbox::link(const std::string& name, const std::string& target) const
{
    ::unlink(path(name).c_str());
    if (::symlink(target.c_str(), path(name).c_str()) != 0) {
        ADD_FAILURE() << "symlink " << name << ": " << std::strerror(errno);
    }
}

void Sandbox::make_dir(const std::string& name) const
{
    ::mkdir(path(name).c_str(), 0755);
}

bool Sandbox::exists(const std::string& name) const
{
    struct stat info;
    return ::lstat(path(name).c_str(), &info) == 0;
}

std::string Sandbox::read(const std::string& name) const
{
    return read_whole(path(name));
}

// ---- Running -----------------------------------------------------------------

RunResult run(const Sandbox& box, const Launch& launch)
{
    const std::string out_path = box.root() + "/stdout";
    const std::string err_path = box.root() + "/stderr";
    const std::string trace_path = box.root() + "/trace";
    const std::string scenario_path = box.root() + "/scenario.scn";
    ::unlink(trace_path.c_str());
    if (launch.with_scenario) write_whole(scenario_path, launch.scenario);

    std::vector<std::string> env = {"PATH=/usr/local/bin:/usr/bin:/bin", "LC_ALL=C", "HOME=" + box.root()};
    // A sanitized build's programs keep the options the test runs under, and
    // an emulated build's run on the processor model and libraries it names.
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "QEMU_CPU", "QEMU_LD_PREFIX"}) {
        if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
    }
    if (launch.with_scenario) env.push_back("HALVORY_SIM_SCENARIO=" + scenario_path);
    if (launch.with_trace) env.push_back("HALVORY_SIM_TRACE=" + trace_path);
    for (const auto& entry : launch.env) {
        const std::string name = entry.substr(0, entry.find('=') + 1);
        for (auto it = env.begin(); it != env.end();) {
            it = it->compare(0, name.size(), name) == 0 ? env.erase(it) : it + 1;
        }
        env.push_back(entry);
    }

    std::vector<std::string> argv = launch.wrapper;
    std::string program = launch.program;
    if (!launch.wrapper.empty()) {
        program = launch.wrapper[0];
        argv.push_back(launch.program);
    } else {
        argv.push_back(launch.argv0);
    }
    for (const auto& arg : launch.args) argv.push_back(arg);

    std::vector<char*> argv_c = c_strings(argv);
    std::vector<char*> env_c = c_strings(env);
    int input_pipe[2] = {-1, -1};
    if (launch.stdin_open_pipe && ::pipe2(input_pipe, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
    }
    std::fflush(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t test_pid = ::getpid();
    pid_t pid = ::fork();
    if (pid == 0) {
        // The program dies with the test, so that a test ended from outside
        // (by ctest's timeout, or by a harness) leaves nothing running.
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != test_pid) ::_exit(126);
        // A process group of its own, as a shell gives each job: a signal to
        // the program's group (a light script's `kill 0`) cannot reach the tests.
        ::setpgid(0, 0);
        // Every file it writes, the trace among them, stays within the bound.
        const rlimit file_size = {launch.file_size_limit, launch.file_size_limit};
        if (::setrlimit(RLIMIT_FSIZE, &file_size) != 0) ::_exit(126);
        if (::chdir(box.dir().c_str()) != 0) ::_exit(126);
        int in = launch.stdin_open_pipe ? ::dup(input_pipe[0]) : ::open("/dev/null", O_RDONLY);
        const std::string& out_file = launch.stdout_path.empty() ? out_path : launch.stdout_path;
        int out = launch.stdout_fd >= 0 ? ::dup(launch.stdout_fd)
                                        : ::open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0) ::_exit(126);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::close(in);
        ::close(out);
        ::close(err);
        ::execve(program.c_str(), argv_c.data(), env_c.data());
        ::_exit(127);
    }
    RunResult result;
    if (pid < 0) {
        ADD_FAILURE() << "fork: " << std::strerror(errno);
        return result;
    }
    result.pid = pid;
    if (launch.while_running) launch.while_running(pid);
    result.status = wait_for(pid, launch.timeout_seconds, result.timed_out);
    if (launch.stdin_open_pipe) {
        ::close(input_pipe[0]);
        ::close(input_pipe[1]);
    }
    result.took = std::chrono::steady_clock::now() - start;
    result.out = read_whole(out_path);
    result.err = read_whole(err_path);
    result.trace = split_lines(read_whole(trace_path));
    EXPECT_FALSE(result.timed_out) << argv[0] << " ran longer than " << launch.timeout_seconds << " s and was killed";
    return result;
}

Launch sim_launch(const Sandbox& box, const std::string& scenario, const std::vector<std::string>& args,
                  const std::string& name)
{
    box.link(name);
    Launch launch;
    launch.program = box.path(name);
    launch.argv0 = "./" + name;
    launch.args = args;
    launch.scenario = scenario;
    return launch;
}

RunResult run_sim(const Sandbox& box, const std::string& scenario, const std::vector<std::string>& args)
{
    return run(box, sim_launch(box, scenario, args));
}

RunResult run_controller(const Sandbox& box, const std::vector<std::string>& args)
{
    Launch launch;
    launch.program = controller_path();
    launch.argv0 = controller_path();
    launch.args = args;
    launch.with_scenario = false;
    launch.with_trace = false;
    launch.timeout_seconds = 20;
    return run(box, launch);
}

// ---- Reading what a run left -------------------------------------------------

std::vector<std::string> split_lines(const std::string& text)
{
    std::vector<std::string> result;
    std::string::size_type start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        result.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return result;
}

namespace {

std::string kind_of(const std::string& line)
{
    auto first = line.find(' ');
    if (first == std::string::npos) return "";
    auto second = line.find(' ', first + 1);
    return line.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
}

}  // namespace

std::vector<std::string> of_kind(const std::vector<std::string>& trace, const std::string& kind)
{
    return of_kinds(trace, {kind});
}

std::vector<std::string> of_kinds(const std::vector<std::string>& trace, const std::vector<std::string>& kinds)
{
    std::vector<std::string> result;
    for (const auto& line : trace) {
        for (const auto& kind : kinds) {
            if (kind_of(line) == kind) {
                result.push_back(line);
                break;
            }
        }
    }
    return result;
}

std::vector<std::string> without_scenario(const std::vector<std::string>& trace)
{
    std::vector<std::string> result;
    for (const auto& line : trace) {
        if (kind_of(line) != "scenario") result.push_back(line);
    }
    return result;
}

double time_of(const std::string& line)
{
    return std::strtod(line.c_str(), nullptr);
}

std::vector<std::string> between(const std::vector<std::string>& trace, double from, double to)
{
    std::vector<std::string> result;
    for (const auto& line : trace) {
        double t = time_of(line);
        if (t >= from && t < to) result.push_back(line);
    }
    return result;
}

testing::AssertionResult in_order(const std::vector<std::string>& actual, const std::vector<std::string>& expected)
{
    size_t next = 0;
    for (const auto& line : actual) {
        if (next < expected.size() && line == expected[next]) ++next;
    }
    if (next == expected.size()) return testing::AssertionSuccess();
    auto failure = testing::AssertionFailure();
    failure << "missing, in order: \"" << expected[next] << "\"";
    if (next > 0) failure << " after \"" << expected[next - 1] << "\"";
    failure << "\nactual lines:";
    size_t shown = 0;
    for (const auto& line : actual) {
        if (++shown > 200) {
            failure << "\n  ... (" << actual.size() << " lines)";
            break;
        }
        failure << "\n  " << line;
    }
    return failure;
}

std::string first(const std::vector<std::string>& lines)
{
    return lines.empty() ? "" : lines.front();
}

std::string last(const std::vector<std::string>& lines)
{
    return lines.empty() ? "" : lines.back();
}

int count(const std::vector<std::string>& lines, const std::string& line)
{
    int n = 0;
    for (const auto& each : lines) n += each == line;
    return n;
}

std::string settings_statement(const std::string& at, const std::string& text)
{
    std::string quoted;
    for (char c : text) {
        switch (c) {
        case '\n': quoted += "\\n"; break;
        case '\r': quoted += "\\r"; break;
        case '\t': quoted += "\\t"; break;
        case '\\': quoted += "\\\\"; break;
        case '"': quoted += "\\\""; break;
        default: quoted += c;
        }
    }
    return "at " + at + " settings \"" + quoted + "\"\n";
}

std::string echo(int lux, int off_seconds, int cycle_seconds)
{
    return "lux_threshold    = " + std::to_string(lux) + " lux\n" +
           "delay_light_off  = " + std::to_string(off_seconds) + " sec\n" +
           "light_ctrl_cycle = " + std::to_string(cycle_seconds) + " sec\n";
}

bool sanitized_build()
{
#if defined(HALVORY_SANITIZE) || defined(__SANITIZE_ADDRESS__)
    return true;
#else
    return false;
#endif
}

bool emulated()
{
    if (std::getenv("HALVORY_EMULATED")) return true;
    // qemu-user passes the host's /proc/cpuinfo through: an x86 host shows
    // "vendor_id" lines where an ARM program expects "CPU implementer".
    std::string cpuinfo = read_whole("/proc/cpuinfo");
#if defined(__x86_64__) || defined(__i386__)
    return cpuinfo.find("vendor_id") == std::string::npos && cpuinfo.find("CPU implementer") != std::string::npos;
#else
    return cpuinfo.find("vendor_id") != std::string::npos;
#endif
}

}  // namespace e2e
