// The settings check against the controller itself: one table of settings
// files, each run through halvory-sim (whose echo shows what the controller
// really took) and through halvory-check-sim on the same file. The values must
// agree, and each line that does not do what it seems to is named.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "check_run.h"

namespace e2e {
namespace {

enum class FileKind { text, missing, fifo, folder, time_zero };

struct SettingsCase {
    const char* name;
    std::string text;
    int lux, off, cycle;  // what the controller uses
    const char* todo;     // part of a line of what to do; "" when all is ok
    FileKind kind = FileKind::text;
    bool fails = false;  // FAIL rather than warn: the light is of no use
};

void PrintTo(const SettingsCase& c, std::ostream* os)
{
    *os << c.name;
}

std::string lines_of(int count, const std::string& line)
{
    std::string text;
    for (int i = 0; i < count; ++i) text += line;
    return text;
}

void put_settings(const Sandbox& box, const SettingsCase& c)
{
    const std::string path = box.path("halvory-sim.conf");
    switch (c.kind) {
    case FileKind::text: box.write("halvory-sim.conf", c.text); break;
    case FileKind::missing: break;
    case FileKind::fifo: ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); break;
    case FileKind::folder: box.make_dir("halvory-sim.conf"); break;
    case FileKind::time_zero: {
        box.write("halvory-sim.conf", c.text);
        const timespec epoch[2] = {{0, 0}, {0, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), epoch, 0), 0);
        break;
    }
    }
}

// The three values of the check's settings line.
bool check_values(const std::string& line, int* lux, int* off, int* cycle)
{
    const auto at = line.find("lux_threshold = ");
    return at != std::string::npos &&
           std::sscanf(line.c_str() + at, "lux_threshold = %d lux, delay_light_off = %d sec, light_ctrl_cycle = %d sec",
                       lux, off, cycle) == 3;
}

class CheckSettings : public testing::TestWithParam<SettingsCase> {};

TEST_P(CheckSettings, AgreesWithTheController)
{
    const SettingsCase& c = GetParam();
    Sandbox box;
    box.script("halvory-sim.sh", quiet_script);
    put_settings(box, c);

    // The controller's first cycle reads the file and echoes what it took.
    RunResult controller = run_sim(box, "at 1 end\n");
    ASSERT_EQ(controller.status, 0) << controller.err;
    // A file of time 0 looks as if it had been read already: no echo.
    const bool echoed = c.kind != FileKind::missing && c.kind != FileKind::time_zero;
    EXPECT_EQ(controller.out, echoed ? echo(c.lux, c.off, c.cycle) : "");

    Launch launch;
    launch.program = check_simulator_path();
    launch.argv0 = "halvory-check-sim";
    launch.args = {"-w", "1", "./halvory-sim"};
    launch.scenario = std::string(i2c_pins) + "at 1 motion on\nat 1.1 motion off\n";
    RunResult r = run(box, launch);
    const std::string line = check_line(r, "settings");
    int lux = 0, off = 0, cycle = 0;
    ASSERT_TRUE(check_values(line, &lux, &off, &cycle)) << r.out;
    EXPECT_EQ(lux, c.lux);
    EXPECT_EQ(off, c.off);
    EXPECT_EQ(cycle, c.cycle);
    if (c.todo[0] == '\0') {
        EXPECT_EQ(line.rfind("ok    settings    ./halvory-sim.conf", 0), 0u) << line;
        EXPECT_EQ(todo_of(r, "settings"), "");
    } else {
        EXPECT_EQ(
            line.rfind(c.fails ? "FAIL  settings    ./halvory-sim.conf" : "warn  settings    ./halvory-sim.conf", 0),
            0u)
            << line;
        EXPECT_EQ(r.status, c.fails ? 2 : 1) << r.out;
        EXPECT_NE(todo_of(r, "settings").find(c.todo), std::string::npos) << todo_of(r, "settings");
    }
}

const std::string long_comment = "#" + std::string(254, 'x');  // 255 characters: one whole piece

