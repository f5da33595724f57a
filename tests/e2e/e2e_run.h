// Runs halvory and halvory-sim as a user would: in a fresh temporary folder,
// by a chosen program path, with a chosen environment, and collects what the
// run left behind: standard output, standard error, the exit status and the
// simulated board's trace.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace e2e {

// The programs under test and the source tree, as the build placed them.
// simulator_path() is "" when the build has no simulator.
const char* controller_path();
const char* simulator_path();
const char* source_dir();

// A file's whole text; "" when it cannot be read.
std::string read_whole(const std::string& path);

struct RunResult {
    std::string out;
    std::string err;
    int pid = -1;     // the process id the program ran under
    int status = -1;  // the exit status; 128 + N when killed by signal N
    bool timed_out = false;
    std::chrono::steady_clock::duration took{};  // from the start to the exit, as a user waits
    std::vector<std::string> trace;              // the trace file's lines, without "\n"
};

// A temporary folder that every run of one test uses as its working
// directory, removed with everything in it when the test ends. What a run
// reads or leaves next to the program (settings file, light script) lives
// here; the run's captured streams, scenario and trace live beside it.
class Sandbox {
public:
    Sandbox();
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    const std::string& dir() const { return work_; }
    const std::string& root() const { return root_; }
    std::string path(const std::string& name) const { return work_ + "/" + name; }

    void write(const std::string& name, const std::string& text) const;
    // An executable shell script with this body after its "#!/bin/sh" line.
    void script(const std::string& name, const std::string& body) const;
    // A symbolic link name -> target; by default to halvory-sim.
    void link(const std::string& name, const std::string& target = simulator_path()) const;
    void make_dir(const std::string& name) const;
    bool exists(const std::string& name) const;
    std::string read(const std::string& name) const;

private:
    std::string root_;
    std::string work_;
};

struct Launch {
    std::string program;            // the file executed
    std::string argv0;              // argv[0], the program path it sees
    std::vector<std::string> args;  // argv[1] and on
    bool with_scenario = true;      // HALVORY_SIM_SCENARIO names `scenario`
    std::string scenario;
    bool with_trace = true;            // HALVORY_SIM_TRACE names a trace file
    std::vector<std::string> env;      // further "NAME=VALUE" entries
    std::vector<std::string> wrapper;  // a command that runs the program (strace)
    // Standard input is a pipe that stays open and silent while the program
    // runs, as a terminal or a pipeline would be; otherwise /dev/null.
    bool stdin_open_pipe = false;
    // Standard output goes to this file (a FIFO, say) instead of the one that
    // RunResult::out is read from.
    std::string stdout_path;
    // Or standard output is this descriptor of the test's (a terminal's
    // side), so that the test sees the very open file the program wrote to.
    int stdout_fd = -1;
    // Past it the program is ended with everything it started (its process
    // group, the light scripts' sessions and their children).
    int timeout_seconds = 120;
    // The largest file that the program or anything it starts may write: a
    // trace beyond it ends the run (SIGXFSZ) instead of filling the disk.
    unsigned long file_size_limit = 1UL << 30;
    // Called with the program's process id once it runs, before the run is
    // waited for: a test that acts on the running program (a signal) does
    // it here.
    std::function<void(int pid)> while_running;
};

// A light script that does nothing and succeeds.
constexpr char quiet_script[] = "exit 0\n";

// Runs one launch in the sandbox, with a small clean environment: PATH,
// LC_ALL=C, HOME and the simulator's variables, plus launch.env.
RunResult run(const Sandbox& box, const Launch& launch);

// halvory-sim started as ./NAME through a link NAME in the sandbox (so that
// its settings file and light script are ./NAME.conf and ./NAME.sh there).
Launch sim_launch(const Sandbox& box, const std::string& scenario, const std::vector<std::string>& args = {},
                  const std::string& name = "halvory-sim");
RunResult run_sim(const Sandbox& box, const std::string& scenario, const std::vector<std::string>& args = {});

// halvory (the Pi executable) started by its own path.
RunResult run_controller(const Sandbox& box, const std::vector<std::string>& args);

// ---- Reading what a run left -------------------------------------------------

std::vector<std::string> split_lines(const std::string& text);
// Trace lines of one kind (the word after the time), e.g. "script".
std::vector<std::string> of_kind(const std::vector<std::string>& trace, const std::string& kind);
// Trace lines whose kind is one of these.
std::vector<std::string> of_kinds(const std::vector<std::string>& trace, const std::vector<std::string>& kinds);
// The trace without its `scenario` lines.
std::vector<std::string> without_scenario(const std::vector<std::string>& trace);
// The time of a trace line in milliseconds.
double time_of(const std::string& line);
// Trace lines with times in [from, to).
std::vector<std::string> between(const std::vector<std::string>& trace, double from, double to);

// `expected` occurs in `actual` in this order, not necessarily adjacent.
testing::AssertionResult in_order(const std::vector<std::string>& actual, const std::vector<std::string>& expected);
// The first and last line, or "" when there is none.
std::string first(const std::vector<std::string>& lines);
std::string last(const std::vector<std::string>& lines);
// How often a line occurs.
int count(const std::vector<std::string>& lines, const std::string& line);

// A `settings` statement that writes `text` to the settings file at time `at`.
std::string settings_statement(const std::string& at, const std::string& text);

// The settings echo for these values, as the controller prints it.
std::string echo(int lux, int off_seconds, int cycle_seconds);

// Names of parameterised cases: the parameter's `name` field, or its index.
struct ByName {
    template <class Param>
    std::string operator()(const testing::TestParamInfo<Param>& case_info) const
    {
        return case_info.param.name;
    }
};
struct ByIndex {
    template <class Param>
    std::string operator()(const testing::TestParamInfo<Param>& case_info) const
    {
        return "case" + std::to_string(case_info.index);
    }
};

// Reasons to skip the measurements that mean nothing under instrumentation.
bool sanitized_build();
bool emulated();

}  // namespace e2e
