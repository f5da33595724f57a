#include "check/checks.h"
void check_settings(CheckContext& context) { context.report.line(Verdict::ok, "settings", "TODO"); }
