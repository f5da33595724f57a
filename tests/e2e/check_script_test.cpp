// The light-script check on the simulated board: a script that is missing,
// not executable, without its interpreter, failing, slow or hanging, and one
// that is fine; each run through the controller's runner, at most 5 s.
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "check_run.h"

namespace e2e {
namespace {

enum class Script { file, missing, not_executable, folder };

struct ScriptCase {
    const char* name;
    std::string body;  // the whole file, "#!" line included
    Script kind;
    std::string takes;  // the scenario's `script takes`
    std::string line;   // the report line, whole
    std::string todo;   // part of what to do; "" when ok
    bool runs;          // the script ran once
};

void PrintTo(const ScriptCase& c, std::ostream* os)
{
    *os << c.name;
}

void put_script(const Sandbox& box, const ScriptCase& c)
{
    box.write("halvory.conf", "lux_threshold=20\n");
    switch (c.kind) {
    case Script::file:
        box.write("halvory.sh", c.body);
        ::chmod(box.path("halvory.sh").c_str(), 0755);
        break;
    case Script::not_executable: box.write("halvory.sh", c.body); break;
    case Script::folder: box.make_dir("halvory.sh"); break;
    case Script::missing: break;
    }
}

std::string scenario_with(const std::string& takes)
{
    return std::string(i2c_pins) + "script takes " + takes + "\nat 1 motion on\nat 1.1 motion off\n";
}

constexpr char outside[] = " (outside the service's sandbox and environment)";

class CheckScript : public testing::TestWithParam<ScriptCase> {};

TEST_P(CheckScript, ReportLineAndWhatToDo)
{
    const ScriptCase& c = GetParam();
    Sandbox box;
    put_script(box, c);
    RunResult r = run_check(box, scenario_with(c.takes));
    EXPECT_EQ(check_line(r, "script"), c.line) << r.out;
    if (c.todo.empty())
        EXPECT_EQ(todo_of(r, "script"), "");
    else
        EXPECT_NE(todo_of(r, "script").find(c.todo), std::string::npos) << todo_of(r, "script");
    EXPECT_EQ(of_kind(r.trace, "script").size(), c.runs ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, CheckScript,
    testing::Values(
        ScriptCase{"quick", "#!/bin/sh\nexit 0\n", Script::file, "0",
                   std::string("ok    script      ./halvory.sh off: exit 0 in 0 ms") + outside, "", true},
        ScriptCase{"no_interpreter_line", "exit 0\n", Script::file, "0",
                   std::string("ok    script      ./halvory.sh off: exit 0 in 0 ms") + outside, "", true},
        ScriptCase{"slow", "#!/bin/sh\nexit 0\n", Script::file, "0.5",
                   std::string("warn  script      ./halvory.sh off: exit 0 in 500 ms") + outside,
                   "each run holds the control loop (its period is 300 ms): bound slow commands with timeout", true},
        ScriptCase{"failing", "#!/bin/sh\nexit 1\n", Script::file, "0",
                   std::string("FAIL  script      ./halvory.sh off: exit 1 after 0 ms") + outside,
                   "every such run prints system(\"./halvory.sh off\") = 256", true},
        ScriptCase{"missing", "", Script::missing, "0", "FAIL  script      ./halvory.sh: No such file or directory",
                   "every run prints system(\"./halvory.sh on\") = 32512: put a script there", false},
        ScriptCase{"not_executable", "#!/bin/sh\nexit 0\n", Script::not_executable, "0",
                   "FAIL  script      ./halvory.sh is not executable",
                   "every run prints system(\"./halvory.sh on\") = 32256: sudo chmod 755 ./halvory.sh", false},
        ScriptCase{"folder", "", Script::folder, "0", "FAIL  script      ./halvory.sh is not a regular file",
                   "chmod 755", false},
        ScriptCase{"interpreter_missing", "#!/usr/bin/no-such-shell -e\nexit 0\n", Script::file, "0",
                   "FAIL  script      ./halvory.sh: its interpreter /usr/bin/no-such-shell: No such file or directory",
                   "install /usr/bin/no-such-shell", false}),
    ByName());

// No such process, or only its zombie, waiting for whoever adopted it.
bool gone(int pid)
{
    if (::kill(pid, 0) != 0) return errno == ESRCH;
    const std::string stat = read_whole("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    return close != std::string::npos && stat.compare(close, 3, ") Z") == 0;
}

// A script that hangs is killed after 5 s, with what it started in the background.
TEST(CheckScriptLimit, AHangingScriptsSessionIsKilledAfterFiveSeconds)
{
    Sandbox box;
    box.write("halvory.conf", "lux_threshold=20\n");
    box.script("halvory.sh", "sleep 60 &\necho $! > background.pid\nsleep 60\n");
    RunResult r = run_check(box, scenario_with("real"));
    EXPECT_EQ(check_line(r, "script"),
              std::string("FAIL  script      ./halvory.sh off: still running after 5 s, its session killed") + outside);
    EXPECT_NE(todo_of(r, "script").find("timeout"), std::string::npos);
    const std::chrono::duration<double> took = r.took;
    EXPECT_GE(took.count(), 5.0);
    const int background = std::atoi(box.read("background.pid").c_str());
    ASSERT_GT(background, 0);
    // A killed process takes a moment to die and be reaped by whoever adopted it.
    bool dead = gone(background);
    for (int i = 0; i < 200 && !dead; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        dead = gone(background);
    }
    EXPECT_TRUE(dead) << "the background sleep outlived the kill";
    if (!dead) ::kill(background, SIGKILL);
}

// A program path of exactly `length` characters, "./ddd…/ddd…/halvory", its
// folders made in the sandbox, its settings file and script beside it.
std::string program_of_length(const Sandbox& box, size_t length)
{
    const std::string name = "/halvory";
    std::string path = ".";
    while (path.size() + name.size() < length) {
        const size_t left = length - path.size() - name.size();
        path += "/" + std::string(left > 201 ? 200 : left - 1, 'd');
        box.make_dir(path);
    }
    path += name;
    box.write(path + ".conf", "lux_threshold=20\n");
    box.script(path + ".sh", quiet_script);
    return path;
}

// The controller's command line holds a script path of 1011 characters
// before ".sh" at most: the check runs the script of such a program, and
// refuses one longer, as the controller would fail to run it.
TEST(CheckScriptLimit, AProgramPathTooLongForTheScriptsCommandLine)
{
    for (const size_t length : {1011, 1012}) {
        SCOPED_TRACE(length);
        Sandbox box;
        const std::string program = program_of_length(box, length);
        ASSERT_EQ(program.size(), length);
        Launch launch;
        launch.program = check_simulator_path();
        launch.argv0 = "halvory-check-sim";
        launch.args = {"-w", "2", program};
        launch.scenario = scenario_with("0");
        RunResult r = run(box, launch);
        if (length == 1011) {
            EXPECT_EQ(check_line(r, "script").rfind("ok    script      " + program + ".sh off: exit 0", 0), 0u)
                << r.out;
            EXPECT_EQ(of_kind(r.trace, "script").size(), 1u);
        } else {
            EXPECT_EQ(check_line(r, "script"),
                      "FAIL  script      the program path is too long for the script's command line");
            EXPECT_EQ(todo_of(r, "script"), "start the controller from a path of at most 1011 characters");
            EXPECT_TRUE(of_kind(r.trace, "script").empty());
        }
    }
}

TEST(CheckScriptController, NotRunWhileTheControllerRuns)
{
    Sandbox box;
    box.write("halvory.conf", "lux_threshold=20\n");
    box.script("halvory.sh", quiet_script);
    RunResult r = run_check(box, scenario_with("0"), {}, check_root("controller-process"));
    EXPECT_EQ(check_line(r, "script"), "warn  script      not checked: its run while halvory runs");
    EXPECT_TRUE(of_kind(r.trace, "script").empty());
}

}  // namespace
}  // namespace e2e
