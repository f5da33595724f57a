// The simulated kernel's GPIO character device: line requests checked as
// gpiolib-cdev.c checks them, their effect on the pins, and the lines given
// back on close.
#include <fcntl.h>
#include <linux/gpio.h>
#include <poll.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "sim/models/kernel/gpio_cdev.h"
#include "sim/models/kernel/kernel_setup.h"
#include "sim/room/clock_control.h"
#include "sim/room/sim_clock.h"
#include "trace_capture.h"

namespace {

using Lines = std::vector<std::string>;

class KernelGpioTest : public sim_test::BoardTest {
protected:
    int open_chip(const char* path = "/dev/gpiochip0") { return platform::open(path, O_RDWR | O_CLOEXEC); }

    // A request of one line with these flags (and an output value of 1).
    gpio_v2_line_request one_line(uint32_t offset, uint64_t flags)
    {
        gpio_v2_line_request req{};
        req.num_lines = 1;
        req.offsets[0] = offset;
        req.config.flags = flags;
        req.config.num_attrs = 1;
        req.config.attrs[0].attr.id = GPIO_V2_LINE_ATTR_ID_OUTPUT_VALUES;
        req.config.attrs[0].attr.values = 1;
        req.config.attrs[0].mask = 1;
        std::strcpy(req.consumer, "test");
        return req;
    }

