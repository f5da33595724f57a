// The controller's entry and its process-wide objects.
#include <cstdio>
#include <cstdlib>

#include "app/console.h"
#include "app/control_loop.h"
#include "app/controller_lock.h"
#include "app/process_start.h"
#include "app/service_notify.h"
#include "app/startup.h"
#include "app/wiring.h"
#include "drivers/bh1750.h"
#include "drivers/irps.h"
#include "drivers/twi.h"

namespace {

// Constructed in this order, so at exit the sensor's power-down instruction is
// sent while its bus still exists.
TWI twi;
BH1750 als(&twi, als_address);
IRPS ps(ir_receiver_line, ir_led_carrier);

// Standard output's buffer, so the C library allocates none.
char stdout_buffer[BUFSIZ];

}  // namespace

int main(int argc, char** argv)
{
    prepare_process();
    // First, so that halvory-check leaves the pins alone from the start.
    take_controller_lock();
    take_service_environment();
    setvbuf(stdout, stdout_buffer, _IOFBF, sizeof stdout_buffer);
    if (start_up(argc, argv, twi) != 0) return -1;
    // From here on a reader that stops taking lines cannot hold the loop.
    install_console();

    ControlLoop loop(als, ps, conf_path);
    loop.prepare();
    loop.open_commands(argc > 0 && argv[0] != nullptr ? argv[0] : "", getenv("RUNTIME_DIRECTORY"));
    notify_ready();
    for (;;) loop.cycle();
}
