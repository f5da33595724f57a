// Control of the simulated clock: for the platform calls, the boot and tests.
#pragma once

#include <cstdint>

#include "sim/room/sim_clock.h"

namespace sim {

// Time 0 is now, in the given mode; the stall count starts again.
void clock_start(ClockMode mode);
// Changes the mode and keeps time 0 where it was.
void clock_set_mode(ClockMode mode);
ClockMode clock_mode();

// Back to time 0 in fast mode (a real clock keeps its start) and to the
// default uptime; stall count 0.
void clock_reset();

// The monotonic clock's reading at time 0, below 2^62 ns.
void clock_set_uptime(int64_t ns);

// Fast mode: moves the clock forward to t (never back), letting the scenario
// statements at or before t take effect on the way and ending the run once the
// end time is reached. Real mode: lets what is due take effect.
void clock_advance_to(int64_t t);

// Called on entry to every platform call. In real mode the statements that are
// due take effect now and the run ends if its end time has passed; in fast mode
// nothing is due between two moves of the clock.
void clock_poll();

// Sleeps until t (simulated ns): 0 when it is reached, or the error number of
// an interrupted real sleep.
int clock_sleep_until(int64_t t);

// The end of the run: from now on the clock reads t.
void clock_freeze(int64_t t);

// The host's own monotonic clock in ns, read through the vDSO.
int64_t host_monotonic_ns();

}  // namespace sim
