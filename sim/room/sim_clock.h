// The simulated monotonic clock. Time is counted in nanoseconds from the start
// of the process; the monotonic clock the program sees reads the uptime there,
// 4000.9 s unless the scenario sets another.
#pragma once

#include <cstdint>
#include <ctime>

namespace sim {

constexpr int64_t default_uptime_ns = 4000900000000LL;

enum class ClockMode { fast, real };

// Nanoseconds since the start of the process, simulated time.
int64_t now_ns();

// What the program's monotonic clock reads at time 0.
int64_t uptime_ns();

// Register accesses without the clock moving; a million of them end the run
// with "fault stalled".
void note_register_access();

}  // namespace sim
