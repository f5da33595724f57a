// The simulated board's statements for time and for the settings file, its
// limits, and its start with standard descriptors closed, seen through the
// program's output and the trace.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e_run.h"

namespace e2e {
namespace {

// A walk through the dark room at 2 s: the light on at 2472.016 ms.
const std::string dark_walk = "at 0 lux 5\nat 2 motion on\nat 2.3 motion off\n";

// A script that sleeps moves a fast clock by exactly what the scenario says
// it takes; the cycles after it catch up with the grid.
TEST(BoardStatements, ScriptTakesMovesTheClockByExactlyItsTime)
{
    Sandbox box;
    box.script("halvory-sim.sh", "[ \"$1\" = on ] && sleep 0.3\nexit 0\n");
    RunResult r = run_sim(box, "script takes 0.75\n" + dark_walk + "at 4 end\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(of_kind(r.trace, "script"), (std::vector<std::string>{"0.016 script off 0", "2472.016 script on 0"}));
    // The first cycle's run took 0.75 s: its sleep's deadline of 300 ms has
    // passed, so cycles 1 and 2 run at once, then cycle 3 on the grid.
    std::vector<std::string> firsts = between(of_kind(r.trace, "i2c"), 0, 3000);
    ASSERT_FALSE(firsts.empty());
    EXPECT_EQ(first(firsts), "2100.016 i2c 0x23 w 0x42");
}

// Scripts that take real time are rounded down to whole 100 ms: a quick one
// moves the clock by nothing, on any machine.
TEST(BoardStatements, ScriptTakesRealAgainFromItsTime)
{
    Sandbox box;
    box.script("halvory-sim.sh", "exit 0\n");
    box.write("halvory-sim.conf", "light_ctrl_cycle=1\n");
    RunResult r = run_sim(box, "script takes 2\nat 1 script takes real\nat 6 end\n");
    EXPECT_EQ(r.status, 0);
    const std::vector<std::string> scripts = of_kind(r.trace, "script");
    ASSERT_GE(scripts.size(), 2u);
    EXPECT_EQ(scripts[0], "0.016 script off 0");
    // The first run (2 s) crosses 1 s; the next one is the first of real time.
    EXPECT_EQ(scripts[1], "2000.016 script off 0");
    EXPECT_EQ(count(r.trace, "1000.000 scenario script takes real"), 1);
}

TEST(BoardStatements, UptimeIsWhatTheProgramsClockReads)
{
    Sandbox box;
    box.script("halvory-sim.sh", quiet_script);
    RunResult r = run_sim(box, "uptime 0\nscript takes 0\n" + dark_walk + "at 3 end\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "PIR (5-)\nLIGHT ON\n");
    EXPECT_EQ(of_kind(r.trace, "light"), std::vector<std::string>{"2472.016 light on"});
}

// An editor's save replaces the file by another: the program reads it as a
// change like any other.
TEST(BoardStatements, SettingsRenamedOverAreRead)
{
    Sandbox box;
    box.script("halvory-sim.sh", quiet_script);
    RunResult r = run_sim(box,
                          "script takes 0\nat 1 settings \"delay_light_off=5\\n\"\n"
                          "at 2 settings-rename \"delay_light_off=7\\n\"\nat 3 end\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, echo(15, 5, 10) + echo(15, 7, 10));
    EXPECT_EQ(count(r.trace, "2000.000 scenario settings-rename \"delay_light_off=7\\n\""), 1);
    EXPECT_EQ(box.read("halvory-sim.conf"), "delay_light_off=7\n");
    EXPECT_FALSE(box.exists(".halvory-sim-settings.new"));
}

// The settings file as a link: to a regular file it is read through; the
// statement changes only what is at the path.
TEST(BoardStatements, SettingsLinkPointsThePathElsewhere)
{
    Sandbox box;
    box.script("halvory-sim.sh", quiet_script);
    box.write("other.conf", "lux_threshold=40\n");
    RunResult r = run_sim(box, "script takes 0\nat 1 settings-link other.conf\nat 2 end\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, echo(40, 30, 10));
    EXPECT_EQ(count(r.trace, "1000.000 scenario settings-link other.conf"), 1);
}

// A FIFO nobody writes and a link to a device stand where the settings file
// was: the program reads neither, keeps its values and goes on.
TEST(BoardStatements, SettingsFifoAndDeviceLinkLeaveTheLoopRunning)
{
    Sandbox box;
    box.script("halvory-sim.sh", quiet_script);
    RunResult r = run_sim(box,
                          "script takes 0\nat 0 lux 5\nat 1 settings \"delay_light_off=5\\n\"\n"
                          "at 2 settings-fifo\nat 3 motion on\nat 3.3 motion off\n"
                          "at 4 settings-link /dev/zero\nat 12 end\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, echo(15, 5, 10) + echo(15, 5, 10) + "PIR (5-)\nLIGHT ON\n" + echo(15, 5, 10) + "LIGHT OFF\n");
    EXPECT_TRUE(
        in_order(r.trace, {"2000.000 scenario settings-fifo", "3372.016 light on",
                           "4000.000 scenario settings-link /dev/zero", "8412.016 light off", "12000.000 end"}));
}

// A folder where the settings file was, then a file again.
TEST(BoardStatements, SettingsDirThenAFileAgain)
{
    Sandbox box;
    box.script("halvory-sim.sh", quiet_script);
    RunResult r = run_sim(box,
                          "script takes 0\nat 1 settings \"delay_light_off=5\\n\"\nat 2 settings-dir\n"
                          "at 3 settings \"delay_light_off=6\\n\"\nat 4 end\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind(echo(15, 5, 10), 0), 0u) << r.out;
    EXPECT_NE(r.out.find(echo(15, 6, 10)), std::string::npos) << r.out;
    EXPECT_EQ(count(r.trace, "2000.000 scenario settings-dir"), 1);
    EXPECT_EQ(box.read("halvory-sim.conf"), "delay_light_off=6\n");
}

// A program path of 1000 bytes: the settings file beside it is the
// one the program reads.
TEST(BoardStatements, ALongProgramPathHasItsSettingsFile)
{
    Sandbox box;
    std::string folder = "";
    while (box.dir().size() + folder.size() + 201 < 900) {
        folder += (folder.empty() ? "" : "/") + std::string(200, 'd');
        box.make_dir(folder);
    }
    const std::string name = folder + "/" + std::string(1000 - box.dir().size() - folder.size() - 2, 'p');
    box.script(name + ".sh", quiet_script);
    Launch launch = sim_launch(box, "script takes 0\nat 1 settings \"delay_light_off=9\\n\"\nat 2 end\n", {}, name);
    launch.argv0 = box.path(name);
    ASSERT_EQ(launch.argv0.size(), 1000u);
    RunResult r = run(box, launch);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, echo(15, 9, 10));
    EXPECT_EQ(box.read(name + ".conf"), "delay_light_off=9\n");
}

// A generated week of events and a settings text of a MiB fit; the trace's
// `scenario` line carries the whole statement.
TEST(BoardStatements, LargeScenariosRunWhole)
{
    Sandbox box;
    box.script("halvory-sim.sh", quiet_script);
    // Comment lines of 63 bytes, each written with its newline escaped.
    std::string padding;
    size_t text_size = 18;  // "delay_light_off=3\n"
    for (; text_size < (1u << 20); text_size += 63) padding += "# " + std::string(60, 'x') + "\\n";
    std::string scenario = "script takes 0\nat 0 lux 300\nat 0.5 settings \"delay_light_off=3\\n" + padding + "\"\n";
    for (int i = 0; i < 100000; ++i)
        scenario += "at " + std::to_string(1 + i / 1000) + (i % 2 ? " near off\n" : " near on\n");
    scenario += "at 101 end\n";
    RunResult r = run_sim(box, scenario);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, echo(15, 3, 10));
    EXPECT_EQ(box.read("halvory-sim.conf").size(), text_size);
    EXPECT_EQ(count(r.trace, "500.000 scenario settings \"delay_light_off=3\\n" + padding + "\""), 1);
    EXPECT_EQ(of_kind(r.trace, "scenario").size(), 100002u);
    EXPECT_EQ(last(r.trace), "101000.000 end");
}

struct LimitCase {
    const char* name;
    std::string text;
    int line;
    const char* reason;
};

void PrintTo(const LimitCase& c, std::ostream* os)
{
    *os << c.name;
}

class BeyondTheLimits : public testing::TestWithParam<LimitCase> {};

// Refused with the usual line and status 2, never cut.
TEST_P(BeyondTheLimits, AreRefusedWhole)
{
    const LimitCase& c = GetParam();
    Sandbox box;
    RunResult r = run_sim(box, c.text);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "halvory-sim: " + box.root() + "/scenario.scn:" + std::to_string(c.line) + ": " + c.reason + "\n");
    EXPECT_EQ(r.trace, std::vector<std::string>{});
}

std::string many_statements(int n)
{
    std::string text;
    for (int i = 0; i < n; ++i) text += "at 1 lux 5\n";
    return text;
}

INSTANTIATE_TEST_SUITE_P(
    BoardStatements, BeyondTheLimits,
    testing::Values(LimitCase{"statements", many_statements((1 << 18) + 1), (1 << 18) + 1, "too many timed statements"},
                    LimitCase{"settings_text", "at 1 settings \"" + std::string((2 << 20) + 1, 'x') + "\"\n", 1,
                              "text too long"},
                    LimitCase{"file", std::string((16 << 20) + 1, '\n'), 0, "file too long"},
                    LimitCase{"uptime", "uptime 4611686018.427387904\n", 1, "bad number \"4611686018.427387904\""}),
    ByName());

// Started with descriptor 1 (and 0 and 2) closed, the simulator gives them
// /dev/null before it opens the trace: the trace gets no console lines.
TEST(BoardStatements, ClosedStandardDescriptorsAreNotTakenByTheTrace)
{
    for (const std::string closing : {">&-", "<&- >&- 2>&-"}) {
        Sandbox box;
        box.script("halvory-sim.sh", quiet_script);
        Launch launch = sim_launch(box, "script takes 0\n" + dark_walk + "at 3 end\n");
        launch.wrapper = {"/bin/sh", "-c", "exec \"$0\" \"$@\" " + closing};
        RunResult r = run(box, launch);
        EXPECT_EQ(r.status, 0) << closing;
        EXPECT_EQ(r.out, "") << closing;
        EXPECT_EQ(count(r.trace, "2472.016 light on"), 1) << closing;
        for (const auto& line : r.trace) {
            EXPECT_TRUE(line.find("PIR") == std::string::npos && line.find("LIGHT") == std::string::npos)
                << closing << ": " << line;
        }
        EXPECT_EQ(last(r.trace), "3000.000 end") << closing;
    }
}

}  // namespace
}  // namespace e2e
