// The simulated monotonic clock. Time is counted in nanoseconds from the start
// of the process; the monotonic clock the program sees reads 4000.9 s there.
#pragma once

#include <cstdint>
#include <ctime>

namespace sim {

constexpr int64_t monotonic_at_start_ns = 4000900000000LL;

enum class ClockMode { fast, real };

// Nanoseconds since the start of the process, simulated time.
int64_t now_ns();

// Register accesses without the clock moving; a million of them end the run
// with "fault stalled".
void note_register_access();

}  // namespace sim
