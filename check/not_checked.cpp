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
    context.report.line(Verdict::warn, name, "not checked: %s needs the register access", what);
    context.report.todo("make the registers check pass first");
}
