// The timed statements of the running scenario, in the order they take effect.
#pragma once

#include <cstdint>

namespace sim {

struct Scenario;

constexpr int64_t never = INT64_MAX;

// No statements and no end: the run goes on for as long as the program does.
void schedule_clear();
// The scenario's timed statements up to its first `end`; the end time is that
// statement's, else 60 s after the last timed statement. The scenario must
// outlive the run.
void schedule_load(const Scenario& scenario);

// Time of the next statement that has not taken effect yet; never when none.
int64_t schedule_next_ns();
int64_t schedule_end_ns();
// The next statement takes effect: its `scenario` line, then its change.
void schedule_fire_next();

}  // namespace sim
