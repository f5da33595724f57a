// halvory-check on the simulated board: the report of a working board, and
// each warning and failure of the board, register, controller, pin, sensor,
// motion, proximity and light checks, shown by a scenario or a fixture tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "check_run.h"

namespace e2e {
namespace {

// Someone walks past during the motion watch (0.36 s to 2.36 s after the
// first measurement) and holds a hand close during the second proximity
// watch (from 4.16 s on).
const std::string working_board = std::string("board pi4b\n") + i2c_pins +
                                  "script takes 0\n"
                                  "at 0 lux 5\n"
                                  "at 1 motion on\n"
                                  "at 1.5 motion off\n"
                                  "at 4.5 near on\n"
                                  "at 6.5 near off\n";

void set_up_controller_files(const Sandbox& box)
{
    box.write("halvory.conf", "lux_threshold=20\ndelay_light_off=45\nlight_ctrl_cycle=60\n");
    box.script("halvory.sh", quiet_script);
}

// The last function each pin was given, from the trace's func lines.
std::map<int, int> last_functions(const RunResult& r)
{
    std::map<int, int> last;
    for (const auto& line : of_kind(r.trace, "func")) {
        int pin = 0, code = 0;
        double t = 0;
        if (std::sscanf(line.c_str(), "%lf func %d %d", &t, &pin, &code) == 3) last[pin] = code;
    }
    return last;
}

TEST(CheckWorkingBoard, EveryCheckIsOk)
{
    Sandbox box;
    set_up_controller_files(box);
    RunResult r = run_check(box, working_board);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(check_line(r, "board"),
              "ok    board       Raspberry Pi 4 Model B Rev 1.4, revision c03114, BCM2711, "
              "base 0xfe000000, type 17");
    EXPECT_EQ(check_line(r, "registers"), "ok    registers   /dev/mem maps the GPIO, clock-manager and PWM pages");
    EXPECT_EQ(check_line(r, "controller"), "ok    controller  no halvory process, halvory.service not active");
    EXPECT_EQ(check_line(r, "pins"),
              "ok    pins        GPIO2 ALT0, GPIO3 ALT0 (I2C); GPIO10 input, GPIO6 input, "
              "GPIO13 input, GPIO21 input; SPI off, audio off");
    EXPECT_EQ(check_line(r, "sensor"), "ok    sensor      BH1750 at 0x23 on /dev/i2c-1: 5 lx");
    EXPECT_EQ(check_line(r, "motion"), "ok    motion      GPIO10 low; 1 rising edge in 2 s");
    EXPECT_EQ(check_line(r, "proximity"),
              "ok    proximity   receiver high at rest; keep clear: 0 of 6 bursts echoed; "
              "hand close: 4 of 6 echoed");
    EXPECT_EQ(check_line(r, "settings"),
              "ok    settings    ./halvory.conf: lux_threshold = 20 lux, delay_light_off = "
              "45 sec, light_ctrl_cycle = 60 sec");
    EXPECT_EQ(check_line(r, "script"),
              "ok    script      ./halvory.sh off: exit 0 in 0 ms (outside the service's "
              "sandbox and environment)");
    EXPECT_EQ(check_line(r, "light"), "ok    light       GPIO21 input, low: light off; not switched (--light on|off)");
    EXPECT_EQ(check_line(r, "commands"),
              "ok    commands    no socket at /run/halvory/halvory.sock: the controller is not running");
    EXPECT_EQ(split_lines(r.out).size(), 11u) << r.out;  // one line per check, nothing to do
    EXPECT_TRUE(of_kind(r.trace, "fault").empty()) << first(of_kind(r.trace, "fault"));
}

TEST(CheckWorkingBoard, LeavesNothingChanged)
{
    Sandbox box;
    set_up_controller_files(box);
    RunResult r = run_check(box, working_board);
    ASSERT_EQ(r.status, 0) << r.out;
    // Every pin it set up has the function it had at reset: an input.
    for (const auto& [pin, code] : last_functions(r)) EXPECT_EQ(code, 0) << "GPIO" << pin;
    EXPECT_TRUE(of_kind(r.trace, "light").empty());
    // The carrier is stopped.
    const std::string pwm = last(of_kind(r.trace, "pwm"));
    EXPECT_NE(pwm.find(" 2 en=0 "), std::string::npos) << pwm;
    // The sensor is powered down.
    std::vector<std::string> writes;
    for (const auto& line : of_kind(r.trace, "i2c"))
        if (line.find(" w ") != std::string::npos) writes.push_back(line);
    EXPECT_NE(last(writes).find("i2c 0x23 w 0x00"), std::string::npos) << last(writes);
}

TEST(CheckWorkingBoard, PinsInUseGetTheirFunctionsBack)
{
    Sandbox box;
    set_up_controller_files(box);
    // GPIO13 left on its PWM function and GPIO10 as an output by other programs.
    RunResult r = run_check(box, "pin 13 func 4\npin 10 func 1\n" + working_board);
    const auto last = last_functions(r);
    EXPECT_EQ(last.at(13), 4);
    EXPECT_EQ(last.at(10), 1);
}

// The PWM clock as other users left it at reset: every clock line of the
// check's run, and the lines that follow the carrier's stop, as far as they
// make the state at the end.
struct ClockCase {
    const char* name;
    std::string board;
    std::vector<std::string> clock;
    std::vector<std::string> after_carrier;
};

void PrintTo(const ClockCase& c, std::ostream* os)
{
    *os << c.name;
}

class CheckPwmClock : public testing::TestWithParam<ClockCase> {};

// Without time and, for a state line, without pull and level.
std::string event_of(const std::string& line)
{
    const std::string event = line.substr(line.find(' ') + 1);
    return event.compare(0, 6, "state ") == 0 ? event.substr(0, event.find(" pull=")) : event;
}

TEST_P(CheckPwmClock, GoesBackAsItWasWhenTheCarrierStops)
{
    const ClockCase& c = GetParam();
    Sandbox box;
    set_up_controller_files(box);
    // The script check's run (4 s from 5.96 s on) crosses the end, so the
    // state lines come after the proximity check has put everything back.
    RunResult r = run_check(box, "board pi4b\n" + std::string(i2c_pins) + c.board +
                                     "script takes 4\n"
                                     "at 0 lux 5\n"
                                     "at 1 motion on\n"
                                     "at 1.5 motion off\n"
                                     "at 4.5 near on\n"
                                     "at 6.5 near off\n"
                                     "at 8 end\n");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(of_kind(r.trace, "fault").empty()) << first(of_kind(r.trace, "fault"));
    std::vector<std::string> clock;
    for (const auto& line : of_kind(r.trace, "clock")) clock.push_back(event_of(line));
    EXPECT_EQ(clock, c.clock);

    const std::vector<std::string> events = of_kinds(r.trace, {"clock", "pwm", "func", "state", "end"});
    const auto carrier_stop = std::find(events.begin(), events.end(), last(of_kind(r.trace, "pwm")));
    ASSERT_NE(carrier_stop, events.end());
    EXPECT_EQ(event_of(*carrier_stop), "pwm 0 2 en=0 ms=1 pol=0 rng=0 dat=0");
    std::vector<std::string> after;
    for (auto line = carrier_stop + 1; line != events.end(); ++line) after.push_back(event_of(*line));
    EXPECT_EQ(after, c.after_carrier);
    EXPECT_EQ(count(r.trace, "8000.000 state 13 func=0 pull=none level=0"), 1);  // the LED dark
}

// Every pin is an input again, as at reset.
const std::vector<std::string> inputs_at_end = {"state 6 func=0", "state 10 func=0", "state 13 func=0",
                                                "state 21 func=0", "end"};

std::vector<std::string> then(std::vector<std::string> lines, const std::vector<std::string>& more)
{
    lines.insert(lines.end(), more.begin(), more.end());
    return lines;
}

INSTANTIATE_TEST_SUITE_P(
    AtReset, CheckPwmClock,
    testing::Values(
        ClockCase{"stopped", "", {"clock pwm 6 0xf000 1", "clock pwm off"}, then({"clock pwm off"}, inputs_at_end)},
        ClockCase{"analogue_audio",
                  "clock pwm 1 0x5000 0\n",
                  {"clock pwm off", "clock pwm 6 0xf000 1", "clock pwm off", "clock pwm 1 0x5000 0"},
                  then({"clock pwm off", "clock pwm 1 0x5000 0"}, inputs_at_end)}),
    ByName());

TEST(CheckWorkingBoard, WaitsBySleepingOnTheTimeBase)
{
    Sandbox box;
    set_up_controller_files(box);
    Launch launch;
    launch.program = check_simulator_path();
    launch.argv0 = "halvory-check-sim";
    launch.args = {"-w", "2", "./halvory"};
    launch.scenario = working_board;
    launch.env = {"HALVORY_SIM_TRACE_EXTRA=sleep"};
    RunResult r = run(box, launch);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // A program that spins ends the run with `fault stalled`; this one sleeps
    // through each watch: one motion sample every 10 ms for 2 s at least.
    EXPECT_TRUE(of_kind(r.trace, "fault").empty());
    EXPECT_GE(of_kind(r.trace, "sleep").size(), 200u);
    // The prompts go to standard error, whole lines, so the report stays one
    // line per check.
    EXPECT_EQ(r.err,
              "halvory-check: walk past the motion sensor now (2 s)\n"
              "halvory-check: keep clear of the IR sensor (2 s)\n"
              "halvory-check: hold a hand close in front of the IR sensor (2 s)\n");
    EXPECT_EQ(r.out.find("halvory-check:"), std::string::npos) << r.out;
}

// ---- Board -------------------------------------------------------------------

struct Case {
    const char* name;
    std::string scenario;
    std::string root;  // a fixture tree, or ""
    std::vector<std::string> args;
    const char* check;  // the check's name
    std::string line;   // its report line, whole
    std::string todo;   // a part of what to do
    int status;
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

class CheckCases : public testing::TestWithParam<Case> {};

TEST_P(CheckCases, ReportLineAndWhatToDo)
{
    const Case& c = GetParam();
    Sandbox box;
    set_up_controller_files(box);
    // Quick scripts take no simulated time, whatever the load of the machine.
    RunResult r = run_check(box, "script takes 0\n" + c.scenario, c.args, c.root.empty() ? "" : check_root(c.root));
    std::string line = c.line;
    // qemu-user answers an ioctl that it does not translate, I2C_FUNCS on a
    // real file among them, with ENOSYS where the kernel says ENOTTY.
    const std::string enotty = "Inappropriate ioctl for device";
    if (emulated() && line.find(enotty) != std::string::npos)
        line.replace(line.find(enotty), enotty.size(), "Function not implemented");
    expect_check(r, c.check, line, c.todo, c.status);
}

INSTANTIATE_TEST_SUITE_P(
    Board, CheckCases,
    testing::Values(
        Case{"unknown",
             "board unknown\n",
             "pi1-cpuinfo",
             {},
             "board",
             "FAIL  board       no device-tree model, revision 000e, BCM2835, base 0x00000000, type 0",
             "not a board the controller knows",
             2},
        // Neither the device tree's cell nor a /proc/cpuinfo, or one without a
        // "Revision" line.
        Case{"no_revision_nor_cpuinfo",
             "board unknown\n",
             "",
             {},
             "board",
             "FAIL  board       no device-tree model, no revision code, SoC unknown, base 0x00000000, type 0",
             "not a board the controller knows",
             2},
        Case{"no_revision_in_cpuinfo",
             "board unknown\n",
             "cpuinfo-no-revision",
             {},
             "board",
             "FAIL  board       no device-tree model, no revision code, SoC unknown, base 0x00000000, type 0",
             "not a board the controller knows",
             2},
        Case{"pi1",
             std::string("board pi1b\n") + i2c_pins,
             "",
             {},
             "board",
             "ok    board       Raspberry Pi Model B Rev 2, revision 000e, BCM2835, base 0x20000000, type 1",
             "",
             1},
        Case{"zero2w",
             std::string("board zero2w\n") + i2c_pins,
             "",
             {},
             "board",
             "ok    board       Raspberry Pi Zero 2 W Rev 1.0, revision 902120, BCM2710, base 0x3f000000, type 18",
             "",
             1}),
    ByName());

// ---- Register access ---------------------------------------------------------------

INSTANTIATE_TEST_SUITE_P(
    Registers, CheckCases,
    testing::Values(
        Case{"not_root",
             "mem denied\n",
             "",
             {},
             "registers",
             "FAIL  registers   /dev/mem: Permission denied: not root",
             "sudo halvory-check",
             2},
        Case{"no_capability",
             "mem locked-down\n",
             "",
             {},
             "registers",
             "FAIL  registers   /dev/mem: Operation not permitted: no CAP_SYS_RAWIO",
             "CAP_SYS_RAWIO",
             2},
        Case{"lockdown",
             "mem locked-down\n",
             "lockdown",
             {},
             "registers",
             "FAIL  registers   /dev/mem: Operation not permitted: kernel lockdown (integrity)",
             "lockdown=none",
             2},
        Case{"strict_devmem_debian",
             "mem map-denied 1\n",
             "debian-strict",
             {},
             "registers",
             "FAIL  registers   mapping refused: CONFIG_IO_STRICT_DEVMEM=y (/boot/config-6.1.0-18-arm64), "
             "no iomem=relaxed in /proc/cmdline",
             "boot with iomem=relaxed: Debian's Pi image: add it to /etc/default/raspi-extra-cmdline, run "
             "update-initramfs -u, reboot",
             2},
        Case{"strict_devmem_relaxed",
             "mem map-denied 3\n",
             "ubuntu-relaxed",
             {},
             "registers",
             "FAIL  registers   mapping refused (Operation not permitted) although the kernel was booted with "
             "iomem=relaxed",
             "security module",
             2},
        Case{"not_strict",
             "mem map-denied 2\n",
             "rpios-not-strict",
             {},
             "registers",
             "FAIL  registers   mapping refused (Operation not permitted) although CONFIG_IO_STRICT_DEVMEM is not "
             "set (/boot/config-6.6.51+rpt-rpi-v8)",
             "security module",
             2},
        Case{"no_kernel_config",
             "mem map-denied 2\n",
             "grub-no-config",
             {},
             "registers",
             "FAIL  registers   mapping refused (Operation not permitted); kernel configuration not found",
             "add it to GRUB_CMDLINE_LINUX in /etc/default/grub, run update-grub, reboot",
             2},
        Case{"out_of_memory",
             "mem map-fail 4\n",
             "",
             {},
             "registers",
             "FAIL  registers   mapping failed: Cannot allocate memory",
             "ulimit -l",
             2}),
    ByName());

// ---- Another controller ------------------------------------------------------------

INSTANTIATE_TEST_SUITE_P(
    Controller, CheckCases,
    testing::Values(
        Case{"process",
             working_board,
             "controller-process",
             {},
             "controller",
             "warn  controller  halvory runs as pid 812, halvory.service not active: only checks that change nothing",
             "sudo systemctl stop halvory",
             1},
        Case{"unit",
             working_board,
             "controller-unit",
             {},
             "controller",
             "warn  controller  no halvory process, halvory.service active: only checks that change nothing",
             "sudo systemctl stop halvory",
             1},
        Case{"sensor_not_measured",
             working_board,
             "controller-process",
             {},
             "sensor",
             "warn  sensor      not checked: the measurement while halvory runs",
             "stop the controller",
             1},
        Case{"proximity_not_checked",
             working_board,
             "controller-process",
             {},
             "proximity",
             "warn  proximity   not checked: the IR sensor while halvory runs",
             "stop the controller",
             1},
        Case{"light_refused",
             working_board,
             "controller-process",
             {"--light", "on"},
             "light",
             "FAIL  light       GPIO21 held by the running controller, pid 812, not tested: not switched",
             "stop it first",
             2}),
    ByName());

TEST(CheckController, RunningControllerIsLeftAlone)
{
    Sandbox box;
    set_up_controller_files(box);
    RunResult r = run_check(box, working_board, {"--light", "on"}, check_root("controller-process"));
    // No pin set-up, no measurement, no burst, no light.
    EXPECT_TRUE(of_kinds(r.trace, {"func", "pull", "set", "light", "pwm", "clock"}).empty())
        << first(of_kinds(r.trace, {"func", "pull", "set", "light", "pwm", "clock"}));
    EXPECT_TRUE(of_kind(r.trace, "i2c").empty()) << first(of_kind(r.trace, "i2c"));
    // What changes nothing is still checked: the motion input is watched.
    EXPECT_EQ(check_line(r, "motion"), "ok    motion      GPIO10 low; 1 rising edge in 2 s");
}
// The controller is found wherever /proc lists it: after other processes and
// after entries that are no process at all.
TEST(CheckController, FoundAfterOtherProcesses)
{
    Sandbox box;
    set_up_controller_files(box);
    const std::string proc = box.root() + "/system/proc";
    ASSERT_EQ(std::system(("mkdir -p " + proc + "/812").c_str()), 0);
    box.write("../system/proc/812/comm", "halvory\n");
    ASSERT_TRUE(listed_after_decoys(proc, "812", [&](int i) {
        const std::string decoy = std::to_string(100 + i);
        box.make_dir("../system/proc/" + decoy);
        box.write("../system/proc/" + decoy + "/comm", "kworker/0:1\n");
        box.make_dir("../system/proc/self" + std::to_string(i));
    }));
    RunResult r = run_check(box, working_board, {}, box.root() + "/system");
    EXPECT_EQ(check_line(r, "controller"),
              "warn  controller  halvory runs as pid 812, halvory.service not active: only checks that change nothing")
        << r.out;
}

// The processes of a fixture tree are the ones it describes, whatever the
// check's own process id: run as pid 1 of a process namespace of its own, the
// check still sees the halvory that the tree says runs as pid 1.
TEST(CheckController, FixtureProcessWithTheChecksOwnPid)
{
    if (std::system("unshare --user --map-root-user --pid --fork true 2>/dev/null") != 0)
        GTEST_SKIP() << "no user and process namespaces here";
    Sandbox box;
    set_up_controller_files(box);
    const std::string root = box.root() + "/system";
    ASSERT_EQ(std::system(("mkdir -p " + root + "/proc/1").c_str()), 0);
    box.write("../system/proc/1/comm", "halvory\n");
    Launch launch;
    launch.program = check_simulator_path();
    launch.args = {"-w", "2", "./halvory"};
    launch.scenario = working_board;
    launch.env = {"HALVORY_SIM_ROOT=" + root};
    launch.wrapper = {"/usr/bin/unshare", "--user", "--map-root-user", "--pid", "--fork", "--"};
    RunResult r = run(box, launch);
    EXPECT_EQ(check_line(r, "controller"),
              "warn  controller  halvory runs as pid 1, halvory.service not active: only checks that change nothing")
        << r.out << r.err;
    EXPECT_EQ(r.status, 1) << r.out;
}

// ---- Pins and the device tree ------------------------------------------------------

INSTANTIATE_TEST_SUITE_P(
    Pins, CheckCases,
    testing::Values(
        Case{"i2c_off",
             "at 0 lux 5\n",
             "",
             {},
             "pins",
             "FAIL  pins        GPIO2 input, GPIO3 input (I2C); GPIO10 input, GPIO6 input, GPIO13 input, GPIO21 input; "
             "SPI off, audio off",
             "dtparam=i2c_arm=on",
             2},
        Case{"spi_in_device_tree",
             "pin 2 func 4\npin 3 func 4\npin 10 func 4\n",
             "spi-on",
             {},
             "pins",
             "FAIL  pins        GPIO2 ALT0, GPIO3 ALT0 (I2C); GPIO10 ALT0, GPIO6 input, GPIO13 input, GPIO21 input; "
             "SPI on, audio off",
             "dtparam=spi=off",
             2},
        Case{"spidev_node",
             i2c_pins,
             "spidev",
             {},
             "pins",
             "FAIL  pins        GPIO2 ALT0, GPIO3 ALT0 (I2C); GPIO10 input, GPIO6 input, GPIO13 input, GPIO21 input; "
             "SPI on, audio off",
             "dtparam=spi=off",
             2},
        Case{"audio",
             std::string(i2c_pins) + "clock pwm 6 0x2000 1\n",
             "audio-on",
             {},
             "pins",
             "warn  pins        GPIO2 ALT0, GPIO3 ALT0 (I2C); GPIO10 input, GPIO6 input, GPIO13 input, GPIO21 input; "
             "SPI off, audio on",
             "dtparam=audio=off",
             1},
        Case{"disabled_nodes",
             i2c_pins,
             "spi-audio-off",
             {},
             "pins",
             "ok    pins        GPIO2 ALT0, GPIO3 ALT0 (I2C); GPIO10 input, GPIO6 input, GPIO13 input, GPIO21 input; "
             "SPI off, audio off",
             "",
             1}),
    ByName());

// ---- Light sensor ------------------------------------------------------------------

INSTANTIATE_TEST_SUITE_P(
    Sensor, CheckCases,
    testing::Values(
        Case{"dev_null",
             working_board,
             "",
             {"-d", "/dev/null"},
             "sensor",
             "FAIL  sensor      /dev/null is not an I2C adapter (I2C_FUNCS: Inappropriate ioctl for device)",
             "give the I2C device with -d",
             2},
        Case{"regular_file",
             working_board,
             "",
             {"-d", "halvory.conf"},
             "sensor",
             "FAIL  sensor      halvory.conf is a regular file, not an I2C bus",
             "give the I2C device with -d",
             2},
        Case{"missing_bus",
             working_board,
             "",
             {"-d", "/dev/i2c-7"},
             "sensor",
             "FAIL  sensor      /dev/i2c-7: No such file or directory; the I2C buses here: /dev/i2c-1",
             "give the sensor's bus with -d, one of /dev/i2c-1",
             2},
        Case{"missing_bus_among_three",
             "i2c /dev/i2c-20\ni2c /dev/i2c-3\n" + working_board,
             "",
             {"-d", "/dev/i2c-7"},
             "sensor",
             "FAIL  sensor      /dev/i2c-7: No such file or directory; the I2C buses here: /dev/i2c-1, /dev/i2c-3, "
             "/dev/i2c-20",
             "give the sensor's bus with -d, one of /dev/i2c-1, /dev/i2c-3, /dev/i2c-20",
             2},
        Case{"other_address",
             "sensor address 0x5c\n" + working_board,
             "",
             {},
             "sensor",
             "FAIL  sensor      no answer at 0x23 on /dev/i2c-1; something answers at 0x5c",
             "ADDR",
             2},
        Case{"unplugged",
             std::string(i2c_pins) + "at 0 sensor off\n",
             "",
             {},
             "sensor",
             "FAIL  sensor      no answer at 0x23 or 0x5c on /dev/i2c-1",
             "SDA to GPIO2",
             2},
        Case{"other_bus",
             "i2c /dev/i2c-3\n" + working_board,
             "",
             {"-d", "/dev/i2c-3"},
             "sensor",
             "ok    sensor      BH1750 at 0x23 on /dev/i2c-3: 5 lx",
             "",
             0}),
    ByName());

// ---- Motion ------------------------------------------------------------------------

INSTANTIATE_TEST_SUITE_P(
    Motion, CheckCases,
    testing::Values(Case{"nobody_walked_past",
                         std::string(i2c_pins) + "at 4.5 near on\n",
                         "",
                         {},
                         "motion",
                         "warn  motion      GPIO10 low; no rising edge in 2 s",
                         "walk past during the watch",
                         1},
                    Case{"high_all_the_time",
                         std::string(i2c_pins) + "at 0 motion on\nat 4.5 near on\n",
                         "",
                         {},
                         "motion",
                         "warn  motion      GPIO10 high the whole 2 s",
                         "warms up",
                         1},
                    Case{"two_passes",
                         std::string(i2c_pins) +
                             "at 0.5 motion on\nat 1 motion off\nat 1.5 motion on\nat 2 motion off\nat 4.5 near on\n",
                         "",
                         {},
                         "motion",
                         "ok    motion      GPIO10 low; 2 rising edges in 2 s",
                         "",
                         0}),
    ByName());

// ---- Proximity ---------------------------------------------------------------------

INSTANTIATE_TEST_SUITE_P(
    Proximity, CheckCases,
    testing::Values(
        Case{"receiver_low",
             std::string(i2c_pins) + "at 0 rx low\nat 1 motion on\nat 1.5 motion off\n",
             "",
             {},
             "proximity",
             "FAIL  proximity   receiver low at rest; keep clear: 0 of 6 bursts echoed; hand close: 0 of 6 echoed",
             "GPIO6",
             2},
        Case{"led_into_receiver",
             std::string(i2c_pins) + "at 0 near on\nat 1 motion on\nat 1.5 motion off\n",
             "",
             {},
             "proximity",
             "warn  proximity   receiver high at rest; keep clear: 6 of 6 bursts echoed; hand close: 6 of 6 echoed",
             "shines straight into the receiver",
             1},
        Case{"no_hand",
             std::string(i2c_pins) + "at 1 motion on\nat 1.5 motion off\n",
             "",
             {},
             "proximity",
             "warn  proximity   receiver high at rest; keep clear: 0 of 6 bursts echoed; hand close: 0 of 6 echoed",
             "hold it 5 to 20 cm in front",
             1}),
    ByName());

// ---- Light -------------------------------------------------------------------------

INSTANTIATE_TEST_SUITE_P(Light, CheckCases,
                         testing::Values(Case{"on",
                                              working_board,
                                              "",
                                              {"--light", "on"},
                                              "light",
                                              "ok    light       GPIO21 output, high: light switched on and left so",
                                              "",
                                              0},
                                         Case{"off",
                                              working_board,
                                              "",
                                              {"--light", "off"},
                                              "light",
                                              "ok    light       GPIO21 output, low: light switched off and left so",
                                              "",
                                              0},
                                         Case{"no_registers",
                                              "mem denied\n",
                                              "",
                                              {"--light", "on"},
                                              "light",
                                              "warn  light       not checked: GPIO21 needs the register access",
                                              "registers check",
                                              2}),
                         ByName());

TEST(CheckLight, OnIsLeftOn)
{
    Sandbox box;
    set_up_controller_files(box);
    RunResult r = run_check(box, working_board, {"--light", "on"});
    EXPECT_EQ(of_kind(r.trace, "light").size(), 1u);
    EXPECT_NE(last(of_kind(r.trace, "light")).find("light on"), std::string::npos);
}

// --light switches first, then the script runs once with the light's new
// state, so that whatever follows the script stays in step with the relay.
// Without the register access the state is unknown and the script is not run.
struct LightScriptCase {
    const char* name;
    std::string scenario;
    std::vector<std::string> args;
    std::vector<std::string> events;  // GPIO21's set-up, the light and the script runs, in order
    std::string script_line;
    std::string todo;  // a part of what to do; "" when ok
};

void PrintTo(const LightScriptCase& c, std::ostream* os)
{
    *os << c.name;
}

class CheckLightThenScript : public testing::TestWithParam<LightScriptCase> {};

// The trace's lines about GPIO21, the light and the script, without times.
std::vector<std::string> light_events(const RunResult& r)
{
    std::vector<std::string> events;
    for (const auto& line : of_kinds(r.trace, {"set", "func", "light", "script"})) {
        const std::string event = line.substr(line.find(' ') + 1);
        const bool pin21 = event.rfind("set 21 ", 0) == 0 || event.rfind("func 21 ", 0) == 0;
        if (pin21 || event.rfind("light ", 0) == 0 || event.rfind("script ", 0) == 0) events.push_back(event);
    }
    return events;
}

TEST_P(CheckLightThenScript, ScriptFollowsTheSwitchedLight)
{
    const LightScriptCase& c = GetParam();
    Sandbox box;
    set_up_controller_files(box);
    RunResult r = run_check(box, c.scenario, c.args);
    EXPECT_EQ(light_events(r), c.events) << r.out;
    EXPECT_EQ(check_line(r, "script"), c.script_line) << r.out;
    if (c.todo.empty())
        EXPECT_EQ(todo_of(r, "script"), "");
    else
        EXPECT_NE(todo_of(r, "script").find(c.todo), std::string::npos) << todo_of(r, "script");
}

INSTANTIATE_TEST_SUITE_P(
    Light, CheckLightThenScript,
    testing::Values(
        LightScriptCase{"on",
                        working_board,
                        {"--light", "on"},
                        {"set 21 1", "func 21 1", "light on", "script on 0"},
                        "ok    script      ./halvory.sh on: exit 0 in 0 ms (outside the service's sandbox and "
                        "environment)",
                        ""},
        LightScriptCase{"off",
                        working_board,
                        {"--light", "off"},
                        {"set 21 0", "func 21 1", "script off 0"},
                        "ok    script      ./halvory.sh off: exit 0 in 0 ms (outside the service's sandbox and "
                        "environment)",
                        ""},
        LightScriptCase{"unswitched",
                        working_board,
                        {},
                        {"script off 0"},
                        "ok    script      ./halvory.sh off: exit 0 in 0 ms (outside the service's sandbox and "
                        "environment)",
                        ""},
        LightScriptCase{"no_registers_on",
                        "mem denied\nscript takes 0\n",
                        {"--light", "on"},
                        {},
                        "warn  script      ./halvory.sh not run: the light's state is unknown without the "
                        "register access",
                        "a run with a guessed state could switch what follows the light the wrong way"},
        LightScriptCase{"no_registers",
                        "mem denied\nscript takes 0\n",
                        {},
                        {},
                        "warn  script      ./halvory.sh not run: the light's state is unknown without the "
                        "register access",
                        "make the registers check pass first"}),
    ByName());

TEST(CheckLightThenScript, ReportsTheLightBeforeTheScript)
{
    Sandbox box;
    set_up_controller_files(box);
    RunResult r = run_check(box, working_board, {"--light", "on"});
    const auto light = r.out.find("\nok    light ");
    const auto script = r.out.find("\nok    script ");
    ASSERT_NE(light, std::string::npos) << r.out;
    EXPECT_LT(light, script) << r.out;
}

// ---- Command line ------------------------------------------------------------------

struct UsageCase {
    const char* name;
    std::vector<std::string> args;
    const char* reason;
};

void PrintTo(const UsageCase& c, std::ostream* os)
{
    *os << c.name;
}

class CheckUsage : public testing::TestWithParam<UsageCase> {};

// What --help prints.
std::string help_text(const Sandbox& box)
{
    Launch launch;
    launch.program = check_simulator_path();
    launch.argv0 = "halvory-check-sim";
    launch.args = {"--help"};
    return run(box, launch).out;
}

TEST_P(CheckUsage, ReasonFirstThenUsageTextOnStandardErrorAndStatus2)
{
    const UsageCase& c = GetParam();
    Sandbox box;
    Launch launch;
    launch.program = check_simulator_path();
    launch.argv0 = "halvory-check-sim";
    launch.args = c.args;
    RunResult r = run(box, launch);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), std::string("halvory-check: ") + c.reason) << r.err;
    EXPECT_NE(r.err.find("\n\nusage: halvory-check [-d DEVICE] [-w SECONDS] [--light on|off] [PROGRAM]\n"),
              std::string::npos)
        << r.err;
    // The whole of it: the reason's line, a blank line and the usage text as
    // --help prints it, to its last newline.
    EXPECT_EQ(r.err, std::string("halvory-check: ") + c.reason + "\n\n" + help_text(box));
    EXPECT_TRUE(r.trace.empty()) << first(r.trace);
}

INSTANTIATE_TEST_SUITE_P(
    Options, CheckUsage,
    testing::Values(UsageCase{"unknown_option", {"-x"}, "invalid option: -x"},
                    UsageCase{"unknown_letter_of_a_group", {"-qd", "/dev/i2c-3"}, "invalid option: -q"},
                    UsageCase{"unknown_long_option", {"--lights", "on"}, "invalid option: --lights"},
                    UsageCase{"missing_argument", {"-d"}, "option needs an argument: -d"},
                    UsageCase{"watch_not_a_number", {"-w", "ten"}, "-w: not a number of seconds from 1 to 3600: ten"},
                    UsageCase{"watch_zero", {"-w", "0"}, "-w: not a number of seconds from 1 to 3600: 0"},
                    UsageCase{
                        "watch_past_its_limit", {"-w", "3601"}, "-w: not a number of seconds from 1 to 3600: 3601"},
                    UsageCase{"light_neither", {"--light", "dim"}, "--light: neither on nor off: dim"},
                    UsageCase{"two_programs", {"a", "b"}, "one program path only: b"},
                    UsageCase{"empty_program", {""}, "the program path is empty"}),
    ByName());

// The longest watch there is, an hour each, on the simulated clock (whose run
// ends a minute after the scenario's last statement).
INSTANTIATE_TEST_SUITE_P(Options, CheckCases,
                         testing::Values(Case{"watch_at_its_limit",
                                              std::string(i2c_pins) + "at 11000 lux 5\n",
                                              "",
                                              {"-w", "3600"},
                                              "motion",
                                              "warn  motion      GPIO10 low; no rising edge in 3600 s",
                                              "walk past during the watch",
                                              1}),
                         ByName());

// Without a program path the check looks where the service's program lives.
TEST(CheckUsage, WithoutAProgramPathTheServicesFilesAreChecked)
{
    Sandbox box;
    Launch launch;
    launch.program = check_simulator_path();
    launch.argv0 = "halvory-check-sim";
    launch.args = {"-w", "2"};
    // Without the register access the light's state is unknown, so no script
    // that this machine may hold there is run.
    launch.scenario = std::string(i2c_pins) + "mem denied\n";
    RunResult r = run(box, launch);
    EXPECT_NE(check_line(r, "settings").find(" /etc/halvory/halvory.conf"), std::string::npos) << r.out;
    EXPECT_NE(check_line(r, "script").find(" /etc/halvory/halvory.sh"), std::string::npos) << r.out;
    EXPECT_TRUE(of_kind(r.trace, "script").empty()) << first(of_kind(r.trace, "script"));
}

TEST(CheckUsage, HelpOnStandardOutput)
{
    Sandbox box;
    Launch launch;
    launch.program = check_simulator_path();
    launch.argv0 = "halvory-check-sim";
    launch.args = {"--help"};
    RunResult r = run(box, launch);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("usage: halvory-check", 0), 0u) << r.out;
    // Its last line whole, to the newline that ends the text.
    const std::string last_line = "\nExit status: 0 all ok, 1 warnings, 2 a failure or a usage error.\n";
    EXPECT_EQ(r.out.size() > last_line.size() ? r.out.substr(r.out.size() - last_line.size()) : r.out, last_line);
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// Raspberry Pi OS kernels give their configuration only as /proc/config.gz.
TEST(CheckRegisters, CompressedKernelConfiguration)
{
    Sandbox box;
    set_up_controller_files(box);
    const std::string root = box.root() + "/system";
    ASSERT_EQ(std::system(("mkdir -p " + root + "/proc/sys/kernel " + root + "/boot/firmware").c_str()), 0);
    box.write("../system/proc/sys/kernel/osrelease", "6.6.31+rpt-rpi-v8\n");
    box.write("../system/proc/cmdline", "console=tty1 root=PARTUUID=1234-02 rootwait\n");
    box.write("../system/boot/firmware/cmdline.txt", "console=tty1 root=PARTUUID=1234-02 rootwait\n");
    box.write("config", "CONFIG_DEVMEM=y\n# CONFIG_STRICT_DEVMEM is not set\nCONFIG_IO_STRICT_DEVMEM=y\n");
    ASSERT_EQ(std::system(("gzip -c " + box.path("config") + " > " + root + "/proc/config.gz").c_str()), 0);
    RunResult r = run_check(box, "mem map-denied 1\n", {}, root);
    EXPECT_EQ(check_line(r, "registers"),
              "FAIL  registers   mapping refused: CONFIG_IO_STRICT_DEVMEM=y (/proc/config.gz), "
              "no iomem=relaxed in /proc/cmdline");
    EXPECT_EQ(todo_of(r, "registers"),
              "boot with iomem=relaxed: add it to the one line of /boot/firmware/cmdline.txt and reboot");
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// iomem=relaxed counts only as a whole word of the kernel's command line.
struct CommandLineCase {
    const char* name;
    const char* command_line;
    bool relaxed;
};

void PrintTo(const CommandLineCase& c, std::ostream* os)
{
    *os << c.name;
}

class CheckCommandLine : public testing::TestWithParam<CommandLineCase> {};

TEST_P(CheckCommandLine, IomemRelaxedIsAWholeWord)
{
    const CommandLineCase& c = GetParam();
    Sandbox box;
    set_up_controller_files(box);
    const std::string root = box.root() + "/system";
    ASSERT_EQ(std::system(("mkdir -p " + root + "/proc/sys/kernel " + root + "/boot/firmware").c_str()), 0);
    box.write("../system/proc/sys/kernel/osrelease", "6.8.0-1004-raspi\n");
    box.write("../system/boot/config-6.8.0-1004-raspi", "CONFIG_DEVMEM=y\nCONFIG_IO_STRICT_DEVMEM=y\n");
    box.write("../system/proc/cmdline", c.command_line);
    box.write("../system/boot/firmware/cmdline.txt", c.command_line);
    RunResult r = run_check(box, "mem map-denied 1\n", {}, root);
    EXPECT_EQ(check_line(r, "registers"),
              c.relaxed ? "FAIL  registers   mapping refused (Operation not permitted) although the kernel was booted "
                          "with iomem=relaxed"
                        : "FAIL  registers   mapping refused: CONFIG_IO_STRICT_DEVMEM=y "
                          "(/boot/config-6.8.0-1004-raspi), no iomem=relaxed in /proc/cmdline");
}

INSTANTIATE_TEST_SUITE_P(
    Registers, CheckCommandLine,
    testing::Values(CommandLineCase{"alone", "iomem=relaxed", true},
                    CommandLineCase{"last_before_the_newline", "root=LABEL=writable iomem=relaxed\n", true},
                    CommandLineCase{"first", "iomem=relaxed rootwait\n", true},
                    CommandLineCase{"after_a_longer_word", "iomem=relaxed2 iomem=relaxed\n", true},
                    CommandLineCase{"inside_a_word", "rootwait xiomem=relaxed\n", false},
                    CommandLineCase{"a_longer_value", "iomem=relaxedx rootwait\n", false},
                    CommandLineCase{"at_the_end_of_a_longer_value", "rootwait iomem=relaxedx", false},
                    CommandLineCase{"none", "console=tty1 rootwait\n", false}),
    ByName());

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// The run that the README shows under "Checking the wiring" is what the
// program prints for it.
TEST(CheckReadme, ShowsARealRun)
{
    const std::string shown = readme_block("prints, with exit status 2");
    ASSERT_NE(shown, "");
    Sandbox box;
    RunResult r = run_readme_check(box);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, shown);
}

}  // namespace
}  // namespace e2e
