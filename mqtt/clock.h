// The two clocks of the bridge.
#pragma once

#include <cstdint>

// The monotonic clock in ms, for timers and for the times of console lines.
int64_t monotonic_ms();
// The real-time clock in µs since 1970, for the times that a hub shows.
int64_t wall_clock_us();
