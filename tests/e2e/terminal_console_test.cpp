// A terminal as standard output that stops taking lines, for an hour of
// simulated time, must not hold the control loop: one that is never read,
// one stopped with Ctrl-S (IXON) and let go again half an hour later, and the
// two cases in which the controller cannot open the terminal anew (a
// terminal that has hung up: EIO; one that belongs to another user, as
// after su: EACCES). Each run is compared with the same run into a file: the
// trace (light, script runs, every event) and the 300 ms grid are the same;
// what reaches the terminal is the file's lines, whole, each gap told of by
// one count line; and the terminal's file status flags and termios settings
// are as they were.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "counted_gaps.h"
#include "e2e_run.h"
#include "grid_check.h"

namespace e2e {
namespace {

// Motion all the time, so that each cycle writes a line (about twice what a
// terminal's buffer and the controller's queue hold together); dark for ten
// seconds after half an hour, so that the light goes on and off meanwhile.
constexpr char scenario[] =
    "script takes 0\n"
    "at 0 lux 300\n"
    "at 1 motion on\n"
    "at 1800 lux 5\n"
    "at 1810 lux 300\n"
    "at 3700 end\n";

constexpr char stop_output = '\x13';   // Ctrl-S
constexpr char start_output = '\x11';  // Ctrl-Q

enum class Reader { never, stopped_then_resumed, hung_up, other_user_stopped_then_resumed };

struct TerminalCase {
    std::string name;
    Reader reader;
};

// Both sides of a new pseudo-terminal, in its default settings (IXON on).
struct Terminal {
    int controller_side = -1;  // the master, which the test reads
    int program_side = -1;     // the slave, the program's standard output
};

Terminal open_terminal()
{
    Terminal t;
    t.controller_side = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (t.controller_side < 0 || ::grantpt(t.controller_side) != 0 || ::unlockpt(t.controller_side) != 0) return t;
    t.program_side = ::open(::ptsname(t.controller_side), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    return t;
}

std::string read_available(int fd)
{
    std::string text;
    char chunk[4096];
    ssize_t got;
    while ((got = ::read(fd, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<size_t>(got));
    return text;
}

// The terminal's output with its "\r\n" line ends made "\n".
std::string without_returns(const std::string& text)
{
    std::string plain;
    for (char c : text)
        if (c != '\r') plain += c;
    return plain;
}

bool trace_has(const std::string& path, const std::string& text)
{
    return read_whole(path).find(text) != std::string::npos;
}

// The program has ended (a zombie until run() reaps it), or is gone.
bool ended(int pid)
{
    const std::string stat = read_whole("/proc/" + std::to_string(pid) + "/stat");
    const auto paren = stat.rfind(')');
    return paren == std::string::npos || paren + 2 >= stat.size() || stat[paren + 2] == 'Z';
}

class TerminalConsole : public testing::TestWithParam<TerminalCase> {};

TEST_P(TerminalConsole, ThatStopsTakingLinesHoldsNothingUp)
{
    const Reader reader = GetParam().reader;
    const bool other_user = reader == Reader::other_user_stopped_then_resumed;
    if (other_user && (::geteuid() != 0 || ::access("/usr/bin/setpriv", X_OK) != 0))
        GTEST_SKIP() << "needs root and setpriv (util-linux) to run the program as another user";

    Sandbox into_file;
    into_file.script("halvory-sim.sh", quiet_script);
    Launch reference_launch = sim_launch(into_file, scenario);
    reference_launch.env = {"HALVORY_SIM_TRACE_EXTRA=sleep"};
    const RunResult reference = run(into_file, reference_launch);
    ASSERT_EQ(reference.status, 0) << reference.err;

    Terminal terminal = open_terminal();
    ASSERT_GE(terminal.program_side, 0) << std::strerror(errno);
    ASSERT_EQ(::fcntl(terminal.controller_side, F_SETFL, O_NONBLOCK), 0);
    termios settings_before = {};
    ASSERT_EQ(::tcgetattr(terminal.program_side, &settings_before), 0);
    ASSERT_NE(settings_before.c_iflag & IXON, 0u);
    const int flags_before = ::fcntl(terminal.program_side, F_GETFL);

    Sandbox box;
    box.script("halvory-sim.sh", quiet_script);
    Launch launch = sim_launch(box, scenario);
    launch.env = {"HALVORY_SIM_TRACE_EXTRA=sleep"};
    launch.stdout_fd = terminal.program_side;
    launch.timeout_seconds = 240;
    if (other_user) {
        // The terminal stays root's, mode 0620: nobody cannot open it anew.
        for (const std::string& dir : {box.root(), box.dir()}) ::chmod(dir.c_str(), 0777);
        launch.wrapper = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
    }
    if (reader == Reader::hung_up) {
        ::close(terminal.controller_side);
        terminal.controller_side = -1;
    }
    const bool resumed = reader == Reader::stopped_then_resumed || other_user;
    if (resumed) {
        ASSERT_EQ(::write(terminal.controller_side, &stop_output, 1), 1);
    }
    const std::string trace_path = box.root() + "/trace";
    std::string shown;
    if (resumed)
        launch.while_running = [&](int pid) {
            // Let go half an hour later, and read from then on until the end.
            while (!trace_has(trace_path, " scenario lux 5\n") && !ended(pid))
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            shown += read_available(terminal.controller_side);
            EXPECT_EQ(::write(terminal.controller_side, &start_output, 1), 1);
            while (!ended(pid)) {
                shown += read_available(terminal.controller_side);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        };
    const RunResult r = run(box, launch);
    if (terminal.controller_side >= 0) shown += read_available(terminal.controller_side);
    ASSERT_EQ(r.status, 0) << r.err;

    // The loop did exactly what it did into a file.
    EXPECT_EQ(r.trace, reference.trace);
    EXPECT_TRUE(grid_holds(r.trace));
    EXPECT_EQ(of_kind(r.trace, "light").size(), 2u);

    shown = without_returns(shown);
    int gaps = 0;
    switch (reader) {
    case Reader::never: {
        // Lines up to where the terminal stopped taking them; the last one may
        // wait in part for a reader that never came.
        const size_t last_end = shown.rfind('\n');
        ASSERT_NE(last_end, std::string::npos) << "nothing reached the terminal";
        const std::string rest = shown.substr(last_end + 1);
        const std::vector<std::string> lines = split_lines(shown.substr(0, last_end + 1));
        const std::vector<std::string> expected = split_lines(reference.out);
        EXPECT_TRUE(lines_with_counted_gaps(lines, expected, false, &gaps));
        EXPECT_EQ(gaps, 0);
        ASSERT_LT(lines.size(), expected.size());
        EXPECT_EQ(expected[lines.size()].compare(0, rest.size(), rest), 0) << rest;
        break;
    }
    case Reader::stopped_then_resumed:
    case Reader::other_user_stopped_then_resumed:
        EXPECT_TRUE(lines_with_counted_gaps(split_lines(shown), split_lines(reference.out), true, &gaps));
        EXPECT_GE(gaps, 1) << "stopped for half an hour, yet no line was dropped";
        break;
    case Reader::hung_up: EXPECT_EQ(shown, ""); break;
    }

    // A terminal that has hung up has no settings any more.
    termios settings_after = {};
    if (reader != Reader::hung_up) {
        ASSERT_EQ(::tcgetattr(terminal.program_side, &settings_after), 0);
        EXPECT_EQ(std::memcmp(&settings_before, &settings_after, sizeof settings_after), 0) << "termios changed";
    }
    EXPECT_EQ(::fcntl(terminal.program_side, F_GETFL), flags_before) << "the terminal's file status flags changed";
    ::close(terminal.program_side);
    if (terminal.controller_side >= 0) ::close(terminal.controller_side);
}

INSTANTIATE_TEST_SUITE_P(Readers, TerminalConsole,
                         testing::Values(TerminalCase{"never_read", Reader::never},
                                         TerminalCase{"stopped_with_ctrl_s", Reader::stopped_then_resumed},
                                         TerminalCase{"hung_up_cannot_be_opened_anew", Reader::hung_up},
                                         TerminalCase{"another_users_cannot_be_opened_anew",
                                                      Reader::other_user_stopped_then_resumed}),
                         ByName());

}  // namespace
}  // namespace e2e
