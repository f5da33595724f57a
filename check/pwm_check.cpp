// The IR carrier's PWM chip, found by its block as the controller finds it,
// and the overlay that gives it GPIO13. sysfs shows the chip whatever pin the
// overlay muxes, so the pin group is read from the device tree: its pins
// (brcm,pins) and their function (brcm,function, the BCM2835 encoding in
// which 4 is ALT0, PWM0 channel 1 on GPIO13).
#include <fcntl.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/wiring.h"
#include "check/checks.h"
#include "check/controller_lines.h"
#include "check/overlay_node.h"
#include "check/system_files.h"
#include "kernel_drivers/pi_devices.h"
#include "kernel_drivers/pwm_channel.h"
#include "platform/platform.h"

namespace {

constexpr char name[] = "pwm";
constexpr char overlay_line[] = "dtoverlay=pwm,pin=13,func=4";
constexpr uint32_t alt0_function = 4;
constexpr int max_cells = 8;

struct Cells {
    int count;
    uint32_t values[max_cells];
};

// A device-tree property of big-endian 32-bit cells.
Cells read_cells(const char* path)
{
    Cells cells{0, {}};
    unsigned char bytes[max_cells * 4 + 1];
    const long length = read_system_file(path, reinterpret_cast<char*>(bytes), sizeof bytes);
    for (long at = 0; at + 4 <= length && cells.count < max_cells; at += 4)
        cells.values[cells.count++] = static_cast<uint32_t>(bytes[at]) << 24 |
                                      static_cast<uint32_t>(bytes[at + 1]) << 16 |
                                      static_cast<uint32_t>(bytes[at + 2]) << 8 | bytes[at + 3];
    return cells;
}

// What the overlay muxes, with the line to put in config.txt when it is not
// GPIO13 on ALT0. The function's cell is the pin's, or one for all pins.
void check_overlay(Findings& findings, char* text, size_t size)
{
    char node[256];
    char property[300];
    Cells pins{0, {}};
    if (find_overlay_node(node, sizeof node)) {
        std::snprintf(property, sizeof property, "%s/brcm,pins", node);
        pins = read_cells(property);
    }
    if (pins.count == 0) {
        std::snprintf(text, size, "the overlay's pins not in the device tree");
        return;
    }
    std::snprintf(property, sizeof property, "%s/brcm,function", node);
    const Cells functions = read_cells(property);
    for (int i = 0; i < pins.count; ++i) {
        if (pins.values[i] != ir_led_pin) continue;
        const int f = functions.count > i ? i : 0;
        if (functions.count == 0 || functions.values[f] == alt0_function) {
            std::snprintf(text, size, "the overlay muxes GPIO13 to it");
            return;
        }
        std::snprintf(text, size, "the overlay gives GPIO13 function %u, not %u (ALT0)",
                      static_cast<unsigned>(functions.values[f]), static_cast<unsigned>(alt0_function));
        findings.add(Verdict::fail, "the IR LED stays dark: make the overlay's line in config.txt %s and reboot",
                     overlay_line);
        return;
    }
    std::snprintf(text, size, "the overlay muxes GPIO%u, not GPIO13", static_cast<unsigned>(pins.values[0]));
    findings.add(Verdict::fail,
                 "the IR LED stays dark, and the controller cannot see it: make the overlay's line in "
                 "/boot/firmware/config.txt %s and reboot",
                 overlay_line);
}

// A channel left exported and lit: what a controller killed in a lit slot
// leaves, since the state is the chip's; the controller darkens it at start.
void describe_channel(int chip, char* text, size_t size, bool* exported)
{
    text[0] = '\0';
    char path[96];
    std::snprintf(path, sizeof path, "/sys/class/pwm/pwmchip%d/pwm%u/duty_cycle", chip,
                  kernel_drivers::GPIO13_PWM_CHANNEL);
    const int fd = platform::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    *exported = true;
    char duty[24] = "";
    const long length = platform::read(fd, duty, sizeof duty - 1);
    platform::close(fd);
    duty[length > 0 ? length : 0] = '\0';
    const bool lit = std::strtoull(duty, nullptr, 10) != 0;
    std::snprintf(text, size,
                  lit ? ", exported and lit, as a controller that was killed leaves it (the controller "
                        "darkens it at start-up)"
                      : ", exported");
}

}  // namespace

void check_pwm(CheckContext& context)
{
    int chip;
    if (kernel_drivers::findPwmChip(kernel_drivers::isPiPwmBlock, &chip) < 0) {
        const int error = errno;
        context.report.line(Verdict::fail, name, "no PWM chip for GPIO13 in /sys/class/pwm: no overlay");
        context.report.todo(
            "add %s to /boot/firmware/config.txt (the same line on every Pi, the Pi 5 too) and "
            "reboot",
            overlay_line);
        context.report.todo("the controller fails at start-up the same way: \"%s\"", start_up_failure(error).text);
        return;
    }
    char device[64];
    if (kernel_drivers::pwmChipDevice(chip, device, sizeof device) < 0) device[0] = '\0';
    Findings findings;
    char overlay[128];
    check_overlay(findings, overlay, sizeof overlay);
    char channel[128];
    describe_channel(chip, channel, sizeof channel, &context.kernel.pwm_exported);
    context.kernel.pwm_chip = chip;
    context.kernel.pwm_found = findings.verdict() == Verdict::ok;
    context.report.line(findings.verdict(), name, "/sys/class/pwm/pwmchip%d (%s), channel %u for GPIO13%s; %s", chip,
                        device, kernel_drivers::GPIO13_PWM_CHANNEL, channel, overlay);
    findings.report_todos(context.report);
}
