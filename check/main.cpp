// halvory-check: run on the Pi after wiring, and whenever something seems
// wrong, it tells what the controller will find, one line per check.
#include "check/checks.h"
#include "check/options.h"
#include "check/report.h"
#include "check/service_way.h"

int main(int argc, char** argv)
{
    CheckOptions options;
    switch (read_check_options(argc, argv, &options)) {
    case OptionsResult::usage_error: return usage_status;
    case OptionsResult::help: return 0;
    case OptionsResult::run: break;
    }

    Report report(stdout);
    CheckContext context{options, report};
    context.way_source = take_service_way();
    // Before anything that could touch a running controller's pins.
    find_controller(context);
    check_board(context);
    if (!check_way(context)) check_registers(context);
    check_controller(context);
    check_pins(context);
    check_sensor(context);
    check_motion(context);
    check_proximity(context);
    check_settings(context);
    // The light before the script: --light switches it first, so that the
    // script's run follows the light's new state, as whatever the script
    // drives must.
    check_light(context);
    check_script(context);
    check_commands(context);
    return report.exit_status();
}
