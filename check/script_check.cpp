#include "check/checks.h"
void check_script(CheckContext& context) { context.report.line(Verdict::ok, "script", "TODO"); }