    // errno of a refused request, 0 when it was granted.
    int request_error(gpio_v2_line_request req)
    {
        const int chip = open_chip();
        errno = 0;
        const int result = platform::ioctl(chip, GPIO_V2_GET_LINE_IOCTL, &req);
        const int error = result == 0 ? 0 : errno;
        if (result == 0) platform::close(req.fd);
        platform::close(chip);
        return error;
    }
};

struct FlagsCase {
    const char* name;
    uint64_t flags;
    int error;
};

// gpio_v2_line_flags_validate, case by case.
TEST_F(KernelGpioTest, ChecksTheFlagsAsTheKernelDoes)
{
    using F = gpio_v2_line_flag;
    const FlagsCase cases[] = {
        {"input", F::GPIO_V2_LINE_FLAG_INPUT, 0},
        {"output", F::GPIO_V2_LINE_FLAG_OUTPUT, 0},
        {"as is", 0, 0},
        {"bias on an output", F::GPIO_V2_LINE_FLAG_OUTPUT | F::GPIO_V2_LINE_FLAG_BIAS_PULL_UP, 0},
        {"edges of an input", F::GPIO_V2_LINE_FLAG_INPUT | F::GPIO_V2_LINE_FLAG_EDGE_RISING, 0},
        {"unknown flag", F::GPIO_V2_LINE_FLAG_INPUT | (uint64_t{1} << 20), EINVAL},
        {"the used flag", F::GPIO_V2_LINE_FLAG_USED | F::GPIO_V2_LINE_FLAG_INPUT, EINVAL},
        {"input and output", F::GPIO_V2_LINE_FLAG_INPUT | F::GPIO_V2_LINE_FLAG_OUTPUT, EINVAL},
        {"bias without direction", F::GPIO_V2_LINE_FLAG_BIAS_PULL_DOWN, EINVAL},
        {"two biases",
         F::GPIO_V2_LINE_FLAG_INPUT | F::GPIO_V2_LINE_FLAG_BIAS_PULL_UP | F::GPIO_V2_LINE_FLAG_BIAS_PULL_DOWN, EINVAL},
        {"disabled and a pull",
         F::GPIO_V2_LINE_FLAG_INPUT | F::GPIO_V2_LINE_FLAG_BIAS_DISABLED | F::GPIO_V2_LINE_FLAG_BIAS_PULL_UP, EINVAL},
        {"edge without input", F::GPIO_V2_LINE_FLAG_OUTPUT | F::GPIO_V2_LINE_FLAG_EDGE_FALLING, EINVAL},
        {"drive without output", F::GPIO_V2_LINE_FLAG_INPUT | F::GPIO_V2_LINE_FLAG_OPEN_DRAIN, EINVAL},
        {"both drives",
         F::GPIO_V2_LINE_FLAG_OUTPUT | F::GPIO_V2_LINE_FLAG_OPEN_DRAIN | F::GPIO_V2_LINE_FLAG_OPEN_SOURCE, EINVAL},
    };
    for (const FlagsCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(request_error(one_line(6, c.flags)), c.error);
    }
    gpio_v2_line_request none = one_line(6, GPIO_V2_LINE_FLAG_INPUT);
    none.num_lines = 0;
    EXPECT_EQ(request_error(none), EINVAL);
    EXPECT_EQ(request_error(one_line(58, GPIO_V2_LINE_FLAG_INPUT)), EINVAL);  // the Pi 4's chip has 58 lines
}

// Lines are taken one by one: a busy one gives back those before it, and the
// trace shows each line set up and released.
TEST_F(KernelGpioTest, ABusyLineGivesBackTheLinesBeforeIt)
{
    sim::KernelSetup setup = sim::default_kernel_setup();
    setup.held_count = 1;
    setup.held[0] = {10, "gpiomon"};
    sim::kernel_models_reset(setup);
    new_lines();

    gpio_v2_line_request req = one_line(6, GPIO_V2_LINE_FLAG_INPUT | GPIO_V2_LINE_FLAG_BIAS_PULL_UP);
    req.num_lines = 2;
    req.offsets[1] = 10;
    EXPECT_EQ(request_error(req), EBUSY);
    EXPECT_EQ(sim_test::without_times(new_lines()),
              (Lines{"open /dev/gpiochip0", "line 6 input pull-up", "line 6 released", "close /dev/gpiochip0"}));

    // Another program's consumer shows in the line's information.
    const int chip = open_chip();
    gpio_v2_line_info info{};
    info.offset = 10;
    ASSERT_EQ(platform::ioctl(chip, GPIO_V2_GET_LINEINFO_IOCTL, &info), 0);
    EXPECT_NE(info.flags & GPIO_V2_LINE_FLAG_USED, 0u);
    EXPECT_STREQ(info.consumer, "gpiomon");
    platform::close(chip);
}

// An output starts at its value as part of the request, drives the light;
// values are set only on outputs; closing gives the line back as an input
// (upstream), or leaves it driven (Raspberry Pi OS's kernel).
TEST_F(KernelGpioTest, OutputsDriveThePinsUntilTheRequestIsClosed)
{
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "gpio keep" : "upstream");
        fresh("pi4b");
        sim::KernelSetup setup = sim::default_kernel_setup();
        setup.keep_outputs = keep;
        sim::kernel_models_reset(setup);
        const int chip = open_chip();
        gpio_v2_line_request req = one_line(21, GPIO_V2_LINE_FLAG_OUTPUT);
        req.num_lines = 2;
        req.offsets[1] = 10;
        req.config.num_attrs = 2;
        req.config.attrs[1].attr.id = GPIO_V2_LINE_ATTR_ID_FLAGS;
        req.config.attrs[1].attr.flags = GPIO_V2_LINE_FLAG_INPUT | GPIO_V2_LINE_FLAG_BIAS_PULL_DOWN;
        req.config.attrs[1].mask = 2;
        ASSERT_EQ(platform::ioctl(chip, GPIO_V2_GET_LINE_IOCTL, &req), 0);
        platform::close(chip);
        EXPECT_TRUE(sim::world().gpio.light_on());
        EXPECT_EQ(sim::world().gpio.pull(10), sim::Pull::down);

        gpio_v2_line_values values{0, 2};  // the input
        errno = 0;
        EXPECT_EQ(platform::ioctl(req.fd, GPIO_V2_LINE_SET_VALUES_IOCTL, &values), -1);
        EXPECT_EQ(errno, EPERM);
        values = {0, 1};
        EXPECT_EQ(platform::ioctl(req.fd, GPIO_V2_LINE_SET_VALUES_IOCTL, &values), 0);
        EXPECT_EQ(platform::ioctl(req.fd, GPIO_V2_LINE_SET_VALUES_IOCTL, &values), 0);  // no change, no line
        values = {1, 1};
        EXPECT_EQ(platform::ioctl(req.fd, GPIO_V2_LINE_SET_VALUES_IOCTL, &values), 0);
        sim::world().gpio.set_motion(true);
        values = {0, 3};
        ASSERT_EQ(platform::ioctl(req.fd, GPIO_V2_LINE_GET_VALUES_IOCTL, &values), 0);
        EXPECT_EQ(values.bits, 3u);

