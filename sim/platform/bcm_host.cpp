// Board information as the Raspberry Pi host support library gives it: the
// simulated board's.
#include "platform/platform.h"
#include "sim/room/clock_control.h"
#include "sim/room/world.h"

extern "C" unsigned bcm_host_get_peripheral_address(void)
{
    sim::clock_poll();
    return sim::world().board->peripheral_base;
}

extern "C" int bcm_host_get_model_type(void)
{
    sim::clock_poll();
    return sim::world().board->model_type;
}
