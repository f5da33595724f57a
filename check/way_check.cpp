// The way the controller drives the pins, chosen as it chooses it, and, for
// the kernel's drivers, what they offer: the pins' GPIO chip, whether each of
// the controller's lines is free or held (and by whom), and the PWM channel
// that GPIO13's overlay gives, or what is missing. The later checks then run
// through that way.
#include <fcntl.h>
#include <linux/gpio.h>

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "app/wiring.h"
#include "check/checks.h"
#include "check/system_files.h"
#include "kernel_drivers/gpio_chip.h"
#include "kernel_drivers/pi_devices.h"
#include "kernel_drivers/pwm_channel.h"
#include "platform/platform.h"
#include "rpio/backend.h"
#include "rpio/rpio.h"

namespace {

// The pwm overlay's pin group on Pi 1 to 4: its pins and their function.
constexpr char overlay_pins[] = "/proc/device-tree/soc/gpio@7e200000/pwm_pins/brcm,pins";
// The consumer name of the controller's own lines: its program's name.
constexpr char controller_consumer[] = "halvory";
// The pwm overlay's line for GPIO13 (its channel 1, function 4).
constexpr char overlay_line[] = "dtoverlay=pwm,pin=13,func=4";

const char* why(RPIO::Backend backend)
{
    if (std::getenv("HALVORY_BACKEND") != nullptr) return "HALVORY_BACKEND";
    if (backend == RPIO::Backend::kernel) return "the default on a board without BCM2835-style registers";
    return "the default";
}

// "GPIO6 free, GPIO10 held by gpiomon, ..."
void describe_lines(int chip_fd, char* text, size_t size, Findings& findings)
{
    const uint32_t wired[] = {ir_rx_pin, motion_pin, ir_led_pin, light_pin};
    size_t n = 0;
    for (uint32_t pin : wired) {
        gpio_v2_line_info info{};
        info.offset = pin;
        const bool read = platform::ioctl(chip_fd, GPIO_V2_GET_LINEINFO_IOCTL, &info) == 0;
        const bool used = read && (info.flags & GPIO_V2_LINE_FLAG_USED) != 0;
        int added;
        if (!read) added = std::snprintf(text + n, size - n, "%sGPIO%u unknown", n ? ", " : "", pin);
        else if (!used) added = std::snprintf(text + n, size - n, "%sGPIO%u free", n ? ", " : "", pin);
        else added = std::snprintf(text + n, size - n, "%sGPIO%u held by %s", n ? ", " : "", pin,
                                   info.consumer[0] != '\0' ? info.consumer : "the kernel");
        if (added < 0 || static_cast<size_t>(added) >= size - n) return;
        n += static_cast<size_t>(added);
        // GPIO13 belongs to the PWM once its overlay muxes it; the controller's
        // own lines are the controller check's to report.
        if (used && pin != ir_led_pin && std::strcmp(info.consumer, controller_consumer) != 0)
            findings.add(Verdict::fail, "GPIO%u is held by %s: stop it (gpioinfo names its consumer), or the "
                                        "controller fails at start-up with \"Device or resource busy\"",
                         pin, info.consumer[0] != '\0' ? info.consumer : "another program");
    }
}

void check_gpio(Report& report)
{
    kernel_drivers::GpioChip chip;
    if (kernel_drivers::openChipByLabel(kernel_drivers::PI_PIN_CHIP_LABELS, &chip) < 0) {
        const int error = errno;
        report.line(Verdict::fail, "gpio", "no pin controller's chip in /dev/gpiochip*: %s", std::strerror(error));
        report.todo(error == EACCES ? "run it as root, or as a member of the group that owns /dev/gpiochip*"
                                    : "a kernel with the Pi's pin controller (pinctrl-bcm2835, -bcm2711 or -rp1)");
        return;
    }
    Findings findings;
    char lines[192] = "";
    describe_lines(chip.fd, lines, sizeof lines, findings);
    platform::close(chip.fd);
    report.line(findings.verdict(), "gpio", "%s \"%s\", %u lines; %s", chip.path, chip.label, chip.lines, lines);
    findings.report_todos(report);
}

// The overlay's pins, one big-endian cell each; 0 cells when not there.
int overlay_pin_list(uint32_t* pins, int max)
{
    unsigned char cells[16];
    const long n = read_system_file(overlay_pins, reinterpret_cast<char*>(cells), sizeof cells);
    int count = 0;
    for (long i = 0; i + 4 <= n && count < max; i += 4)
        pins[count++] = static_cast<uint32_t>(cells[i]) << 24 | static_cast<uint32_t>(cells[i + 1]) << 16 |
                        static_cast<uint32_t>(cells[i + 2]) << 8 | cells[i + 3];
    return count;
}

void check_pwm(Report& report)
{
    const char* const line = overlay_line;
    int chip = -1;
    if (kernel_drivers::findPwmChip(kernel_drivers::isPiPwmBlock, &chip) < 0) {
        report.line(Verdict::fail, "pwm", "no PWM chip for GPIO13 in /sys/class/pwm: no pwm overlay");
        report.todo("put %s in config.txt (/boot/firmware/config.txt) and reboot", line);
        return;
    }
    uint32_t pins[4];
    const int count = overlay_pin_list(pins, 4);
    bool on_13 = count == 0;  // not told: the overlay is taken as it should be
    for (int i = 0; i < count; ++i) on_13 = on_13 || pins[i] == ir_led_pin;
    if (!on_13) {
        report.line(Verdict::fail, "pwm", "pwmchip%d, channel %u, but the overlay muxes GPIO%u, not GPIO13", chip,
                    kernel_drivers::GPIO13_PWM_CHANNEL, pins[0]);
        report.todo("the IR LED never lights: make the line %s in config.txt and reboot", line);
        return;
    }
    report.line(Verdict::ok, "pwm", "pwmchip%d, channel %u for GPIO13", chip, kernel_drivers::GPIO13_PWM_CHANNEL);
}

}  // namespace

bool check_way(CheckContext& context)
{
    const RPIO::Backend backend = RPIO::chosenBackend();
    if (backend == RPIO::Backend::invalid) {
        context.report.line(Verdict::fail, "way", "HALVORY_BACKEND=%s names no way", std::getenv("HALVORY_BACKEND"));
        context.report.todo("set it to registers or kernel, or leave it unset");
        return false;
    }
    context.report.line(Verdict::ok, "way", "%s (%s)", RPIO::backendName(backend), why(backend));
    if (backend != RPIO::Backend::kernel) return false;
    check_gpio(context.report);
    check_pwm(context.report);
    return true;
}
