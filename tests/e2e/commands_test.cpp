// Commands through the controller's command socket, on the simulated pi4b:
// the scenario's `command` statements connect to the real socket as
// halvory-light does. A command that arrives during a cycle's sleep is taken
// at the start of the next cycle, before its PIR line, and answered after the
// cycle's light decision (`reply` lines).
//
// Times. The grid of the cycles lies at 300 k ms + 16 us; a command at 5 s is
// taken by the cycle at 5100.016; a light that it switches on waits for the
// proximity burst (12 ms), as one that motion switches on does.
#include <gtest/gtest.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "e2e_run.h"

namespace e2e {
namespace {

const std::string printing_script = "echo \"script $1\"\n";

RunResult run_room(const Sandbox& box, const std::string& scenario, const std::vector<std::string>& env = {})
{
    Launch launch = sim_launch(box, "script takes 0\n" + scenario);
    launch.env = env;
    return run(box, launch);
}

std::vector<std::string> light_script_reply(const std::vector<std::string>& trace, double from, double to)
{
    return between(of_kinds(trace, {"light", "script", "reply"}), from, to);
}

// The rooms: light off, nobody; bright, nobody; the light on with someone
// close (since 3 s, PS ON).
const std::string dark_room = "at 0 lux 5\n";
const std::string bright_room = "at 0 lux 300\n";
const std::string close_by = "at 0 lux 5\nat 2 motion on\nat 2.3 motion off\nat 3 near on\n";
const std::string close_by_lines = "script off\nPIR (5-)\nLIGHT ON\nscript on\nPS ON\n";

struct CommandCase {
    const char* name;
    std::string room;               // before the command at 5 s
    std::string command;            // its words
    std::string out;                // the whole console
    std::vector<std::string> seen;  // light, script and reply lines from 4 s to 9 s
};

class CommandTable : public testing::TestWithParam<CommandCase> {};

TEST_P(CommandTable, LightScriptAndConsoleLine)
{
    const CommandCase& c = GetParam();
    Sandbox box;
    box.script("halvory-sim.sh", printing_script);
    RunResult r = run_room(box, c.room + "at 5 command " + c.command + "\nat 9 end\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(light_script_reply(r.trace, 4000, 9000), c.seen);
}

const std::string status_dark = "5100.016 reply light off auto on hold off";

INSTANTIATE_TEST_SUITE_P(
    Commands, CommandTable,
    testing::Values(
        CommandCase{"on_in_the_dark",
                    dark_room,
                    "on",
                    "script off\nCOMMAND on\nLIGHT ON\nscript on\n",
                    {"5112.016 light on", "5112.016 reply ok", "5112.016 script on 0"}},
        CommandCase{"on_in_the_light",
                    bright_room,
                    "on",
                    "script off\nCOMMAND on\nLIGHT ON\nscript on\n",
                    {"5112.016 light on", "5112.016 reply ok", "5112.016 script on 0"}},
        // Already on: the off delay starts again, nothing else changes.
        CommandCase{"on_while_close", close_by, "on", close_by_lines, {"5112.016 reply ok"}},
        // The hold begins; the light is off already.
        CommandCase{"off_in_the_dark", dark_room, "off", "script off\nCOMMAND off\n", {"5100.016 reply ok"}},
        CommandCase{"off_in_the_light", bright_room, "off", "script off\nCOMMAND off\n", {"5100.016 reply ok"}},
        // Off before the cycle's burst: none is sent, the light goes off at once.
        CommandCase{"off_while_close",
                    close_by,
                    "off",
                    close_by_lines + "COMMAND off\nLIGHT OFF\nscript off\n",
                    {"5100.016 light off", "5100.016 reply ok", "5100.016 script off 0"}},
        CommandCase{
            "auto_off_in_the_dark", dark_room, "auto off", "script off\nCOMMAND auto off\n", {"5100.016 reply ok"}},
        CommandCase{
            "auto_off_in_the_light", bright_room, "auto off", "script off\nCOMMAND auto off\n", {"5100.016 reply ok"}},
        // The light keeps its state; no burst once the automation is paused.
        CommandCase{
            "auto_off_while_close", close_by, "auto off", close_by_lines + "COMMAND auto off\n", {"5100.016 reply ok"}},
        CommandCase{"auto_on_already_so", dark_room, "auto on", "script off\n", {"5100.016 reply ok"}},
        CommandCase{"auto_on_in_the_light", bright_room, "auto on", "script off\n", {"5100.016 reply ok"}},
        CommandCase{"auto_on_while_close", close_by, "auto on", close_by_lines, {"5112.016 reply ok"}},
        CommandCase{"status_in_the_dark", dark_room, "status", "script off\n", {status_dark}},
        CommandCase{"status_in_the_light", bright_room, "status", "script off\n", {status_dark}},
        CommandCase{
            "status_while_close", close_by, "status", close_by_lines, {"5112.016 reply light on auto on hold off"}},
        CommandCase{"off_already_held",
                    dark_room + "at 1 command off\n",
                    "off",
                    "script off\nCOMMAND off\n",
                    {"5100.016 reply ok"}},
        CommandCase{"auto_off_already_so",
                    dark_room + "at 1 command auto off\n",
                    "auto off",
                    "script off\nCOMMAND auto off\n",
                    {"5100.016 reply ok"}},
        // Paused with the light on: "auto on" starts its off delay, no switch.
        CommandCase{"auto_on_after_a_manual_on",
                    dark_room + "at 1 command auto off\nat 2 command on\n",
                    "auto on",
                    "script off\nCOMMAND auto off\nCOMMAND on\nLIGHT ON\nscript on\nCOMMAND auto on\n",
                    {"5112.016 reply ok"}}),
    ByName());

// A command that arrives while the script runs (2 s from 10.2 s) is read when
// the run has ended and taken by the cycle that follows at once.
TEST(Commands, WhileTheScriptRunsTakenAfterIt)
{
    for (const std::string words : {"on", "off", "auto off"}) {
        SCOPED_TRACE(words);
        Sandbox box;
        box.script("halvory-sim.sh", printing_script);
        RunResult r = run_room(box, dark_room + "at 10.1 script takes 2\nat 11 command " + words + "\nat 13 end\n");
        EXPECT_EQ(r.status, 0) << r.err;
        std::vector<std::string> seen = {"10200.016 script off 0"};
        if (words == "on") {
            seen.insert(seen.end(), {"12212.016 light on", "12212.016 reply ok", "12212.016 script on 0"});
        } else {
            seen.push_back("12200.016 reply ok");
        }
        EXPECT_EQ(light_script_reply(r.trace, 10000, 13000), seen);
        EXPECT_EQ(r.out,
                  "script off\nscript off\nCOMMAND " + words + "\n" + (words == "on" ? "LIGHT ON\nscript on\n" : ""));
    }
}

// "off" while someone is still moving about: each PIR line, of any level,
// restarts the quiet time; no burst, no light. Once the room has been quiet
// for delay_light_off the hold ends and motion in the dark switches again.
TEST(Commands, OffHoldsTheLightUntilTheRoomIsQuiet)
{
    Sandbox box;
    box.script("halvory-sim.sh", quiet_script);
    box.write("halvory-sim.conf", "delay_light_off=5\n");
    RunResult r = run_room(box,
                           "at 0 lux 5\nat 2 motion on\nat 2.3 motion off\nat 3 near on\nat 4 command off\n"
                           "at 6 motion on\nat 6.4 motion off\nat 6.5 lux 300\nat 8 motion on\nat 8.2 motion off\n"
                           "at 8.5 lux 5\nat 14 motion on\nat 14.2 motion off\nat 30 end\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "lux_threshold    = 15 lux\ndelay_light_off  = 5 sec\nlight_ctrl_cycle = 10 sec\n"
              "PIR (5-)\nLIGHT ON\nPS ON\nCOMMAND off\nLIGHT OFF\nPIR (5-)\nPIR (5-)\nPIR (300)\n"
              "HOLD OFF\nPIR (5-)\nLIGHT ON\n");
    // The last PIR line of the hold comes at 8.1 s; quiet from then on, the
    // hold ends in the first cycle at least 5 s later.
    // Someone stays close: the proximity state stays true through the hold,
    // so the light that motion switches on afterwards gives no PS line.
    const auto lights = of_kind(r.trace, "light");
    ASSERT_EQ(lights.size(), 3u);
    EXPECT_EQ(lights[1], "4200.016 light off");
    EXPECT_GE(time_of(lights[2]), 14000.0);
    // No burst between the off and the end of the hold.
    for (const auto& line : between(of_kind(r.trace, "func"), 4200.0, 14000.0))
        EXPECT_EQ(line.find(" func 13 "), std::string::npos) << line;
}

// Relay wear: on, off, on, off within 300 ms switch the light once now and
// once more, to the last command's state, a second after the first switch.
TEST(Commands, SwitchTheLightAtMostOnceASecond)
{
    Sandbox box;
    box.script("halvory-sim.sh", quiet_script);
    RunResult r = run_room(box,
                           "at 0 lux 300\nat 5 command on\nat 5.15 command off\nat 5.2 command on\n"
                           "at 5.25 command off\nat 9 end\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(of_kind(r.trace, "light"), (std::vector<std::string>{"5112.016 light on", "6300.016 light off"}));
    EXPECT_EQ(r.out, "COMMAND on\nLIGHT ON\nCOMMAND off\nLIGHT OFF\n");
    EXPECT_EQ(of_kind(r.trace, "reply"), (std::vector<std::string>{"5112.016 reply ok", "5412.016 reply ok",
                                                                   "5412.016 reply ok", "5412.016 reply ok"}));
}

// Refused at once, with one console line per cause and second.
TEST(Commands, MalformedCommandsAreRefusedOneLinePerCauseAndSecond)
{
    Sandbox box;
    box.script("halvory-sim.sh", quiet_script);
    RunResult r =
        run_room(box,
                 "at 0 lux 5\nat 2 command \"bogus\"\nat 2.01 command \"ON\"\nat 2.02 command \"on\\nstatus\"\n"
                 "at 2.03 command \"" +
                     std::string(20, 'x') +
                     "\"\nat 2.5 command \"on \"\n"
                     "at 3.5 command \"auto\"\nat 5 end\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "COMMAND refused: unknown command\nCOMMAND refused: too long\nCOMMAND refused: unknown command\n"
              "COMMAND refused: unknown command\n");
    EXPECT_EQ(of_kind(r.trace, "reply"),
              (std::vector<std::string>{
                  "2000.000 reply refused: unknown command", "2010.000 reply refused: unknown command",
                  "2020.000 reply refused: unknown command", "2030.000 reply refused: too long",
                  "2500.000 reply refused: unknown command", "3500.000 reply refused: unknown command"}));
    const auto refusal_lines = of_kinds(r.trace, {"light"});
    EXPECT_TRUE(refusal_lines.empty());
}

// Without a socket (its path too long for a socket address) one line on
// standard error says so, and the loop runs on; a command finds nothing.
TEST(Commands, NoSocketOneLineAndTheLoopRunsOn)
{
    Sandbox box;
    const std::string name(110, 'n');
    box.script(name + ".sh", quiet_script);
    Launch launch = sim_launch(
        box, "script takes 0\nat 0 lux 5\nat 1 command on\nat 2 motion on\nat 2.2 motion off\nat 3 end\n", {}, name);
    RunResult r = run(box, launch);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "no command socket at ./" + name + ".sock: path too long\n");
    EXPECT_EQ(r.out, "PIR (5-)\nLIGHT ON\n");
    EXPECT_EQ(of_kind(r.trace, "reply"), std::vector<std::string>{"1000.000 reply no socket ENAMETOOLONG"});
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// 10,000 commands in 5 s, on and off by turns: the cycles keep the 300 ms
// grid (every sleep ends at its deadline, none is left out), the light is
// switched at most once a second, and the refusals of the clients beyond the
// bound give at most one line a second.
TEST(Commands, FloodKeepsTheGridAndTheRelay)
{
    Sandbox box;
    box.script("halvory-sim.sh", quiet_script);
    std::string scenario = "at 0 lux 300\n";
    for (int i = 0; i < 10000; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "at %d.%04d command %s\n", 5 + i / 2000, (i % 2000) * 5,
                      i % 2 == 0 ? "on" : "off");
        scenario += line;
    }
    RunResult r = run_room(box, scenario + "at 12 end\n", {"HALVORY_SIM_TRACE_EXTRA=sleep,out"});
    ASSERT_EQ(r.status, 0) << r.err;

    // The cycles' sleeps: those to a deadline on the grid (the start-up's
    // settle waits and the bursts' slots are not).
    std::vector<std::string> sleeps;
    for (const auto& line : of_kind(r.trace, "sleep")) {
        const long long deadline_us = std::llround(std::stod(line.substr(line.find(" sleep ") + 7)) * 1000);
        if (deadline_us >= 300000 && deadline_us % 300000 == 16) sleeps.push_back(line);
    }
    ASSERT_GT(sleeps.size(), 35u);
    for (size_t i = 0; i < sleeps.size(); ++i) {
        char expected[64];
        const long long deadline_us = 300000LL * static_cast<long long>(i + 1) + 16;
        std::snprintf(expected, sizeof expected, "%lld.%03lld sleep %lld.%03lld 0", deadline_us / 1000,
                      deadline_us % 1000, deadline_us / 1000, deadline_us % 1000);
        ASSERT_EQ(sleeps[i], expected);
    }
    const auto lights = of_kind(r.trace, "light");
    ASSERT_GE(lights.size(), 2u);
    for (size_t i = 1; i < lights.size(); ++i) EXPECT_GE(time_of(lights[i]) - time_of(lights[i - 1]), 1000.0);
    const auto refusals = of_kind(r.trace, "out");
    double last_busy = -1000;
    int busy_lines = 0;
    for (const auto& line : refusals) {
        if (line.find("COMMAND refused: too many clients") == std::string::npos) continue;
        EXPECT_GE(time_of(line) - last_busy, 1000.0) << line;
        last_busy = time_of(line);
        ++busy_lines;
    }
    EXPECT_GE(busy_lines, 1);
    EXPECT_EQ(of_kind(r.trace, "reply").size(), 10000u) << "every client has its answer";
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// One client in a process of its own, as uid (0: as root) with no groups:
// connects, sends text and writes what comes back, or the connect's error,
// to result.
void client(const std::string& socket_path, uid_t uid, const std::string& text, const std::string& result)
{
    const pid_t pid = fork();
    if (pid != 0) {
        int status = 0;
        if (pid > 0) waitpid(pid, &status, 0);
        return;
    }
    // Opened while root: the other user may not write there.
    FILE* out = std::fopen(result.c_str(), "w");
    if (out == nullptr) _exit(1);
    if (uid != 0 && (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0)) _exit(1);
    std::string answer;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        answer = std::string("connect: ") + std::strerror(errno);
    } else {
        send(fd, text.data(), text.size(), MSG_NOSIGNAL);
        char buffer[128];
        pollfd p{fd, POLLIN, 0};
        // Bounded, so that a controller that never answers cannot hold the test.
        while (poll(&p, 1, 5000) == 1) {
            const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0) break;
            answer.append(buffer, static_cast<size_t>(got));
        }
    }
    std::fputs(answer.c_str(), out);
    std::fclose(out);
    _exit(0);
}

// Another user, not in the group, is refused by its credentials, even where
// the socket's mode lets it connect (the test opens the mode to 0666); root
// is taken; a client that leaves a partial command is closed within a second
// with its refusal. A real socket, on the real clock.
TEST(Commands, PeerIsCheckedByItsCredentials)
{
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to run a client as another user";
    Sandbox box;
    box.script("halvory-sim.sh", quiet_script);
    chmod(box.root().c_str(), 0755);
    chmod(box.dir().c_str(), 0755);
    const std::string socket_path = box.path("halvory-sim.sock");
    const std::string results = box.root();
    const pid_t clients = fork();
    ASSERT_GE(clients, 0);
    if (clients == 0) {
        struct stat status {};
        for (int i = 0; i < 1000 && stat(socket_path.c_str(), &status) != 0; ++i) usleep(10000);
        const std::string mode = (status.st_mode & 07777) == 0600 || (status.st_mode & 07777) == 0660 ? "ok" : "bad";
        FILE* out = std::fopen((results + "/mode").c_str(), "w");
        if (out != nullptr) {
            std::fputs(mode.c_str(), out);
            std::fclose(out);
        }
        chmod(socket_path.c_str(), 0666);
        client(socket_path, 65534, "on\n", results + "/nobody");
        client(socket_path, 0, "status\n", results + "/root");
        client(socket_path, 0, "o", results + "/partial");
        _exit(0);
    }
    Launch launch = sim_launch(box, "clock real\nat 0 lux 300\nat 4 end\n");
    RunResult r = run(box, launch);
    int status = 0;
    for (int i = 0; i < 1000 && waitpid(clients, &status, WNOHANG) == 0; ++i) usleep(10000);
    if (waitpid(clients, &status, WNOHANG) == 0) {
        kill(clients, SIGKILL);
        waitpid(clients, &status, 0);
    }
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_whole(results + "/mode"), "ok") << "the socket is 0600, or 0660 for the group halvory";
    EXPECT_EQ(read_whole(results + "/nobody"), "refused: not allowed\n");
    EXPECT_EQ(read_whole(results + "/root"), "light off auto on hold off\n");
    EXPECT_EQ(read_whole(results + "/partial"), "refused: silent client\n");
    EXPECT_EQ(r.out, "COMMAND refused: not allowed\nCOMMAND refused: silent client\n");
}

// A socket that a killed controller left is removed and bound anew; a file
// that is no socket is left alone, and the controller runs without a socket.
TEST(Commands, OnlyALeftoverSocketIsRemoved)
{
    {
        Sandbox box;
        box.script("halvory-sim.sh", quiet_script);
        const int dead = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", box.path("halvory-sim.sock").c_str());
        ASSERT_EQ(bind(dead, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        close(dead);
        RunResult r = run_room(box, "at 1 command status\nat 2 end\n");
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(of_kind(r.trace, "reply"), std::vector<std::string>{"1200.016 reply light off auto on hold off"});
    }
    {
        Sandbox box;
        box.script("halvory-sim.sh", quiet_script);
        box.write("halvory-sim.sock", "keep me\n");
        RunResult r = run_room(box, "at 1 command status\nat 2 end\n");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "no command socket at ./halvory-sim.sock: Address already in use\n");
        EXPECT_EQ(box.read("halvory-sim.sock"), "keep me\n");
        EXPECT_EQ(of_kind(r.trace, "reply"), std::vector<std::string>{"1000.000 reply no socket ECONNREFUSED"});
    }
}

}  // namespace
}  // namespace e2e
