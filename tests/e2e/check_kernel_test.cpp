// halvory-check over the kernel's GPIO and PWM drivers: it takes the way the
// controller would take and says which; it reports the pins' chip, each of
// the controller's lines free or held (and by whom), the PWM chip and channel
// for GPIO13 or the missing or misplaced overlay, then watches the motion
// through the line's edge events, sends the bursts through the duty writes
// and switches the light through a line request.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "check_run.h"

namespace e2e {
namespace {

const std::string kernel = "HALVORY_BACKEND=kernel";

// As the register way's working board: someone walks past at 1 s (0.64 s
// into the motion watch) and holds a hand close during the second proximity
// watch.
const std::string room = std::string(i2c_pins) +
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

// The trace's events without their times.
std::vector<std::string> events_of(const std::vector<std::string>& lines)
{
    std::vector<std::string> events;
    for (const auto& line : lines) events.push_back(line.substr(line.find(' ') + 1));
    return events;
}

// ---- Every simulated board -------------------------------------------------------

struct BoardCase {
    const char* name;
    std::string board;
    std::vector<std::string> env;
    std::string way;
    std::string gpiochip;
    std::string pwm;
};

void PrintTo(const BoardCase& c, std::ostream* os)
{
    *os << c.name;
}

class CheckKernelBoard : public testing::TestWithParam<BoardCase> {};

TEST_P(CheckKernelBoard, EveryCheckIsOk)
{
    const BoardCase& c = GetParam();
    Sandbox box;
    set_up_controller_files(box);
    RunResult r = run_check(box, "board " + c.board + "\n" + room, {}, "", c.env);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(check_line(r, "way"), c.way);
    EXPECT_EQ(check_line(r, "gpiochip"), c.gpiochip);
    EXPECT_EQ(check_line(r, "lines"), "ok    lines       GPIO10 free, GPIO6 free, GPIO21 free");
    EXPECT_EQ(check_line(r, "pwm"), c.pwm);
    EXPECT_EQ(check_line(r, "registers"), "");  // the registers are not the way
    EXPECT_EQ(check_line(r, "pins"),
              "ok    pins        functions not shown by the kernel's drivers; SPI off, audio off");
    EXPECT_EQ(check_line(r, "motion"),
              "ok    motion      GPIO10 low; 1 rising edge in 2 s, the first 0.64 s after the "
              "start (edge events)");
    EXPECT_EQ(check_line(r, "proximity"),
              "ok    proximity   receiver high at rest; keep clear: 0 of 6 bursts echoed; "
              "hand close: 4 of 6 echoed");
    EXPECT_EQ(check_line(r, "light"), "ok    light       GPIO21 input, low: light off; not switched (--light on|off)");
    EXPECT_EQ(check_line(r, "script"),
              "ok    script      ./halvory.sh off: exit 0 in 0 ms (outside the service's "
              "sandbox and environment)");
    EXPECT_EQ(split_lines(r.out).size(), 14u) << r.out;  // one line per check, nothing to do
    // Nothing through "/dev/mem".
    EXPECT_TRUE(of_kind(r.trace, "map").empty()) << first(of_kind(r.trace, "map"));
    EXPECT_TRUE(of_kind(r.trace, "func").empty()) << first(of_kind(r.trace, "func"));
    EXPECT_TRUE(of_kind(r.trace, "fault").empty()) << first(of_kind(r.trace, "fault"));
}

const std::string by_variable = "ok    way         the kernel's GPIO and PWM drivers: HALVORY_BACKEND=kernel";
const std::string overlay_on_13 = "; the overlay muxes GPIO13 to it";

INSTANTIATE_TEST_SUITE_P(
    Boards, CheckKernelBoard,
    testing::Values(
        BoardCase{"pi1b",
                  "pi1b",
                  {kernel},
                  by_variable,
                  "ok    gpiochip    /dev/gpiochip0: pinctrl-bcm2835, 54 lines",
                  "ok    pwm         /sys/class/pwm/pwmchip0 (2020c000.pwm), channel 1 for GPIO13" + overlay_on_13},
        BoardCase{"pi3b",
                  "pi3b",
                  {kernel},
                  by_variable,
                  "ok    gpiochip    /dev/gpiochip0: pinctrl-bcm2835, 54 lines",
                  "ok    pwm         /sys/class/pwm/pwmchip0 (3f20c000.pwm), channel 1 for GPIO13" + overlay_on_13},
        BoardCase{"zero2w",
                  "zero2w",
                  {kernel},
                  by_variable,
                  "ok    gpiochip    /dev/gpiochip0: pinctrl-bcm2835, 54 lines",
                  "ok    pwm         /sys/class/pwm/pwmchip0 (3f20c000.pwm), channel 1 for GPIO13" + overlay_on_13},
        BoardCase{"pi4b",
                  "pi4b",
                  {kernel},
                  by_variable,
                  "ok    gpiochip    /dev/gpiochip0: pinctrl-bcm2711, 58 lines",
                  "ok    pwm         /sys/class/pwm/pwmchip0 (fe20c000.pwm), channel 1 for GPIO13" + overlay_on_13},
        // No setting at all: the board has only the kernel's drivers. The fan's
        // PWM chip is pwmchip0; the pins' is found by its block.
        BoardCase{"pi5_by_default",
                  "pi5",
                  {},
                  "ok    way         the kernel's GPIO and PWM drivers: the board has no BCM2835-style registers "
                  "(HALVORY_BACKEND unset)",
                  "ok    gpiochip    /dev/gpiochip0: pinctrl-rp1, 54 lines",
                  "ok    pwm         /sys/class/pwm/pwmchip2 (1f00098000.pwm), channel 1 for GPIO13; the overlay's "
                  "pins not in the device tree"},
        BoardCase{"pi5_older_kernel",
                  "pi5\ngpiochip pinctrl-rp1 54 4",
                  {kernel},
                  by_variable,
                  "ok    gpiochip    /dev/gpiochip4: pinctrl-rp1, 54 lines",
                  "ok    pwm         /sys/class/pwm/pwmchip2 (1f00098000.pwm), channel 1 for GPIO13; the overlay's "
                  "pins not in the device tree"}),
    ByName());

TEST(CheckKernelWay, PiFiveBoardIsSupported)
{
    Sandbox box;
    set_up_controller_files(box);
    RunResult r = run_check(box, "board pi5\n" + room);
    EXPECT_EQ(check_line(r, "board"),
              "ok    board       Raspberry Pi 5 Model B Rev 1.0, revision c04170, BCM2712, base 0x00000010, type 23");
}

// The check gives back what it took: each request is released, GPIO21 is
// an input again even where the kernel keeps released outputs, the carrier
// is dark, disabled and unexported, and the light never came on.
TEST(CheckKernelWay, LeavesNothingChanged)
{
    for (const std::string keep : {"", "gpio keep\n"}) {
        SCOPED_TRACE(keep.empty() ? "upstream kernel" : "gpio keep");
        Sandbox box;
        set_up_controller_files(box);
        RunResult r = run_check(box, "board pi4b\n" + keep + room, {}, "", {kernel});
        ASSERT_EQ(r.status, 0) << r.out;
        std::vector<std::string> light_line;
        for (const auto& event : events_of(of_kind(r.trace, "line")))
            if (event.rfind("line 21 ", 0) == 0) light_line.push_back(event);
        EXPECT_EQ(light_line,
                  (std::vector<std::string>{"line 21 released", "line 21 output 0", "line 21 input disabled"}));
        EXPECT_TRUE(of_kind(r.trace, "light").empty());
        const auto pwm = events_of(of_kind(r.trace, "pwmchip"));
        ASSERT_GE(pwm.size(), 3u);
        EXPECT_EQ(
            std::vector<std::string>(pwm.end() - 3, pwm.end()),
            (std::vector<std::string>{"pwmchip 0 1 duty_cycle 0", "pwmchip 0 1 enable 0", "pwmchip 0 1 unexport"}));
    }
}

// A channel that a killed controller left is the controller's to take over:
// the check darkens it, and leaves it exported.
TEST(CheckKernelWay, ChannelLeftLitIsDarkenedAndKept)
{
    Sandbox box;
    set_up_controller_files(box);
    RunResult r = run_check(box, "board pi4b\npwm left-lit\n" + room, {}, "", {kernel});
    const auto pwm = events_of(of_kind(r.trace, "pwmchip"));
    ASSERT_GE(pwm.size(), 2u);
    EXPECT_EQ(pwm[1], "pwmchip 0 1 duty_cycle 0");  // right after the period, before anything lights
    EXPECT_EQ(pwm.back(), "pwmchip 0 1 enable 0");
    EXPECT_EQ(std::count(pwm.begin(), pwm.end(), "pwmchip 0 1 unexport"), 0);
}

// Each lit slot of a burst is one duty write, and each dark one another, on
// the channel the controller sets up: 38 kHz, a third lit.
TEST(CheckKernelWay, BurstsAreDutyWrites)
{
    Sandbox box;
    set_up_controller_files(box);
    RunResult r = run_check(box, "board pi4b\n" + room, {}, "", {kernel});
    const auto pwm = events_of(of_kind(r.trace, "pwmchip"));
    ASSERT_GE(pwm.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(pwm.begin(), pwm.begin() + 4),
              (std::vector<std::string>{"pwmchip 0 1 export", "pwmchip 0 1 period 26316", "pwmchip 0 1 duty_cycle 0",
                                        "pwmchip 0 1 enable 1"}));
    int lit = 0;
    for (const auto& event : pwm) lit += event == "pwmchip 0 1 duty_cycle 8772" ? 1 : 0;
    EXPECT_GT(lit, 12);  // 12 bursts, each with lit slots
}

// The overlay's pin group is found wherever the device tree lists it: after
// other nodes with nodes of their own (one of them a "pwm_pins" without pins)
// and after other pin groups beside it.
TEST(CheckKernelWay, OverlayNodeFoundAfterOtherNodes)
{
    Sandbox box;
    set_up_controller_files(box);
    const std::string tree = "../system/proc/device-tree";
    const std::string gpio = tree + "/axi/pcie@120000/rp1/gpio@d0000";
    ASSERT_EQ(std::system(("mkdir -p " + box.path(gpio + "/pwm_pins")).c_str()), 0);
    box.write(gpio + "/pwm_pins/brcm,pins", std::string("\0\0\0\x12", 4));  // GPIO18
    ASSERT_TRUE(listed_after_decoys(box.path(tree), "axi", [&](int i) {
        const std::string node = tree + "/node" + std::to_string(i);
        box.make_dir(node);
        box.make_dir(node + "/pwm_pins");
        box.make_dir(node + "/pwm_pins/child");
    }));
    ASSERT_TRUE(listed_after_decoys(box.path(gpio), "pwm_pins", [&](int i) {
        const std::string group = gpio + "/group" + std::to_string(i) + "_pins";
        box.make_dir(group);
        box.write(group + "/brcm,pins", std::string("\0\0\0\x0d", 4));  // GPIO13, but not the PWM's group
    }));
    RunResult r = run_check(box, "board pi5\n" + room, {}, box.root() + "/system");
    EXPECT_EQ(check_line(r, "pwm"),
              "FAIL  pwm         /sys/class/pwm/pwmchip2 (1f00098000.pwm), channel 1 for GPIO13; the overlay muxes "
              "GPIO18, not GPIO13")
        << r.out;
}

// ---- The kernel's refusals ---------------------------------------------------------

struct KernelCase {
    const char* name;
    std::string scenario;
    std::string root;  // a fixture tree, or ""
    std::vector<std::string> env;
    const char* check;
    std::string line;
    std::string todo;  // a part of what to do
    int status;
};

void PrintTo(const KernelCase& c, std::ostream* os)
{
    *os << c.name;
}

class CheckKernelCases : public testing::TestWithParam<KernelCase> {};

TEST_P(CheckKernelCases, ReportLineAndWhatToDo)
{
    const KernelCase& c = GetParam();
    Sandbox box;
    set_up_controller_files(box);
    RunResult r = run_check(box, c.scenario + room, {}, c.root.empty() ? "" : check_root(c.root), c.env);
    expect_check(r, c.check, c.line, c.todo, c.status);
}

const std::string fe_pwm = "/sys/class/pwm/pwmchip0 (fe20c000.pwm), channel 1 for GPIO13";

INSTANTIATE_TEST_SUITE_P(
    Way, CheckKernelCases,
    testing::Values(
        KernelCase{"bogus",
                   "board pi4b\n",
                   "",
                   {"HALVORY_BACKEND=bogus"},
                   "way",
                   "FAIL  way         HALVORY_BACKEND=bogus names neither registers nor kernel",
                   "\"Error: RPIO::begin() = Invalid argument\"",
                   2},
        KernelCase{"bogus_checks_nothing_else",
                   "board pi4b\n",
                   "",
                   {"HALVORY_BACKEND=bogus"},
                   "motion",
                   "warn  motion      not checked: the motion input needs a way to drive the pins",
                   "way line",
                   2},
        KernelCase{
            "pi5_by_registers",
            "board pi5\n",
            "",
            {"HALVORY_BACKEND=registers"},
            "board",
            "FAIL  board       Raspberry Pi 5 Model B Rev 1.0, revision c04170, BCM2712, base 0x00000010, type 23",
            "unset HALVORY_BACKEND, or set it to kernel",
            2},
        KernelCase{"pi5_has_no_registers",
                   "board pi5\n",
                   "",
                   {"HALVORY_BACKEND=registers"},
                   "registers",
                   "FAIL  registers   not mapped: this board has no such registers",
                   "board line",
                   2},
        KernelCase{"registers_chosen_by_name",
                   "board pi4b\n",
                   "",
                   {"HALVORY_BACKEND=registers"},
                   "registers",
                   "ok    registers   /dev/mem maps the GPIO, clock-manager and PWM pages",
                   "",
                   0}),
    ByName());

INSTANTIATE_TEST_SUITE_P(
    GpioChip, CheckKernelCases,
    testing::Values(
        KernelCase{"denied",
                   "board pi4b\ngpiochip denied\n",
                   "",
                   {kernel},
                   "gpiochip",
                   "FAIL  gpiochip    /dev/gpiochip0 (Permission denied), /dev/gpiochip1 raspberrypi-exp-gpio: "
                   "not allowed",
                   "\"Error: RPIO::begin() = Permission denied\"",
                   2},
        KernelCase{"only_other_labels",
                   "board pi4b\ngpiochip gpio-mockup-A 8\n",
                   "",
                   {kernel},
                   "gpiochip",
                   "FAIL  gpiochip    no chip labelled pinctrl-bcm2835, pinctrl-bcm2711 or pinctrl-rp1: "
                   "/dev/gpiochip0 gpio-mockup-A, /dev/gpiochip1 raspberrypi-exp-gpio",
                   "\"Error: RPIO::begin() = No such device\"",
                   2},
        KernelCase{"no_chip",
                   "board pi3b\ngpiochip none\n",
                   "",
                   {kernel},
                   "gpiochip",
                   "FAIL  gpiochip    no GPIO chip in /dev",
                   "CONFIG_GPIO_CDEV",
                   2},
        KernelCase{"decoy_first",
                   "board pi4b\ngpiochip pinctrl-bcm2711 58 3\ngpiochip decoy raspberrypi-exp-gpio 8 0\n",
                   "",
                   {kernel},
                   "gpiochip",
                   "ok    gpiochip    /dev/gpiochip3: pinctrl-bcm2711, 58 lines",
                   "",
                   0},
        KernelCase{"lines_need_the_chip",
                   "board pi4b\ngpiochip denied\n",
                   "",
                   {kernel},
                   "lines",
                   "warn  lines       not checked: the lines need the GPIO chip",
                   "gpiochip check",
                   2},
        KernelCase{"light_needs_the_chip",
                   "board pi4b\ngpiochip denied\n",
                   "",
                   {kernel},
                   "light",
                   "warn  light       not checked: GPIO21 needs the kernel's GPIO chip, its lines and the PWM channel",
                   "gpiochip, lines and pwm checks",
                   2},
        KernelCase{"script_not_run",
                   "board pi4b\ngpiochip denied\n",
                   "",
                   {kernel},
                   "script",
                   "warn  script      ./halvory.sh not run: the light's state is unknown: GPIO21 was not read",
                   "a guessed state",
                   2}),
    ByName());

INSTANTIATE_TEST_SUITE_P(
    Lines, CheckKernelCases,
    testing::Values(KernelCase{"held_by_another_program",
                               "board pi4b\nline 10 held pir-daemon\n",
                               "",
                               {kernel},
                               "lines",
                               "FAIL  lines       GPIO10 held by \"pir-daemon\", GPIO6 free, GPIO21 free",
                               "GPIO10 (pin 19) is held by \"pir-daemon\": the controller fails at start-up (\"Error: "
                               "RPIO::begin() = Device or resource busy\")",
                               2},
                    KernelCase{"two_held",
                               "board pi4b\nline 6 held lircd\nline 21 held gpioset\n",
                               "",
                               {kernel},
                               "lines",
                               "FAIL  lines       GPIO10 free, GPIO6 held by \"lircd\", GPIO21 held by \"gpioset\"",
                               "GPIO21 (pin 40) is held by \"gpioset\"",
                               2},
                    KernelCase{"held_by_the_controller",
                               "board pi4b\nline 10 held halvory\n",
                               "",
                               {kernel},
                               "lines",
                               "warn  lines       GPIO10 held by the running controller, not tested, GPIO6 held "
                               "by the running controller, not tested, GPIO21 held by the running controller, not "
                               "tested",
                               "stop it",
                               1},
                    KernelCase{
                        "held_line_stops_the_watch",
                        "board pi4b\nline 10 held pir-daemon\n",
                        "",
                        {kernel},
                        "motion",
                        "warn  motion      not checked: the motion input needs the kernel's GPIO chip, its lines and "
                        "the PWM channel",
                        "gpiochip, lines and pwm checks",
                        2}),
    ByName());

INSTANTIATE_TEST_SUITE_P(
    Pwm, CheckKernelCases,
    testing::Values(
        KernelCase{"no_overlay",
                   "board pi4b\npwmchip none\n",
                   "",
                   {kernel},
                   "pwm",
                   "FAIL  pwm         no PWM chip for GPIO13 in /sys/class/pwm: no overlay",
                   "add dtoverlay=pwm,pin=13,func=4 to /boot/firmware/config.txt",
                   2},
        KernelCase{"no_overlay_on_pi5",
                   "board pi5\npwmchip none\n",
                   "",
                   {},
                   "pwm",
                   "FAIL  pwm         no PWM chip for GPIO13 in /sys/class/pwm: no overlay",
                   "add dtoverlay=pwm,pin=13,func=4 to /boot/firmware/config.txt (the same line on every Pi, the "
                   "Pi 5 too)",
                   2},
        KernelCase{"overlay_on_another_pin",
                   "board pi4b\npwm overlay-pin 18\n",
                   "",
                   {kernel},
                   "pwm",
                   "FAIL  pwm         " + fe_pwm + "; the overlay muxes GPIO18, not GPIO13",
                   "make the overlay's line in /boot/firmware/config.txt dtoverlay=pwm,pin=13,func=4",
                   2},
        KernelCase{"overlay_on_another_pin_in_the_tree",
                   "board pi4b\n",
                   "overlay-pin-18",
                   {kernel},
                   "pwm",
                   "FAIL  pwm         " + fe_pwm + "; the overlay muxes GPIO18, not GPIO13",
                   "dtoverlay=pwm,pin=13,func=4",
                   2},
        KernelCase{"overlay_with_another_function",
                   "board pi4b\n",
                   "overlay-func-2",
                   {kernel},
                   "pwm",
                   "FAIL  pwm         " + fe_pwm + "; the overlay gives GPIO13 function 2, not 4 (ALT0)",
                   "dtoverlay=pwm,pin=13,func=4",
                   2},
        KernelCase{"overlay_in_the_tree",
                   "board pi4b\n",
                   "overlay-pin-13",
                   {kernel},
                   "pwm",
                   "ok    pwm         " + fe_pwm + "; the overlay muxes GPIO13 to it",
                   "",
                   0},
        // The Pi 5's pin group is under the RP1's GPIO node, whose path names
        // its PCIe bus.
        KernelCase{"pi5_overlay_on_another_pin",
                   "board pi5\n",
                   "pi5-overlay-pin-18",
                   {},
                   "pwm",
                   "FAIL  pwm         /sys/class/pwm/pwmchip2 (1f00098000.pwm), channel 1 for GPIO13; the overlay "
                   "muxes GPIO18, not GPIO13",
                   "dtoverlay=pwm,pin=13,func=4",
                   2},
        KernelCase{"pi5_overlay_in_the_tree",
                   "board pi5\n",
                   "pi5-overlay-pin-13",
                   {},
                   "pwm",
                   "ok    pwm         /sys/class/pwm/pwmchip2 (1f00098000.pwm), channel 1 for GPIO13; the overlay "
                   "muxes GPIO13 to it",
                   "",
                   0},
        KernelCase{"no_pwm_chip_leaves_out_the_bursts",
                   "board pi4b\npwmchip none\n",
                   "",
                   {kernel},
                   "proximity",
                   "warn  proximity   not checked: the IR sensor needs the kernel's GPIO chip, its lines and the "
                   "PWM channel",
                   "gpiochip, lines and pwm checks",
                   2},
        // Everything the check reads is there, but the controller's own
        // start-up, which the bursts go through, cannot export the channel.
        KernelCase{"start_up_fails_at_the_channel",
                   "board pi4b\npwm export-denied\n",
                   "",
                   {kernel},
                   "proximity",
                   "FAIL  proximity   not checked: the controller's start-up fails: Permission denied",
                   "the controller fails at start-up the same way: \"Error: RPIO::begin() = Permission denied\"",
                   2},
        KernelCase{"misplaced_overlay_stops_the_bursts",
                   "board pi4b\npwm overlay-pin 18\n",
                   "",
                   {kernel},
                   "proximity",
                   "warn  proximity   not checked: the IR sensor needs the kernel's GPIO chip, its lines and the "
                   "PWM channel",
                   "gpiochip, lines and pwm checks",
                   2},
        KernelCase{"left_lit_by_a_killed_controller",
                   "board pi4b\npwm left-lit\n",
                   "",
                   {kernel},
                   "pwm",
                   "ok    pwm         " + fe_pwm +
                       ", exported and lit, as a controller that was killed leaves it "
                       "(the controller darkens it at start-up); the overlay muxes GPIO13 to it",
                   "",
                   0}),
    ByName());

// ---- Motion through the line's edge events ---------------------------------------------

class CheckKernelMotion : public testing::TestWithParam<KernelCase> {};

TEST_P(CheckKernelMotion, CountsTheKernelsEdgeEvents)
{
    const KernelCase& c = GetParam();
    Sandbox box;
    set_up_controller_files(box);
    RunResult r =
        run_check(box, "board pi4b\n" + std::string(i2c_pins) + "script takes 0\n" + c.scenario, {}, "", c.env);
    EXPECT_EQ(check_line(r, c.check), c.line) << r.out;
    EXPECT_NE(todo_of(r, c.check).find(c.todo), std::string::npos) << todo_of(r, c.check);
}

// The watch starts 0.36 s after the start, when the sensor's measurement is done.
INSTANTIATE_TEST_SUITE_P(
    Motion, CheckKernelMotion,
    testing::Values(
        // 5 ms high: a sampler every 10 ms can miss it; the kernel's edge
        // events cannot.
        KernelCase{"short_pulse",
                   "at 0.5 motion on\nat 0.505 motion off\n",
                   "",
                   {kernel},
                   "motion",
                   "ok    motion      GPIO10 low; 1 rising edge in 2 s, the first 0.14 s after the start (edge "
                   "events)",
                   "",
                   0},
        KernelCase{"two_passes",
                   "at 0.5 motion on\nat 1 motion off\nat 1.5 motion on\nat 2 motion off\n",
                   "",
                   {kernel},
                   "motion",
                   "ok    motion      GPIO10 low; 2 rising edges in 2 s, the first 0.14 s after the start (edge "
                   "events)",
                   "",
                   0},
        KernelCase{"nobody_walked_past",
                   "",
                   "",
                   {kernel},
                   "motion",
                   "warn  motion      GPIO10 low; no rising edge in 2 s",
                   "walk past during the watch",
                   1},
        KernelCase{"high_all_the_time",
                   "at 0 motion on\n",
                   "",
                   {kernel},
                   "motion",
                   "warn  motion      GPIO10 high the whole 2 s",
                   "warms up",
                   1}),
    ByName());

// ---- The light through a line request -------------------------------------------------

struct LightCase {
    const char* name;
    std::string scenario;
    std::vector<std::string> args;
    std::vector<std::string> events;  // GPIO21's lines, the light and the script, in order
    std::string light_line;
    std::string root = "";  // a fixture tree that says what the kernel does with released lines
    std::string todo = "";
};

void PrintTo(const LightCase& c, std::ostream* os)
{
    *os << c.name;
}

class CheckKernelLight : public testing::TestWithParam<LightCase> {};

TEST_P(CheckKernelLight, SwitchedThroughALineRequest)
{
    const LightCase& c = GetParam();
    Sandbox box;
    set_up_controller_files(box);
    RunResult r = run_check(box, c.scenario + room, c.args, c.root.empty() ? "" : check_root(c.root), {kernel});
    std::vector<std::string> events;
    for (const auto& event : events_of(of_kinds(r.trace, {"line", "light", "script"})))
        if (event.rfind("line 21 ", 0) == 0 || event.rfind("light ", 0) == 0 || event.rfind("script ", 0) == 0)
            events.push_back(event);
    EXPECT_EQ(events, c.events) << r.out;
    EXPECT_EQ(check_line(r, "light"), c.light_line) << r.out;
    if (c.todo.empty())
        EXPECT_EQ(todo_of(r, "light"), "");
    else
        EXPECT_NE(todo_of(r, "light").find(c.todo), std::string::npos) << todo_of(r, "light");
}

const std::string left_to_the_kernel =
    "; when the check ends, Raspberry Pi OS's kernel leaves it so, Debian's makes "
    "GPIO21 an input again";

INSTANTIATE_TEST_SUITE_P(
    Light, CheckKernelLight,
    testing::Values(
        // The controller's own start-up holds GPIO21 for the bursts; the light
        // is switched on that request.
        LightCase{"on",
                  "board pi4b\n",
                  {"--light", "on"},
                  {"line 21 released", "line 21 output 0", "line 21 1", "light on", "script on 0"},
                  "ok    light       GPIO21 output, high: light switched on" + left_to_the_kernel},
        LightCase{"off",
                  "board pi4b\n",
                  {"--light", "off"},
                  {"line 21 released", "line 21 output 0", "script off 0"},
                  "ok    light       GPIO21 output, low: light switched off" + left_to_the_kernel},
        // Without the bursts, a request of the check's own, whose output
        // starts at the level asked for.
        LightCase{"on_by_its_own_request",
                  "board pi4b\npwmchip none\n",
                  {"--light", "on"},
                  {"line 21 released", "line 21 output 1", "light on", "script on 0"},
                  "ok    light       GPIO21 output, high: light switched on" + left_to_the_kernel},
        // What the kernel's pin driver does with a released output, when it says.
        LightCase{"kernel_keeps_outputs",
                  "board pi4b\n",
                  {"--light", "on"},
                  {"line 21 released", "line 21 output 0", "line 21 1", "light on", "script on 0"},
                  "ok    light       GPIO21 output, high: light switched on and left so (the kernel keeps released "
                  "outputs: persist_gpio_outputs)",
                  "persist-outputs-on"},
        LightCase{"kernel_returns_outputs",
                  "board pi4b\n",
                  {"--light", "on"},
                  {"line 21 released", "line 21 output 0", "line 21 1", "light on", "script on 0"},
                  "warn  light       GPIO21 output, high: light switched on until the check ends",
                  "persist-outputs-off",
                  "this kernel makes a released line an input again (persist_gpio_outputs=N)"}),
    ByName());

// The README's run with the kernel's drivers is how the program's report
// starts for it.
TEST(CheckKernelReadme, ShowsARealRun)
{
    const std::string shown = readme_block("### With the kernel's drivers");
    ASSERT_NE(shown, "");
    Sandbox box;
    RunResult r = run_readme_check(box, {kernel});
    EXPECT_EQ(r.status, 2);  // the example's settings fail
    EXPECT_EQ(r.out.substr(0, shown.size()), shown);
}

}  // namespace
}  // namespace e2e
