#include "sim/outputs/run_end.h"

#include <unistd.h>

#include <cstdio>

#include "sim/outputs/trace.h"
#include "sim/outputs/trace_control.h"
#include "sim/outputs/trace_extra.h"
#include "sim/outputs/vcd.h"
#include "sim/room/clock_control.h"
#include "sim/room/world.h"

namespace sim {

namespace {

// The pins of the room's devices are always reported.
constexpr uint32_t wired_pins[] = {6, 10, 13, 21};

bool wired(uint32_t pin)
{
    for (uint32_t w : wired_pins)
        if (w == pin) return true;
    return false;
}

}  // namespace

void end_run(int64_t t)
{
    clock_freeze(t);
    // What the program wrote comes out (and into the trace) before the end.
    std::fflush(stdout);
    GpioModel& gpio = world().gpio;
    for (uint32_t pin = 0; pin < GpioModel::pins; ++pin) {
        if (!wired(pin) && !gpio.touched(pin)) continue;
        trace_at(t, "state %u func=%u pull=%s level=%d", pin, gpio.function(pin), pull_name(gpio.pull(pin)),
                 gpio.level(pin, t) ? 1 : 0);
    }
    note_run_end(t);
    trace_at(t, "end");
    vcd_finish(t);
    ::_exit(faulted() ? fault_status : 0);
}

}  // namespace sim
