// The kernel way's start-up failures: each is the start-up error line with
// the failing call's error text, the bus closed, status 255, and no line left
// held. And a PWM channel that a killed controller left lit is taken over
// and darkened.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e_run.h"
#include "vcd_changes.h"

namespace e2e {
namespace {

struct ErrorCase {
    const char* name;
    std::string scenario;
    std::string backend;  // HALVORY_BACKEND
    std::string error;    // the text after "Error: RPIO::begin() = "
};

void PrintTo(const ErrorCase& c, std::ostream* os)
{
    *os << c.name;
}

class KernelStartup : public testing::TestWithParam<ErrorCase> {};

TEST_P(KernelStartup, ReportsClosesTheBusAndHoldsNoLine)
{
    const ErrorCase& c = GetParam();
    Sandbox box;
    Launch launch = sim_launch(box, c.scenario + "at 5 end\n");
    launch.env = {"HALVORY_BACKEND=" + c.backend};
    const RunResult r = run(box, launch);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "Error: RPIO::begin() = " + c.error + "\n");
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> trace = without_scenario(r.trace);
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(first(trace), "0.000 open /dev/i2c-1");
    EXPECT_EQ(last(trace), "0.000 close /dev/i2c-1");
    // Nothing was driven through the registers, and every line the request
    // set up was given back.
    EXPECT_TRUE(of_kinds(trace, {"map", "func", "pull", "set", "pwm", "light", "state", "end"}).empty());
    const std::vector<std::string> lines = of_kind(trace, "line");
    size_t set_up = 0, released = 0;
    for (const std::string& line : lines) (line.find(" released") != std::string::npos ? released : set_up) += 1;
    EXPECT_EQ(released, set_up);
    EXPECT_TRUE(of_kind(trace, "pwmchip").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Errors, KernelStartup,
    testing::Values(ErrorCase{"no_chip", "board pi3b\ngpiochip none\n", "kernel", "No such file or directory"},
                    ErrorCase{"only_other_labels", "gpiochip gpio-mockup-A 8\n", "kernel", "No such device"},
                    ErrorCase{"no_chip_but_the_decoy", "gpiochip none\n", "kernel", "No such device"},
                    ErrorCase{"no_pwm_chip", "pwmchip none\n", "kernel", "No such device"},
                    ErrorCase{"pi5_without_overlay", "board pi5\npwmchip none\n", "kernel", "No such device"},
                    ErrorCase{"busy_line", "line 21 held gpioset\n", "kernel", "Device or resource busy"},
                    ErrorCase{"busy_first_line", "line 6 held lircd\n", "kernel", "Device or resource busy"},
                    ErrorCase{"denied_node", "gpiochip denied\n", "kernel", "Permission denied"},
                    ErrorCase{"bogus_backend", "", "bogus", "Invalid argument"},
                    ErrorCase{"empty_backend", "", "", "Invalid argument"}),
    ByName());

// On the Pi 5 the registers way can be asked for, and fails as it always did.
TEST(KernelStartup, RegistersOnAPi5AreRefused)
{
    Sandbox box;
    Launch launch = sim_launch(box, "board pi5\nat 5 end\n");
    launch.env = {"HALVORY_BACKEND=registers"};
    const RunResult r = run(box, launch);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "Error: RPIO::begin() = No such device\n");
}

// The chip is found by its label wherever it is, past a decoy bank.
TEST(KernelStartup, FindsThePinsChipByItsLabel)
{
    Sandbox box;
    box.script("halvory-sim.sh", quiet_script);
    Launch launch = sim_launch(box,
                               "board pi5\ngpiochip pinctrl-rp1 54 4\ngpiochip decoy gpio-brcmstb@107d508500 32 0\n"
                               "pwmchip 0\nat 1 end\n");
    const RunResult r = run(box, launch);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(
        in_order(r.trace, {"0.000 open /dev/gpiochip0", "0.000 close /dev/gpiochip0", "0.000 open /dev/gpiochip4",
                           "0.000 line 6 input pull-up", "0.000 line 10 input pull-down", "0.000 line 21 output 0",
                           "0.000 close /dev/gpiochip4", "0.000 pwmchip 0 1 export"}));
    // The fan's chip is never touched.
    for (const std::string& line : of_kind(r.trace, "pwmchip")) EXPECT_EQ(line.find(" pwmchip 1 "), std::string::npos);
}

// A controller killed in a lit slot left the channel exported and lit: the
// next one takes it over without exporting it, darkens it at once, and runs.
TEST(KernelStartup, TakesOverALitChannelAndDarkensIt)
{
    Sandbox box;
    box.script("halvory-sim.sh", quiet_script);
    Launch launch = sim_launch(box, "pwm left-lit\nat 1 end\n");
    const std::string vcd = box.root() + "/vcd";
    launch.env = {"HALVORY_BACKEND=kernel", "HALVORY_SIM_VCD=" + vcd};
    const RunResult r = run(box, launch);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(of_kind(r.trace, "pwmchip"),
              (std::vector<std::string>{"0.000 pwmchip 0 1 period 26316", "0.000 pwmchip 0 1 duty_cycle 0",
                                        "0.000 pwmchip 0 1 enable 1"}));
    // Dark within the first microsecond, and no burst since.
    const std::vector<VcdChange> led = vcd_changes(vcd, "ir_led_lit");
    ASSERT_EQ(led.size(), 1u);
    EXPECT_EQ(led[0].us, 0);
    EXPECT_FALSE(led[0].high);
}

}  // namespace
}  // namespace e2e
