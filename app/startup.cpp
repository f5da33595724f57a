#include "app/startup.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/capabilities.h"
#include "app/console_lines.h"
#include "app/light_script.h"
#include "app/wiring.h"
#include "rpio/rpio.h"
#include "rpio/wiring.h"

char conf_path[conf_path_size];

namespace {

constexpr const char default_device[] = "/dev/i2c-1";

// The command line's own program path, or an empty one when the process was
// started without any argument at all.
const char* program_path(int argc, char** argv)
{
    return argc > 0 && argv[0] != nullptr ? argv[0] : "";
}

// The receiver and the LED are the proximity sensor's, set up by IRPS::begin.
void set_up_pins()
{
    RPIO::setUpPin(motion_line);
    RPIO::setUpPin(light_line);
}

}  // namespace

void usage()
{
    fprintf(stderr, console_usage_format, default_device);
}

bool read_options(int argc, char** argv, const char** device)
{
    *device = default_device;
    opterr = 0;
    int option;
    while ((option = getopt(argc, argv, "d:")) != -1) {
        if (option != 'd') {
            usage();
            fprintf(stderr, console_invalid_option_format, optopt);
            return false;
        }
        *device = optarg;
    }
    if (optind < argc) {
        usage();
        fprintf(stderr, console_invalid_word_format, argv[optind]);
        return false;
    }
    return true;
}

int start_up(int argc, char** argv, TWI& bus)
{
    const char* device;
    if (!read_options(argc, argv, &device)) return -1;

    const char* program = program_path(argc, argv);
    // Refused before anything is opened. A path that passes gives a settings
    // path of at most 1016 characters, which is never cut either.
    if (!script_prefix_fits(program)) {
        fputs(console_program_path_too_long, stdout);
        return -1;
    }

    if (bus.begin(device, false) == -1) {
        printf(console_twi_begin_failure_format, device, strerror(errno));
        return -1;
    }
    RPIO::useWiring(controller_wiring);
    if (RPIO::begin(0, 0, 0) == -1) {
        printf(console_rpio_begin_failure_format, strerror(errno));
        bus.end();
        return -1;
    }

    snprintf(conf_path, sizeof conf_path, "%s.conf", program);
    format_script(program);
    set_up_pins();
    // Everything that needed a privilege is open or mapped now.
    if (!drop_capabilities()) {
        printf(console_capset_failure_format, strerror(errno));
        bus.end();
        return -1;
    }
    return 0;
}
