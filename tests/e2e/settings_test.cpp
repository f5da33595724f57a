// The settings file as a user edits it while the controller runs: what a line
// must look like to count, what is echoed and when, and what happens when the
// file is touched, removed, or is something else than a file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <ostream>
#include <string>
#include <vector>

#include "e2e_run.h"

namespace e2e {
namespace {

struct SettingsCase {
    const char* name;
    std::string text;
    int lux, off, cycle;  // the echo that follows
};

void PrintTo(const SettingsCase& c, std::ostream* os)
{
    *os << c.name;
}

// Every scenario here starts with this: the light script's runs take no
// simulated time, so when a file is read and echoed does not depend on how
// long the machine takes to start a shell.
const std::string quick = "script takes 0\n";

// Writes the text by a `settings` statement at 1 s; the next cycle reads it.
RunResult run_with_settings(const Sandbox& box, const std::string& text)
{
    box.script("halvory-sim.sh", quiet_script);
    return run_sim(box, quick + settings_statement("1", text) + "at 2 end\n");
}

class SettingsLines : public testing::TestWithParam<SettingsCase> {};

TEST_P(SettingsLines, EchoShowsWhatTheFileSet)
{
    const SettingsCase& c = GetParam();
    Sandbox box;
    RunResult r = run_with_settings(box, c.text);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, echo(c.lux, c.off, c.cycle));
}

INSTANTIATE_TEST_SUITE_P(
    Format, SettingsLines,
    testing::Values(
        SettingsCase{"line_feeds", "lux_threshold=20\ndelay_light_off=45\nlight_ctrl_cycle=60\n", 20, 45, 60},
        SettingsCase{"crlf", "lux_threshold=20\r\ndelay_light_off=45\r\nlight_ctrl_cycle=60\r\n", 20, 45, 60},
        SettingsCase{"spaces_around_equals", "lux_threshold = 20\n", 15, 30, 10},
        SettingsCase{"tab_before_equals", "lux_threshold\t=20\n", 15, 30, 10},
        SettingsCase{"space_after_equals", "lux_threshold= 20\n", 20, 30, 10},
        SettingsCase{"leading_space", " lux_threshold=20\n", 15, 30, 10},
        SettingsCase{"upper_case_key", "LUX_THRESHOLD=20\n", 15, 30, 10},
        SettingsCase{"decimal_seconds", "delay_light_off=1.5\n", 15, 1, 10},
        SettingsCase{"no_digits", "delay_light_off=abc\n", 15, 0, 10},
        SettingsCase{"negative", "light_ctrl_cycle=-5\n", 15, 30, -5},
        SettingsCase{"lines_without_key", "nonsense\nlux_threshold\n\n=5\nlux_threshold_x=3\n", 15, 30, 10},
        SettingsCase{"last_one_wins", "lux_threshold=7\nlux_threshold=9\n", 9, 30, 10},
        SettingsCase{"value_with_equals", "lux_threshold=12=13\n", 12, 30, 10},
        SettingsCase{"white_space_around_value", "lux_threshold=\t 8 \t\r\n", 8, 30, 10},
        SettingsCase{"sign_and_unit", "lux_threshold=+8lux\n", 8, 30, 10},
        SettingsCase{"no_final_newline", "lux_threshold=19", 19, 30, 10}, SettingsCase{"empty_file", "", 15, 30, 10},
        // A line longer than 255 characters is read as pieces of 255.
        SettingsCase{"key_in_second_piece", std::string(255, 'x') + "lux_threshold=33\n", 33, 30, 10},
        SettingsCase{"second_piece_wins", "lux_threshold=22" + std::string(239, 'x') + "lux_threshold=5\n", 5, 30, 10}),
    ByName());

class SettingsLimits : public testing::TestWithParam<SettingsCase> {};

// Numbers beyond 32 bits, and seconds whose milliseconds do not fit 32 bits,
// stop at the 32-bit limits.
TEST_P(SettingsLimits, SaturateAtThirtyTwoBits)
{
    const SettingsCase& c = GetParam();
    Sandbox box;
    RunResult r = run_with_settings(box, c.text);
    EXPECT_EQ(r.out, echo(c.lux, c.off, c.cycle));
}

INSTANTIATE_TEST_SUITE_P(
    Format, SettingsLimits,
    testing::Values(SettingsCase{"lux_above", "lux_threshold=99999999999\n", 2147483647, 30, 10},
                    SettingsCase{"lux_below", "lux_threshold=-99999999999\n", -2147483647 - 1, 30, 10},
                    SettingsCase{"off_ms_above", "delay_light_off=3000000\n", 15, 2147483, 10},
                    SettingsCase{"off_ms_below", "delay_light_off=-3000000\n", 15, -2147483, 10},
                    SettingsCase{"cycle_largest_exact", "light_ctrl_cycle=2147483\n", 15, 30, 2147483},
                    SettingsCase{"cycle_one_more", "light_ctrl_cycle=2147484\n", 15, 30, 2147483},
                    SettingsCase{"cycle_beyond_64_bits", "light_ctrl_cycle=99999999999999999999\n", 15, 30, 2147483}),
    ByName());

// "#" starts a comment in a scenario, so this file is written by the test.
TEST(Settings, CommentLinesAreIgnored)
{
    Sandbox box;
    box.script("halvory-sim.sh", quiet_script);
    box.write("halvory-sim.conf", "# lux_threshold=20\n#delay_light_off=1\nlight_ctrl_cycle=4\n");
    RunResult r = run_sim(box, quick + "at 1 end\n");
    EXPECT_EQ(r.out, echo(15, 30, 4));
}

// A file that is there at the start is read in the first cycle, and its echo
// comes before the first script run.
TEST(Settings, FilePresentAtStartIsReadFirst)
{
    Sandbox box;
    box.script("halvory-sim.sh", "echo \"script $1\"\n");
    box.write("halvory-sim.conf", "lux_threshold=20\ndelay_light_off=45\nlight_ctrl_cycle=60\n");
    RunResult r = run_sim(box, quick + "at 1 end\n");
    EXPECT_EQ(r.out, echo(20, 45, 60));  // a 60 s cycle: no script run in the first second
    box.write("halvory-sim.conf", "lux_threshold=20\n");
    r = run_sim(box, quick + "at 1 end\n");
    EXPECT_EQ(r.out, echo(20, 30, 10) + "script off\n");
}

// The time last seen starts at zero, so a file stamped exactly zero is not
// noticed until its time changes.
TEST(Settings, FileStampedZeroIsNotRead)
{
    Sandbox box;
    box.script("halvory-sim.sh", quiet_script);
    box.write("halvory-sim.conf", "lux_threshold=20\n");
    const timespec zero[2] = {{0, 0}, {0, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, box.path("halvory-sim.conf").c_str(), zero, 0), 0);
    RunResult r = run_sim(box, quick + "at 1 settings-touch\nat 2 end\n");
    EXPECT_EQ(r.out, echo(20, 30, 10));
}

// A folder by that name passes stat but gives no lines: one echo of the
// values in force, and no further one while its time stays.
TEST(Settings, DirectoryInPlaceOfTheFile)
{
    Sandbox box;
    box.script("halvory-sim.sh", quiet_script);
    box.make_dir("halvory-sim.conf");
    RunResult r = run_sim(box, quick + "at 5 end\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, echo(15, 30, 10));
}

// A FIFO or a device by that name is not opened: the loop goes on, with one
// echo of the values in force. Opening a FIFO would wait for a writer for
// good, and a device such as /dev/zero would never end.
TEST(Settings, FifoOrDeviceInPlaceOfTheFile)
{
    for (const char* target : {"fifo", "/dev/zero", "/dev/urandom"}) {
        SCOPED_TRACE(target);
        Sandbox box;
        box.script("halvory-sim.sh", quiet_script);
        const std::string conf = box.path("halvory-sim.conf");
        if (std::string(target) == "fifo") {
            ASSERT_EQ(::mkfifo(conf.c_str(), 0644), 0);
        } else {
            box.link("halvory-sim.conf", target);
        }
        Launch launch = sim_launch(box, quick + "at 5 end\n");
        launch.timeout_seconds = 15;
        RunResult r = run(box, launch);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, echo(15, 30, 10));
        EXPECT_EQ(last(r.trace), "5000.000 end");
    }
}

TEST(Settings, TouchReadsTheFileAgain)
{
    Sandbox box;
    box.script("halvory-sim.sh", quiet_script);
    RunResult r = run_sim(box, quick + settings_statement("1", "lux_threshold=20\n") +
                                   "at 2 settings-touch\nat 3 settings-touch\nat 4 end\n");
    EXPECT_EQ(r.out, echo(20, 30, 10) + echo(20, 30, 10) + echo(20, 30, 10));
}

TEST(Settings, TouchCreatesAMissingFileEmpty)
{
    Sandbox box;
    box.script("halvory-sim.sh", quiet_script);
    RunResult r = run_sim(box, quick + "at 1 settings-touch\nat 2 end\n");
    EXPECT_EQ(r.out, echo(15, 30, 10));
    EXPECT_EQ(box.read("halvory-sim.conf"), "");
}

struct TouchCase {
    const char* name;
    const char* replacement;  // the statement that puts it in the file's place
    mode_t kind;              // what stays there after the touch
    int echoes_after_touch;   // a link's own time is not what the controller sees
};

void PrintTo(const TouchCase& c, std::ostream* os)
{
    *os << c.name;
}

class TouchInPlace : public testing::TestWithParam<TouchCase> {};

// A touch moves only a time: a FIFO or a folder stays what it is, with a new
// time that the controller sees; a link stays a link, and the device it points
// to keeps its time.
TEST_P(TouchInPlace, LeavesWhatIsThere)
{
    const TouchCase& c = GetParam();
    Sandbox box;
    box.script("halvory-sim.sh", quiet_script);
    RunResult r = run_sim(box, "script takes 0\n" + settings_statement("0.5", "lux_threshold=20\n") + "at 1 " +
                                   c.replacement + "\nat 2 settings-touch\nat 3 end\n");
    EXPECT_EQ(r.status, 0);
    std::string expected;
    for (int i = 0; i < 2 + c.echoes_after_touch; ++i) expected += echo(20, 30, 10);
    EXPECT_EQ(r.out, expected);
    struct stat entry {};
    ASSERT_EQ(::lstat(box.path("halvory-sim.conf").c_str(), &entry), 0);
    EXPECT_EQ(entry.st_mode & S_IFMT, c.kind);
}

INSTANTIATE_TEST_SUITE_P(Settings, TouchInPlace,
                         testing::Values(TouchCase{"fifo", "settings-fifo", S_IFIFO, 1},
                                         TouchCase{"folder", "settings-dir", S_IFDIR, 1},
                                         TouchCase{"link_to_dev_zero", "settings-link /dev/zero", S_IFLNK, 0}),
                         ByName());

// Without a file nothing is printed and the values read last stay in force; a
// key that the new file no longer has keeps its value too. A light level of
// 17 lx is dark only below the file's threshold of 20.
TEST(Settings, RemovedFileKeepsTheValues)
{
    Sandbox box;
    box.script("halvory-sim.sh", quiet_script);
    RunResult r = run_sim(box, quick + "at 0 lux 17\n" + settings_statement("1", "lux_threshold=20\n") +
                                   "at 2 settings-remove\n"
                                   "at 3 motion on\n"
                                   "at 3.3 motion off\n" +
                                   settings_statement("6", "delay_light_off=5\n") + "at 10 end\n");
    EXPECT_EQ(r.out, echo(20, 30, 10) + "PIR (17-)\nLIGHT ON\n" + echo(20, 5, 10) + "LIGHT OFF\n");
    EXPECT_TRUE(in_order(r.trace, {"2000.000 scenario settings-remove", "3372.016 light on", "8412.016 light off"}));
    EXPECT_EQ(box.read("halvory-sim.conf"), "delay_light_off=5\n");
}

}  // namespace
}  // namespace e2e
