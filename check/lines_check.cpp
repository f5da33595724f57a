// The controller's lines on the kernel's GPIO chip: free, or held by another
// program (the consumer name it gave the kernel), which makes the
// controller's request fail. GPIO21's direction and level are noted here,
// before any request of the check's own touches it. Beside a running
// controller, whichever way it drives the pins, the lines are only read:
// a request and its release would make a line the controller drives through
// the registers an input (Debian's pin driver does so), and drop the relay.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/wiring.h"
#include "check/checks.h"
#include "check/controller_lines.h"
#include "check/header_pins.h"
#include "kernel_drivers/line_info.h"

namespace {

constexpr char name[] = "lines";
const uint32_t controller_lines[] = {motion_pin, ir_rx_pin, light_pin};

// The consumer name the controller gives the kernel: its program's own name,
// the last part of the program path that the check is given.
const char* controller_name(const char* program)
{
    const char* const slash = std::strrchr(program, '/');
    return slash != nullptr ? slash + 1 : program;
}

void note_light(KernelWay& kernel, const kernel_drivers::LineInfo& info)
{
    const int level = kernel_drivers::peekLine(kernel.chip.fd, check_consumer, light_pin);
    if (level < 0) return;
    kernel.light_known = true;
    kernel.light_output = info.output;
    kernel.light_high = level != 0;
}

}  // namespace

void check_lines(CheckContext& context)
{
    KernelWay& kernel = context.kernel;
    if (!kernel.chip_found) {
        context.report.line(Verdict::warn, name, "not checked: the lines need the GPIO chip");
        context.report.todo("make the gpiochip check pass first");
        return;
    }
    Findings findings;
    char text[512] = "";
    int n = 0;
    bool all_free = true;
    // A line that the controller holds by its consumer name tells that it runs
    // even where nothing else did; it counts before any line is touched.
    for (uint32_t pin : controller_lines) {
        kernel_drivers::LineInfo info;
        if (kernel_drivers::readLineInfo(kernel.chip.fd, pin, &info) == 0 && info.used &&
            std::strcmp(info.consumer, controller_name(context.options.program)) == 0)
            context.controller_running = true;
    }
    char held[80];
    held_by_controller(context, held, sizeof held);
    for (uint32_t pin : controller_lines) {
        kernel_drivers::LineInfo info;
        const char* separator = n == 0 ? "" : ", ";
        if (kernel_drivers::readLineInfo(kernel.chip.fd, pin, &info) < 0) {
            all_free = false;
            n += std::snprintf(text + n, sizeof text - n, "%sGPIO%u (%s)", separator, static_cast<unsigned>(pin),
                               std::strerror(errno));
            findings.add(Verdict::fail, "the kernel gives no line info for GPIO%u: the controller cannot request it",
                         static_cast<unsigned>(pin));
        } else if (context.controller_running &&
                   (!info.used || std::strcmp(info.consumer, controller_name(context.options.program)) == 0)) {
            all_free = false;
            n += std::snprintf(text + n, sizeof text - n, "%sGPIO%u %s", separator, static_cast<unsigned>(pin), held);
            findings.add(Verdict::warn,
                         "the controller holds GPIO%u: stop it (sudo systemctl stop halvory) for "
                         "the whole check",
                         static_cast<unsigned>(pin));
        } else if (info.used) {
            all_free = false;
            if (info.consumer[0] != '\0')
                n += std::snprintf(text + n, sizeof text - n, "%sGPIO%u held by \"%s\"", separator,
                                   static_cast<unsigned>(pin), info.consumer);
            else
                n += std::snprintf(text + n, sizeof text - n, "%sGPIO%u held", separator, static_cast<unsigned>(pin));
            if (std::strcmp(info.consumer, controller_name(context.options.program)) == 0)
                findings.add(Verdict::warn,
                             "the controller holds GPIO%u: stop it (sudo systemctl stop halvory) for "
                             "the whole check",
                             static_cast<unsigned>(pin));
            else
                findings.add(Verdict::fail,
                             "%s is held by \"%s\": the controller fails at start-up (\"%s\"); stop that "
                             "program, or take the overlay that claims the pin out of config.txt",
                             pin_label(pin).text, info.consumer[0] != '\0' ? info.consumer : "a driver",
                             start_up_failure(EBUSY).text);
        } else {
            n += std::snprintf(text + n, sizeof text - n, "%sGPIO%u free", separator, static_cast<unsigned>(pin));
            if (pin == light_pin) note_light(kernel, info);
        }
        if (n < 0 || static_cast<size_t>(n) >= sizeof text) break;
    }
    kernel.lines_free = all_free;
    context.report.line(findings.verdict(), name, "%s", text);
    findings.report_todos(context.report);
}
