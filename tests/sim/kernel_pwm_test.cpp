// The simulated kernel's PWM class: export and unexport, and the attributes'
// rules of drivers/pwm/sysfs.c and core.c.
#include <fcntl.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/system_files.h"
#include "sim/models/kernel/kernel_setup.h"
#include "sim/room/world.h"
#include "trace_capture.h"

namespace {

using Lines = std::vector<std::string>;

const std::string chip0 = "/sys/class/pwm/pwmchip0/";

class KernelPwmTest : public sim_test::BoardTest {
protected:
    // errno of a write of text to the file, 0 when accepted.
    int store(const std::string& file, const std::string& text)
    {
        const int fd = platform::open((chip0 + file).c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) return errno;
        errno = 0;
        const long written = platform::write(fd, text.data(), text.size());
        const int error = written < 0 ? errno : 0;
        platform::close(fd);
        return error;
    }

    std::string show(const std::string& file)
    {
        const int fd = platform::open((chip0 + file).c_str(), O_RDONLY);
        char text[64] = {};
        const long n = fd < 0 ? -1 : platform::read(fd, text, sizeof text - 1);
        if (fd >= 0) platform::close(fd);
        return n < 0 ? "error" : std::string(text, static_cast<size_t>(n));
    }
};

struct StoreCase {
    const char* file;
    const char* text;
    int error;
};

// A channel's attributes in the order a program writes them, each accepted
// or refused as the kernel would.
TEST_F(KernelPwmTest, TheKernelsRulesForEachWrite)
{
    const StoreCase cases[] = {
        {"export", "1", 0},
        {"export", "1\n", EBUSY},
        {"export", "2", ENODEV},
        {"export", "one", EINVAL},
        {"pwm1/duty_cycle", "0", EINVAL},  // nothing but the period while it is 0
        {"pwm1/enable", "1", EINVAL},
        {"pwm1/polarity", "normal", EINVAL},
        {"pwm1/period", "0", EINVAL},
        {"pwm1/period", "26316\n", 0},
        {"pwm1/duty_cycle", "26317", EINVAL},  // above the period
        {"pwm1/duty_cycle", "0x2244", 0},      // base 0, as kstrtou64: 8772
        {"pwm1/period", "8000", EINVAL},       // below the duty
        {"pwm1/enable", "2", EINVAL},
        {"pwm1/enable", "1", 0},
        {"pwm1/polarity", "inverse", EINVAL},
        {"pwm1/polarity", "normal\n", 0},
        {"pwm1/duty_cycle", "8772 ", EINVAL},
        {"unexport", "0", ENODEV},
        {"unexport", "1", 0},
    };
    for (const StoreCase& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.text);
        EXPECT_EQ(store(c.file, c.text), c.error);
    }
    EXPECT_EQ(sim_test::without_times(new_lines()),
              (Lines{"pwmchip 0 1 export", "pwmchip 0 1 period 26316", "pwmchip 0 1 duty_cycle 8772",
                     "pwmchip 0 1 enable 1", "pwmchip 0 1 polarity normal", "pwmchip 0 1 unexport"}));
    // The channel's state is the chip's: it stays, and shows again once exported.
    EXPECT_TRUE(sim::led_lit());
    EXPECT_EQ(show("pwm1/period"), "error");
    EXPECT_EQ(store("export", "1"), 0);
    EXPECT_EQ(show("pwm1/duty_cycle"), "8772\n");
    EXPECT_EQ(show("npwm"), "2\n");
}

// The LED is lit only while the channel makes the receiver's carrier, and
// only if the overlay muxed GPIO13 to it.
TEST_F(KernelPwmTest, TheLedNeedsACarrierOnGpio13)
{
    ASSERT_EQ(store("export", "1"), 0);
    ASSERT_EQ(store("pwm1/period", "26316"), 0);
    ASSERT_EQ(store("pwm1/enable", "1"), 0);
    EXPECT_FALSE(sim::led_lit());  // duty 0
    ASSERT_EQ(store("pwm1/duty_cycle", "8772"), 0);
    EXPECT_TRUE(sim::led_lit());
    ASSERT_EQ(store("pwm1/duty_cycle", "26316"), 0);
    EXPECT_FALSE(sim::led_lit());  // always high: no carrier
    ASSERT_EQ(store("pwm1/duty_cycle", "8772"), 0);
    ASSERT_EQ(store("pwm1/period", "50000"), 0);
    EXPECT_FALSE(sim::led_lit());  // 20 kHz

    sim::KernelSetup setup = sim::default_kernel_setup();
    setup.pwm_left_lit = true;
    sim::kernel_models_reset(setup);
    EXPECT_TRUE(sim::led_lit());
    setup.overlay_pin = 12;
    sim::kernel_models_reset(setup);
    EXPECT_FALSE(sim::led_lit());
}

// `pwm export-denied`: no channel can be exported, as for a user to whom the
// system gave no access to the chip; the chip is there all the same.
TEST_F(KernelPwmTest, ExportCanBeDenied)
{
    sim::KernelSetup setup = sim::default_kernel_setup();
    setup.pwm_export_denied = true;
    sim::kernel_models_reset(setup);
    EXPECT_EQ(store("export", "1"), EACCES);
    EXPECT_EQ(show("npwm"), "2\n");
}

// Chips are found through their device; the Pi 5 has its fan's beside.
TEST_F(KernelPwmTest, ChipsAndTheirDevices)
{
    fresh("pi5");
    std::vector<std::string> names;
    ASSERT_EQ(platform::list_directory(
                  "/sys/class/pwm",
                  [](const char* name, void* list) { static_cast<std::vector<std::string>*>(list)->push_back(name); },
                  &names),
              0);
    EXPECT_EQ(names, (std::vector<std::string>{"pwmchip2", "pwmchip0"}));
    char link[128] = {};
    ASSERT_GT(platform::readlink("/sys/class/pwm/pwmchip2/device", link, sizeof link), 0);
    EXPECT_STREQ(link, "../../../1f00098000.pwm");
    std::memset(link, 0, sizeof link);
    ASSERT_GT(platform::readlink("/sys/class/pwm/pwmchip0/device", link, sizeof link), 0);
    EXPECT_STREQ(link, "../../../1f0009c000.pwm");
    errno = 0;
    EXPECT_EQ(platform::open("/sys/class/pwm/pwmchip5/export", O_WRONLY), -1);
    EXPECT_EQ(errno, ENOENT);
}

}  // namespace

namespace {

// The device tree that the check reads names the overlay's pin.
TEST_F(KernelPwmTest, TheDeviceTreeNamesTheOverlaysPin)
{
    sim::KernelSetup setup = sim::default_kernel_setup();
    setup.overlay_pin = 18;
    sim::kernel_models_reset(setup);
    unsigned char cell[8] = {};
    ASSERT_EQ(platform::board_file("/proc/device-tree/soc/gpio@7e200000/pwm_pins/brcm,pins",
                                   reinterpret_cast<char*>(cell), sizeof cell),
              4);
    EXPECT_EQ(cell[3], 18);
    setup.pwmchip_given = true;  // no overlay: no pin group
    sim::kernel_models_reset(setup);
    EXPECT_EQ(platform::board_file("/proc/device-tree/soc/gpio@7e200000/pwm_pins/brcm,pins",
                                   reinterpret_cast<char*>(cell), sizeof cell),
              -1);
}

}  // namespace
