// Light: GPIO21 as it is, or, with --light, switched by hand and left so, to
// test the relay. Through the kernel's drivers the switch is a line request,
// and what stays of it once the check ends is the kernel's choice.
#include "app/wiring.h"
#include "check/checks.h"
#include "check/light_state.h"
#include "check/pin_names.h"
#include "check/system_files.h"
#include "kernel_drivers/line_request.h"
#include "rpio/rpio.h"

namespace {

constexpr char name[] = "light";

// The Raspberry Pi kernels' pin drivers keep a released output as it was
// when this parameter is Y; without it, a line given back becomes an input.
constexpr const char* persist_parameters[] = {"/sys/module/pinctrl_bcm2835/parameters/persist_gpio_outputs",
                                              "/sys/module/pinctrl_rp1/parameters/persist_gpio_outputs"};

enum class Persist { unknown, keeps, returns };

Persist released_outputs()
{
    for (const char* path : persist_parameters) {
        char value[8];
        const char* text = system_file_line(path, value, sizeof value);
        if (text[0] == 'Y' || text[0] == '1') return Persist::keeps;
        if (text[0] == 'N' || text[0] == '0') return Persist::returns;
    }
    return Persist::unknown;
}

// Held until the process ends, so that the light stays as switched for the
// script's run that follows.
kernel_drivers::LineRequest light_request = {-1, 0, {}};

void report_unswitched(CheckContext& context, PinFunc func, bool high)
{
    context.report.line(Verdict::ok, name, "GPIO21 %s, %s: light %s; not switched (--light on|off)",
                        function_name(func), high ? "high" : "low", light_output_on(context) ? "on" : "off");
}

// RPIO's request made GPIO21 a low output for the proximity check; it gets
// back what the lines check found.
void put_light_back(const KernelWay& kernel)
{
    if (!kernel.rpio_begun) return;
    if (kernel.light_output)
        RPIO::digitalWrite(light_pin, kernel.light_high ? HIGH : LOW);
    else
        RPIO::pinMode(light_pin, INPUT, PULL_NONE);
}

// The output's level is part of the request, so the pin never drives the
// other one; when RPIO holds the line already, it switches it.
bool switch_kernel_line(KernelWay& kernel, bool on)
{
    if (kernel.rpio_begun) {
        RPIO::digitalWrite(light_pin, on ? HIGH : LOW);
        RPIO::pinMode(light_pin, OUTPUT, PULL_NONE);
        return true;
    }
    const kernel_drivers::LineSetting light = {light_pin, true, kernel_drivers::Bias::disabled, on, false};
    if (kernel_drivers::requestLines(kernel.chip.fd, check_consumer, &light, 1, &light_request) < 0) return false;
    kernel.light_known = true;
    kernel.light_output = true;
    kernel.light_high = on;
    return true;
}

void check_kernel_light(CheckContext& context, LightRequest request)
{
    KernelWay& kernel = context.kernel;
    if (request == LightRequest::none) {
        put_light_back(kernel);
        report_unswitched(context, kernel.light_output ? FUNC_OUTPUT : FUNC_INPUT, kernel.light_high);
        return;
    }
    const bool on = request == LightRequest::on;
    if (!switch_kernel_line(kernel, on)) {
        context.report.line(Verdict::fail, name, "GPIO21 not requested: not switched");
        context.report.todo("see the lines check");
        return;
    }
    const char* const level = on ? "high" : "low";
    const char* const state = on ? "on" : "off";
    switch (released_outputs()) {
    case Persist::keeps:
        context.report.line(Verdict::ok, name,
                            "GPIO21 output, %s: light switched %s and left so (the kernel keeps "
                            "released outputs: persist_gpio_outputs)",
                            level, state);
        return;
    case Persist::returns:
        context.report.line(Verdict::warn, name, "GPIO21 output, %s: light switched %s until the check ends", level,
                            state);
        context.report.todo(
            "this kernel makes a released line an input again (persist_gpio_outputs=N): the relay's "
            "pull-down then turns the light off; the switch showed the relay works");
        return;
    case Persist::unknown: break;
    }
    context.report.line(Verdict::ok, name,
                        "GPIO21 output, %s: light switched %s; when the check ends, Raspberry Pi "
                        "OS's kernel leaves it so, Debian's makes GPIO21 an input again",
                        level, state);
}

}  // namespace

void check_light(CheckContext& context)
{
    const LightRequest request = context.options.light;
    // The same answer whichever way the check and the controller take: the
    // line is the controller's, and the check leaves it alone.
    if (context.controller_running) {
        char held[80];
        held_by_controller(context, held, sizeof held);
        context.report.line(request != LightRequest::none ? Verdict::fail : Verdict::warn, name, "GPIO21 %s%s", held,
                            request != LightRequest::none ? ": not switched" : "");
        context.report.todo("stop it first (sudo systemctl stop halvory), then %s",
                            request != LightRequest::none ? "switch the light by hand" : "check again");
        return;
    }
    if (!light_state_known(context)) {
        report_not_checked(context, name, "GPIO21");
        return;
    }
    if (context.kernel.chosen) {
        check_kernel_light(context, request);
        return;
    }
    if (request == LightRequest::none) {
        report_unswitched(context, RPIO::pinFunction(light_pin), RPIO::digitalRead(light_pin) != 0);
        return;
    }
    const bool on = request == LightRequest::on;
    // The level first, so that the pin never drives the other level when it
    // becomes an output.
    RPIO::digitalWrite(light_pin, on ? HIGH : LOW);
    RPIO::pinMode(light_pin, OUTPUT, PULL_NONE);
    context.report.line(Verdict::ok, name, "GPIO21 output, %s: light switched %s and left so", on ? "high" : "low",
                        on ? "on" : "off");
}
