// The kernel's GPIO chip of the header's pins, found by its label as the
// controller finds it; when there is none, the chips that are there.
#include <fcntl.h>
#include <linux/gpio.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "check/checks.h"
#include "check/controller_lines.h"
#include "kernel_drivers/gpio_chip.h"
#include "kernel_drivers/pi_devices.h"
#include "platform/platform.h"

namespace {

constexpr char name[] = "gpiochip";
constexpr int max_listed = 8;

// "/dev/gpiochip1 raspberrypi-exp-gpio, /dev/gpiochip0 (Permission denied)"
void describe_chips(char* text, size_t size)
{
    unsigned numbers[max_listed];
    const int count = kernel_drivers::listChipNumbers(numbers, max_listed);
    text[0] = '\0';
    int n = 0;
    for (int i = 0; i < count && n >= 0 && static_cast<size_t>(n) < size; ++i) {
        char path[kernel_drivers::CHIP_PATH_SIZE];
        std::snprintf(path, sizeof path, "/dev/gpiochip%u", numbers[i]);
        const char* separator = i == 0 ? "" : ", ";
        const int fd = platform::open(path, O_RDWR | O_CLOEXEC);
        gpiochip_info info = {};
        if (fd < 0 || platform::ioctl(fd, GPIO_GET_CHIPINFO_IOCTL, &info) < 0) {
            n += std::snprintf(text + n, size - n, "%s%s (%s)", separator, path, std::strerror(errno));
        } else {
            info.label[sizeof info.label - 1] = '\0';
            n += std::snprintf(text + n, size - n, "%s%s %s", separator, path, info.label);
        }
        if (fd >= 0) platform::close(fd);
    }
}

void report_failure(Report& report, int error)
{
    char chips[256];
    describe_chips(chips, sizeof chips);
    if (error == ENOENT) {
        report.line(Verdict::fail, name, "no GPIO chip in /dev");
        report.todo(
            "this kernel gives no GPIO character device (CONFIG_GPIO_CDEV): use one that does, as Raspberry "
            "Pi OS's and Debian's do");
    } else if (error == EACCES || error == EPERM) {
        report.line(Verdict::fail, name, "%s: not allowed", chips);
        report.todo(
            "run it as root (sudo halvory-check), or as a user of the group that owns the chip (gpio on "
            "Raspberry Pi OS)");
    } else if (error == ENODEV) {
        report.line(Verdict::fail, name, "no chip labelled pinctrl-bcm2835, pinctrl-bcm2711 or pinctrl-rp1: %s", chips);
        report.todo(
            "on a Raspberry Pi the header's pins belong to the chip of its pin controller, with one of these "
            "labels; this is not a Pi, or its device tree is not the Pi's");
    } else {
        report.line(Verdict::fail, name, "%s", chips[0] != '\0' ? chips : std::strerror(error));
    }
    report.todo("the controller fails at start-up the same way: \"%s\"", start_up_failure(error).text);
}

}  // namespace

void check_gpio_chip(CheckContext& context)
{
    KernelWay& kernel = context.kernel;
    if (kernel_drivers::openChipByLabel(kernel_drivers::PI_PIN_CHIP_LABELS, &kernel.chip) < 0) {
        report_failure(context.report, errno);
        return;
    }
    kernel.chip_found = true;
    context.report.line(Verdict::ok, name, "%s: %s, %u lines", kernel.chip.path, kernel.chip.label, kernel.chip.lines);
}
