// How much a run of the light script moves a fast clock: its real duration
// rounded down to a whole 100 ms, or a fixed amount that the scenario gives, so
// that a run does not depend on the machine's load.
#pragma once

#include <cstdint>

namespace sim {

struct ScriptTime {
    bool real;         // the run's real duration, rounded down
    int64_t takes_ns;  // else exactly this
};

// For the runs that start from now on; reset_world sets real.
void script_time_set(const ScriptTime& time);

// The amount by which a run that took `took_ns` of real time moves a fast clock.
int64_t script_advance_ns(int64_t took_ns);

}  // namespace sim
