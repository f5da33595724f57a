// A check that depends on something missing is not made: its line says why,
// as a warning, since nothing about it is known.
#include "check/checks.h"

void report_not_checked(CheckContext& context, const char* name, const char* what)
{
    if (context.controller_running) {
        context.report.line(Verdict::warn, name, "not checked: %s while halvory runs", what);
        context.report.todo("stop the controller (sudo systemctl stop halvory), check again, then start it");
        return;
    }
    if (context.kernel.invalid) {
        context.report.line(Verdict::warn, name, "not checked: %s needs a way to drive the pins", what);
        context.report.todo("see the way line");
        return;
    }
    if (context.kernel.chosen) {
        context.report.line(Verdict::warn, name,
                            "not checked: %s needs the kernel's GPIO chip, its lines and the PWM "
                            "channel",
                            what);
        context.report.todo("make the gpiochip, lines and pwm checks pass first");
        return;
    }
    context.report.line(Verdict::warn, name, "not checked: %s needs the register access", what);
    context.report.todo("make the registers check pass first");
}
