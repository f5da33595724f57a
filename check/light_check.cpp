// Light: GPIO21 as it is, or, with --light, switched by hand and left so, to
// test the relay.
#include "app/wiring.h"
#include "check/checks.h"
#include "check/light_state.h"
#include "check/pin_names.h"
#include "rpio/rpio.h"

namespace {

constexpr char name[] = "light";

}  // namespace

void check_light(CheckContext& context)
{
    const LightRequest request = context.options.light;
    if (!context.registers) {
        report_not_checked(context, name, "GPIO21");
        return;
    }
    if (request == LightRequest::none) {
        context.report.line(Verdict::ok, name, "GPIO21 %s, %s: light %s; not switched (--light on|off)",
                            function_name(RPIO::pinFunction(light_pin)),
                            RPIO::digitalRead(light_pin) != 0 ? "high" : "low", light_output_on() ? "on" : "off");
        return;
    }
    if (context.controller_running) {
        context.report.line(Verdict::fail, name, "not switched: the controller drives GPIO21");
        context.report.todo("stop it first (sudo systemctl stop halvory), then switch the light by hand");
        return;
    }
    const bool on = request == LightRequest::on;
    // The level first, so that the pin never drives the other level when it
    // becomes an output.
    RPIO::digitalWrite(light_pin, on ? HIGH : LOW);
    RPIO::pinMode(light_pin, OUTPUT, PULL_NONE);
    if (context.kernel_way) {
        // The kernel takes the line back when the check ends.
        context.report.line(Verdict::warn, name, "GPIO21 output, %s: light switched %s until the check ends",
                            on ? "high" : "low", on ? "on" : "off");
        context.report.todo("the kernel's drivers give the line back then: an upstream kernel makes it an input "
                            "(the relay's pull-down turns the light off), Raspberry Pi OS's keeps it as it was");
        return;
    }
    context.report.line(Verdict::ok, name, "GPIO21 output, %s: light switched %s and left so",
                        on ? "high" : "low", on ? "on" : "off");
}