INSTANTIATE_TEST_SUITE_P(
    Files, CheckSettings,
    testing::Values(
        SettingsCase{"plain", "lux_threshold=20\ndelay_light_off=45\nlight_ctrl_cycle=60\n", 20, 45, 60, ""},
        SettingsCase{"crlf_and_comments", "# evening\r\nlux_threshold=20\r\n# lux_threshold=3\r\n\r\n", 20, 30, 10, ""},
        SettingsCase{"last_one_wins", "lux_threshold=3\nlux_threshold=4\n", 4, 30, 10, ""},
        SettingsCase{"blank_after_equals", "lux_threshold= 20\n", 20, 30, 10, ""},
        SettingsCase{
            "blank_before_equals", "lux_threshold = 50\n", 15, 30, 10,
            "line 1: \"lux_threshold \" has blanks around the key: the line is ignored; write lux_threshold=50"},
        SettingsCase{"leading_blank", "delay_light_off=5\n lux_threshold=20\n", 15, 5, 10,
                     "line 2: \" lux_threshold\" has blanks around the key"},
        SettingsCase{"not_a_number", "delay_light_off=thirty\n", 15, 0, 10,
                     "line 1: delay_light_off=thirty is not a whole number: read as 0 s", FileKind::text, true},
        SettingsCase{"never_on", "delay_light_off=0\n", 15, 0, 10, "delay_light_off is 0 s: the light never turns on",
                     FileKind::text, true},
        SettingsCase{"never_on_below_zero", "delay_light_off=-30\n", 15, -30, 10,
                     "delay_light_off is -30 s: the light never turns on", FileKind::text, true},
        SettingsCase{"on_only_when_measurement_fails", "lux_threshold=0\n", 0, 30, 10,
                     "lux_threshold is 0 lux: no light level is below it, so the light goes on only when a "
                     "measurement fails",
                     FileKind::text, true},
        SettingsCase{"threshold_below_zero", "lux_threshold=-5\n", -5, 30, 10, "lux_threshold is -5 lux",
                     FileKind::text, true},
        SettingsCase{"threshold_of_one", "lux_threshold=1\n", 1, 30, 10, ""},
        SettingsCase{"cut_at_the_point", "delay_light_off=1.5\n", 15, 1, 10,
                     "line 1: delay_light_off=1.5 is not a whole number: cut at the first non-digit, read as 1 s"},
        SettingsCase{"typo", "lux_treshold=5\n", 15, 30, 10,
                     "line 1: unknown key \"lux_treshold\": ignored; the nearest known key is lux_threshold"},
        SettingsCase{"upper_case", "DELAY_LIGHT_OFF=5\n", 15, 30, 10, "the nearest known key is delay_light_off"},
        SettingsCase{"far_from_every_key", "colour=warm\n", 15, 30, 10,
                     "line 1: unknown key \"colour\": ignored; the keys are lux_threshold, delay_light_off and "
                     "light_ctrl_cycle"},
        SettingsCase{"the_bus_is_no_setting", "i2c_bus=3\n", 15, 30, 10,
                     "line 1: i2c_bus is not a setting: the I2C bus is the controller's option -d; for the service "
                     "write HALVORY_OPTIONS=\"-d /dev/i2c-3\" in /etc/default/halvory; the line is ignored"},
        SettingsCase{"the_device_is_no_setting", "device=/dev/i2c-20\n", 15, 30, 10,
                     "device is not a setting: the I2C bus is the controller's option -d; for the service write "
                     "HALVORY_OPTIONS=\"-d /dev/i2c-20\" in /etc/default/halvory"},
        SettingsCase{"saturated", "lux_threshold=99999999999\n", 2147483647, 30, 10,
                     "line 1: lux_threshold=99999999999 is out of range: read as 2147483647 lux"},
        SettingsCase{"seconds_saturated", "delay_light_off=3000000\n", 15, 2147483, 10,
                     "line 1: delay_light_off=3000000 does not fit in the controller's milliseconds (2147483 s at "
                     "most): read as 2147483 s",
                     FileKind::text, true},
        SettingsCase{"longest_delay", "delay_light_off=2147483\n", 15, 2147483, 10, ""},
        SettingsCase{"cycle_saturated", "light_ctrl_cycle=2147484\n", 15, 30, 2147483,
                     "light_ctrl_cycle=2147484 does not fit in the controller's milliseconds", FileKind::text, true},
        SettingsCase{"script_every_cycle", "light_ctrl_cycle=-5\n", 15, 30, -5,
                     "light_ctrl_cycle is -5 s: the script runs in every 300 ms cycle"},
        SettingsCase{"long_line", long_comment + "lux_threshold=3\n", 3, 30, 10,
                     "line 1 is longer than 255 characters: the controller reads it as several lines"},
        SettingsCase{"line_of_255", long_comment + "\nlux_threshold=3\n", 3, 30, 10, ""},
        SettingsCase{"line_of_255_with_crlf", long_comment + "\r\nlux_threshold=3\r\n", 3, 30, 10, ""},
        SettingsCase{"past_64_kib", lines_of(656, "#" + std::string(98, 'x') + "\n") + "lux_threshold=3\n", 15, 30, 10,
                     "the file is longer than 64 KiB"},
        SettingsCase{"missing", "", 15, 30, 10, "", FileKind::missing},
        SettingsCase{"fifo", "", 15, 30, 10, "./halvory-sim.conf is a FIFO: the controller does not read it",
                     FileKind::fifo},
        SettingsCase{"folder", "", 15, 30, 10, "./halvory-sim.conf is a folder", FileKind::folder},
        SettingsCase{"time_zero", "lux_threshold=50\n", 15, 30, 10,
                     "./halvory-sim.conf has the modification time 0 (1970-01-01): the controller never reads it "
                     "and keeps its built-in values; run touch ./halvory-sim.conf",
                     FileKind::time_zero}),
    ByName());

}  // namespace
}  // namespace e2e
