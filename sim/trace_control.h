// What the simulator itself needs of the trace beyond sim/trace.h.
#pragma once

#include <cstdint>

namespace sim {

// A line that carries a given time instead of the clock's: a scenario
// statement carries its own T, a script run its start, state and end the end
// of the run.
void trace_at(int64_t t_ns, const char* format, ...) __attribute__((format(printf, 2, 3)));

bool trace_is_open();

// Forgets the faults reported so far (a fresh board for the next test).
void clear_faults();

// The exit status of a run in which any fault was reported.
constexpr int fault_status = 3;

}  // namespace sim