        platform::close(req.fd);
        EXPECT_EQ(sim::world().gpio.light_on(), keep);
        const Lines released =
            keep ? Lines{"close /dev/gpiochip0 line-request", "line 21 released", "line 10 released"}
                 : Lines{"close /dev/gpiochip0 line-request", "line 21 released", "light off", "line 10 released"};
        Lines expected = {"open /dev/gpiochip0",
                          "line 21 output 1",
                          "light on",
                          "line 10 input pull-down",
                          "close /dev/gpiochip0",
                          "line 21 0",
                          "light off",
                          "line 21 1",
                          "light on"};
        expected.insert(expected.end(), released.begin(), released.end());
        EXPECT_EQ(trace(), expected);
    }
}

// The PIR's edges reach a request that watches its line, stamped on the
// monotonic clock; poll waits for them as the clock moves.
TEST_F(KernelGpioTest, EdgeEventsOfTheMotionLine)
{
    const int chip = open_chip();
    gpio_v2_line_request req =
        one_line(10, GPIO_V2_LINE_FLAG_INPUT | GPIO_V2_LINE_FLAG_EDGE_RISING | GPIO_V2_LINE_FLAG_EDGE_FALLING);
    ASSERT_EQ(platform::ioctl(chip, GPIO_V2_GET_LINE_IOCTL, &req), 0);
    platform::close(chip);

    pollfd p{req.fd, POLLIN, 0};
    EXPECT_EQ(platform::poll(&p, 1, 0), 0);
    sim::set_motion_with_edges(true, 1000);
    sim::set_motion_with_edges(true, 2000);  // no change, no edge
    sim::set_motion_with_edges(false, 3000);
    EXPECT_EQ(platform::poll(&p, 1, 0), 1);
    gpio_v2_line_event events[4];
    ASSERT_EQ(platform::read(req.fd, events, sizeof events), static_cast<long>(2 * sizeof events[0]));
    EXPECT_EQ(events[0].id, static_cast<uint32_t>(GPIO_V2_LINE_EVENT_RISING_EDGE));
    EXPECT_EQ(events[0].timestamp_ns, static_cast<uint64_t>(sim::uptime_ns() + 1000));
    EXPECT_EQ(events[1].id, static_cast<uint32_t>(GPIO_V2_LINE_EVENT_FALLING_EDGE));
    EXPECT_EQ(events[1].offset, 10u);
    EXPECT_EQ(events[1].seqno, 2u);
    errno = 0;
    EXPECT_EQ(platform::read(req.fd, events, sizeof events), -1);
    EXPECT_EQ(errno, EAGAIN);
    EXPECT_EQ(platform::read(req.fd, events, sizeof events[0] - 1), -1);
    EXPECT_EQ(errno, EINVAL);
    platform::close(req.fd);
}

// The chips (and the I2C adapter's node) are listed and found by number; the
// host's own never show.
TEST_F(KernelGpioTest, TheBoardsChipsAndNoOthers)
{
    std::vector<std::string> names;
    platform::list_directory(
        "/dev", [](const char* name, void* list) { static_cast<std::vector<std::string>*>(list)->push_back(name); },
        &names);
    EXPECT_EQ(names, (std::vector<std::string>{"gpiochip0", "gpiochip1", "i2c-1"}));
    const int decoy = open_chip("/dev/gpiochip1");
    gpiochip_info info{};
    ASSERT_EQ(platform::ioctl(decoy, GPIO_GET_CHIPINFO_IOCTL, &info), 0);
    EXPECT_STREQ(info.name, "gpiochip1");
    EXPECT_STREQ(info.label, "raspberrypi-exp-gpio");
    EXPECT_EQ(info.lines, 8u);
    platform::close(decoy);
    errno = 0;
    EXPECT_EQ(open_chip("/dev/gpiochip2"), -1);
    EXPECT_EQ(errno, ENOENT);
}

}  // namespace
