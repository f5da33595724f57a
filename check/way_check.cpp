// Which way the controller would drive the pins: HALVORY_BACKEND, else the
// registers, except on a board without the BCM2835-style blocks (the Pi 5).
// The register way has its own check and no line here, so that its report
// stays as it always was; the kernel's drivers get theirs: the way, the GPIO
// chip, the controller's lines and the IR carrier's PWM channel.
#include <cerrno>
#include <cstdlib>

#include "check/checks.h"
#include "check/controller_lines.h"
#include "rpio/backend.h"
#include "rpio/rpio.h"

namespace {

constexpr char name[] = "way";
constexpr char variable[] = "HALVORY_BACKEND";

}  // namespace

bool check_way(CheckContext& context)
{
    const RPIO::Backend backend = RPIO::chosenBackend();
    if (backend == RPIO::Backend::registers) return false;
    const char* const value = std::getenv(variable);
    if (backend == RPIO::Backend::invalid) {
        context.kernel.invalid = true;
        context.report.line(Verdict::fail, name, "%s=%s names neither registers nor kernel", variable, value);
        context.report.todo("the controller refuses to start (\"%s\"): set it to registers or kernel, or unset it",
                            start_up_failure(EINVAL).text);
        return true;
    }
    context.kernel.chosen = true;
    if (value != nullptr && context.way_source[0] == '/')
        context.report.line(Verdict::ok, name, "the kernel's GPIO and PWM drivers: %s=%s in %s", variable, value,
                            context.way_source);
    else if (value != nullptr)
        context.report.line(Verdict::ok, name, "the kernel's GPIO and PWM drivers: %s=%s", variable, value);
    else
        context.report.line(Verdict::ok, name,
                            "the kernel's GPIO and PWM drivers: the board has no BCM2835-style "
                            "registers (%s unset)",
                            variable);
    check_gpio_chip(context);
    check_lines(context);
    check_pwm(context);
    return true;
}
