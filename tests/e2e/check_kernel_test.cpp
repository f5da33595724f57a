// halvory-check with the kernel's drivers: it picks the way the controller
// would, says which, and reports the pins' chip, each line free or held, and
// the PWM channel or what is missing; the later checks run through that way.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "check_run.h"
#include "e2e_run.h"

namespace e2e {
namespace {

struct KernelCase {
    const char* name;
    std::string scenario;
    std::string backend;  // HALVORY_BACKEND, "" for unset
    const char* check;
    std::string line;
    std::string todo;  // a part of what to do
};

void PrintTo(const KernelCase& c, std::ostream* os) { *os << c.name; }

// halvory-check-sim with the I2C pins set up and quick script runs.
Launch kernel_check(const std::string& scenario, const std::string& backend, const std::vector<std::string>& args)
{
    Launch launch;
    launch.program = check_simulator_path();
    launch.argv0 = "halvory-check-sim";
    launch.args = args;
    launch.args.push_back("./halvory");
    launch.scenario = "script takes 0\n" + std::string(i2c_pins) + scenario;
    if (!backend.empty()) launch.env = {"HALVORY_BACKEND=" + backend};
    return launch;
}

RunResult run_kernel_check(const Sandbox& box, const KernelCase& c)
{
    return run(box, kernel_check(c.scenario, c.backend, {"-w", "2"}));
}

class CheckKernelWay : public testing::TestWithParam<KernelCase> {};

TEST_P(CheckKernelWay, ReportLineAndWhatToDo)
{
    const KernelCase& c = GetParam();
    Sandbox box;
    box.script("halvory.sh", "exit 0\n");
    const RunResult r = run_kernel_check(box, c);
    EXPECT_EQ(check_line(r, c.check), c.line) << r.out;
    EXPECT_NE(todo_of(r, c.check).find(c.todo), std::string::npos) << todo_of(r, c.check);
    EXPECT_TRUE(of_kind(r.trace, "fault").empty()) << first(of_kind(r.trace, "fault"));
}

INSTANTIATE_TEST_SUITE_P(
    Kernel, CheckKernelWay,
    testing::Values(
        KernelCase{"registers_by_default", "", "", "way", "ok    way         registers (the default)", ""},
        KernelCase{"pi5_by_default", "board pi5\n", "", "way",
                   "ok    way         kernel (the default on a board without BCM2835-style registers)", ""},
        KernelCase{"asked_for", "", "kernel", "way", "ok    way         kernel (HALVORY_BACKEND)", ""},
        KernelCase{"bogus", "", "bogus", "way", "FAIL  way         HALVORY_BACKEND=bogus names no way",
                   "registers or kernel"},
        KernelCase{"pi5_chip", "board pi5\ngpiochip pinctrl-rp1 54 4\n", "", "gpio",
                   "ok    gpio        /dev/gpiochip4 \"pinctrl-rp1\", 54 lines; GPIO6 free, GPIO10 free, GPIO13 free, "
                   "GPIO21 free",
                   ""},
        KernelCase{"held_line", "line 21 held gpioset\n", "kernel", "gpio",
                   "FAIL  gpio        /dev/gpiochip0 \"pinctrl-bcm2711\", 58 lines; GPIO6 free, GPIO10 free, GPIO13 free, "
                   "GPIO21 held by gpioset",
                   "GPIO21 is held by gpioset"},
        KernelCase{"no_chip", "board pi3b\ngpiochip none\n", "kernel", "gpio",
                   "FAIL  gpio        no pin controller's chip in /dev/gpiochip*: No such file or directory",
                   "pin controller"},
        KernelCase{"denied_chip", "gpiochip denied\n", "kernel", "gpio",
                   "FAIL  gpio        no pin controller's chip in /dev/gpiochip*: Permission denied", "run it as root"},
        KernelCase{"pi5_pwm", "board pi5\n", "", "pwm", "ok    pwm         pwmchip2, channel 1 for GPIO13", ""},
        KernelCase{"no_overlay", "pwmchip none\n", "kernel", "pwm",
                   "FAIL  pwm         no PWM chip for GPIO13 in /sys/class/pwm: no pwm overlay",
                   "dtoverlay=pwm,pin=13,func=4"},
        KernelCase{"overlay_elsewhere", "pwm overlay-pin 18\n", "kernel", "pwm",
                   "FAIL  pwm         pwmchip0, channel 1, but the overlay muxes GPIO18, not GPIO13",
                   "dtoverlay=pwm,pin=13,func=4"},
        KernelCase{"refused_at_start_up", "line 10 held gpiomon\n", "kernel", "registers",
                   "warn  registers   not used; the kernel's drivers refuse: Device or resource busy",
                   "\"Error: RPIO::begin() = Device or resource busy\""},
        // The controller's own lines are the controller check's to report.
        KernelCase{"held_by_the_controller", "line 21 held halvory\n", "kernel", "gpio",
                   "ok    gpio        /dev/gpiochip0 \"pinctrl-bcm2711\", 58 lines; GPIO6 free, GPIO10 free, GPIO13 free, "
                   "GPIO21 held by halvory",
                   ""},
        KernelCase{"pins_not_read", "", "kernel", "pins",
                   "ok    pins        functions not read (the kernel's drivers); SPI off, audio off", ""}),
    ByName());

// The watches run through the kernel's drivers: the PIR's edges are seen,
// the bursts come back from a hand, and --light drives GPIO21.
TEST(CheckKernelWay, WatchesAndTheLightThroughTheKernel)
{
    Sandbox box;
    box.script("halvory.sh", "exit 0\n");
    KernelCase c{"watches", "at 0 lux 5\nat 1 motion on\nat 1.5 motion off\nat 3 near on\n", "kernel", "", "", ""};
    RunResult r = run_kernel_check(box, c);
    EXPECT_EQ(check_line(r, "motion"), "ok    motion      GPIO10 low; 1 rising edge in 2 s") << r.out;
    EXPECT_EQ(check_line(r, "proximity").substr(0, 50), "warn  proximity   receiver high at rest; keep clea") << r.out;
    EXPECT_TRUE(of_kinds(r.trace, {"map", "func", "pwm"}).empty());

    r = run(box, kernel_check("", "kernel", {"-w", "1", "--light", "on"}));
    EXPECT_EQ(check_line(r, "light"), "warn  light       GPIO21 output, high: light switched on until the check ends");
    EXPECT_NE(todo_of(r, "light").find("Raspberry Pi OS's keeps it"), std::string::npos);
    const std::vector<std::string> light = of_kind(r.trace, "light");
    ASSERT_EQ(light.size(), 1u) << r.out;
    EXPECT_NE(light[0].find(" light on"), std::string::npos);
    EXPECT_EQ(of_kind(r.trace, "line")[2], "0.000 line 21 output 0");
}

}  // namespace
}  // namespace e2e
