// RPIO's operations over the kernel's drivers: the controller's lines are
// requested as its start-up and the proximity sensor ask for them, a lit slot
// is a duty write, and only changes reach the kernel.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/wiring.h"
#include "kernel_drivers/numbered_name.h"
#include "kernel_drivers/pi_devices.h"
#include "rpio/backend.h"
#include "rpio/rpio.h"
#include "rpio/wiring.h"
#include "rpio_fixture.h"

namespace {

using Lines = std::vector<std::string>;

class KernelWayTest : public rpio_test::BoardTest {
protected:
    void SetUp() override
    {
        setenv("HALVORY_BACKEND", "kernel", 1);
        fresh("pi4b");
        start_trace();
        RPIO::useWiring(controller_wiring);
        ASSERT_EQ(RPIO::begin(0, 0, 0), 17);
        seen_ = trace().size();
    }

    void TearDown() override
    {
        unsetenv("HALVORY_BACKEND");
        BoardTest::TearDown();
    }

    Lines since()
    {
        const Lines all = trace();
        const Lines fresh_part(all.begin() + static_cast<long>(seen_), all.end());
        seen_ = all.size();
        return fresh_part;
    }

    size_t seen_ = 0;
};

// The start-up's and IRPS::begin's calls find the lines as the request set
// them up: nothing more reaches the kernel.
TEST_F(KernelWayTest, TheControllersSetUpChangesNothing)
{
    EXPECT_EQ(trace(), (Lines{"open /dev/gpiochip0", "line 6 input pull-up", "line 10 input pull-down",
                              "line 21 output 0", "close /dev/gpiochip0", "pwmchip 0 1 export",
                              "pwmchip 0 1 period 26316", "pwmchip 0 1 duty_cycle 0", "pwmchip 0 1 enable 1"}));
    EXPECT_EQ(RPIO::pinMode(motion_pin, INPUT, PULL_DOWN), FUNC_INPUT);
    EXPECT_EQ(RPIO::pinMode(light_pin, OUTPUT, PULL_NONE), FUNC_OUTPUT);
    RPIO::digitalWrite(light_pin, LOW);
    EXPECT_EQ(RPIO::pinMode(ir_rx_pin, INPUT, PULL_UP), FUNC_INPUT);
    RPIO::digitalWrite(ir_led_pin, LOW);
    EXPECT_EQ(RPIO::pinMode(ir_led_pin, OUTPUT, PULL_NONE), FUNC_OUTPUT);
    EXPECT_EQ(RPIO::analogWrite(ir_led_pin, 38000, 1, 3, false, false), FUNC_ALT0);
    EXPECT_EQ(since(), Lines{});
    EXPECT_EQ(RPIO::_gpio_pins, 58u);
}

// A lit slot writes the duty of one third and a dark one 0; a dark slot
// after a dark one writes nothing.
TEST_F(KernelWayTest, SlotsSwitchTheDutyOnly)
{
    EXPECT_EQ(RPIO::analogWrite(ir_led_pin, 38000, 1, 3, false, false), FUNC_ALT0);
    RPIO::pinFunction(ir_led_pin, FUNC_ALT0);
    EXPECT_EQ(RPIO::pinFunction(ir_led_pin), FUNC_ALT0);
    RPIO::pinFunction(ir_led_pin, FUNC_OUTPUT);
    RPIO::pinFunction(ir_led_pin, FUNC_OUTPUT);
    RPIO::pinFunction(ir_led_pin, static_cast<PinFunc>(8));  // no function: nothing
    EXPECT_EQ(since(), (Lines{"pwmchip 0 1 duty_cycle 8772", "pwmchip 0 1 duty_cycle 0"}));
    EXPECT_EQ(RPIO::analogWrite(12, 38000, 1, 3, false, true), 8);
    EXPECT_EQ(RPIO::clockOutput(4, 1000000, 1, true), 8);
    EXPECT_EQ(RPIO::analogWrite(ir_led_pin, 0, 0, 3, false, false), FUNC_ALT0);
    EXPECT_EQ(since(), (Lines{"pwmchip 0 1 enable 0"}));
}

// Levels through the request: writes only where the level changes; a line
// asked for another mode is reconfigured, keeping its latch.
TEST_F(KernelWayTest, LevelsAndModesThroughTheRequest)
{
    RPIO::digitalWrite(light_pin, HIGH);
    RPIO::digitalWrite(light_pin, static_cast<PinStatus>(5));
    EXPECT_EQ(RPIO::digitalRead(light_pin), 1);
    EXPECT_EQ(since(), (Lines{"line 21 1", "light on"}));
    sim::world().gpio.set_motion(true);
    EXPECT_EQ(RPIO::digitalRead(motion_pin), 1);
    EXPECT_EQ(RPIO::digitalRead(ir_rx_pin), 1);  // its pull-up: nothing near
    EXPECT_EQ(RPIO::digitalRead(2), 0);          // not held: no level to read

    RPIO::pinPullUpDown(motion_pin, PULL_UP);
    EXPECT_EQ(RPIO::pinMode(light_pin, INPUT, PULL_NONE), FUNC_INPUT);
    EXPECT_EQ(since(), (Lines{"line 6 input pull-up", "line 10 input pull-up", "line 21 output 1",
                              "line 6 input pull-up", "line 10 input pull-up", "line 21 input disabled", "light off"}));
    EXPECT_EQ(RPIO::pinMode(light_pin, OUTPUT, PULL_NONE), FUNC_OUTPUT);
    EXPECT_EQ(since(), (Lines{"line 6 input pull-up", "line 10 input pull-up", "line 21 output 1", "light on"}));
}

class KernelWiringTest : public rpio_test::BoardTest {
protected:
    void SetUp() override
    {
        setenv("HALVORY_BACKEND", "kernel", 1);
        fresh("pi4b");
        start_trace();
    }

    void TearDown() override
    {
        unsetenv("HALVORY_BACKEND");
        BoardTest::TearDown();
    }
};

// The request and the carrier are the wiring's, whatever it names: a light
// moved to another pin is requested there, at its first level, and the
// carrier's frequency is the channel's period.
TEST_F(KernelWiringTest, RequestsWhatTheWiringNames)
{
    static constexpr RPIO::PinSetting moved[] = {{5, INPUT, PULL_NONE, LOW}, {20, OUTPUT, PULL_UP, HIGH}};
    static constexpr RPIO::Wiring wiring = {moved, 2, {13, 40000, 1, 2}};
    RPIO::useWiring(wiring);
    ASSERT_EQ(RPIO::begin(0, 0, 0), 17);
    EXPECT_EQ(trace(), (Lines{"open /dev/gpiochip0", "line 5 input disabled", "line 20 output 1",
                              "close /dev/gpiochip0", "pwmchip 0 1 export", "pwmchip 0 1 period 25000",
                              "pwmchip 0 1 duty_cycle 0", "pwmchip 0 1 enable 1"}));
    RPIO::pinFunction(13, FUNC_ALT0);  // no duty yet: analogWrite gives it
    EXPECT_EQ(RPIO::analogWrite(13, 40000, 1, 2, false, true), FUNC_ALT0);
    EXPECT_EQ(trace().back(), "pwmchip 0 1 duty_cycle 12500");
}

// Without a wiring, or with one that cannot be requested, begin refuses
// before it opens anything.
TEST_F(KernelWiringTest, RefusesAWiringItCannotRequest)
{
    EXPECT_EQ(RPIO::begin(0, 0, 0), -1);
    EXPECT_EQ(errno, EINVAL);
    static constexpr RPIO::PinSetting one[] = {{21, OUTPUT, PULL_NONE, LOW}};
    static constexpr RPIO::Wiring no_lines = {one, 0, {13, 38000, 1, 3}};
    static constexpr RPIO::Wiring no_frequency = {one, 1, {13, 0, 1, 3}};
    for (const RPIO::Wiring* wiring : {&no_lines, &no_frequency}) {
        RPIO::useWiring(*wiring);
        errno = 0;
        EXPECT_EQ(RPIO::begin(0, 0, 0), -1);
        EXPECT_EQ(errno, EINVAL);
    }
    EXPECT_EQ(trace(), Lines{});
}

TEST(Backend, ChosenByTheVariableAndTheBoard)
{
    struct Case {
        const char* board;
        const char* value;  // nullptr: unset
        RPIO::Backend backend;
    };
    const Case cases[] = {
        {"pi4b", nullptr, RPIO::Backend::registers},    {"pi1b", nullptr, RPIO::Backend::registers},
        {"pi5", nullptr, RPIO::Backend::kernel},        {"pi4b", "kernel", RPIO::Backend::kernel},
        {"pi5", "registers", RPIO::Backend::registers}, {"pi4b", "Kernel", RPIO::Backend::invalid},
        {"pi4b", "", RPIO::Backend::invalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.board) + " " + (c.value != nullptr ? c.value : "unset"));
        sim::reset_world(*sim::find_board(c.board));
        if (c.value != nullptr)
            setenv("HALVORY_BACKEND", c.value, 1);
        else
            unsetenv("HALVORY_BACKEND");
        EXPECT_EQ(RPIO::chosenBackend(), c.backend);
    }
    unsetenv("HALVORY_BACKEND");
}

}  // namespace

namespace {

// The PWM block of GPIO12, 13, 18 and 19 by its device's name, never the
// Pi 4's second block or the Pi 5's fan.
TEST(KernelDevices, ThePwmBlockByItsDeviceName)
{
    struct Case {
        const char* name;
        bool wanted;
    };
    const Case cases[] = {
        {"2020c000.pwm", true},
        {"3f20c000.pwm", true},
        {"fe20c000.pwm", true},
        {"7e20c000.pwm", true},
        {"1f00098000.pwm", true},
        {"1f0009c000.pwm", false},
        {"fe20c800.pwm", false},
        {"20c000.pwm", false},
        {"xx20c000.pwm", false},
        {"fe20c000.pwm0", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(kernel_drivers::isPiPwmBlock(c.name), c.wanted) << c.name;
}

TEST(KernelDevices, NumberedNames)
{
    unsigned number = 0;
    EXPECT_TRUE(kernel_drivers::numberAfterPrefix("gpiochip12", "gpiochip", &number));
    EXPECT_EQ(number, 12u);
    for (const char* name : {"gpiochip", "gpiochip1a", "gpiochip-1", "gpiochip1234567", "pwmchip0", "by-name"})
        EXPECT_FALSE(kernel_drivers::numberAfterPrefix(name, "gpiochip", &number)) << name;
}

}  // namespace
