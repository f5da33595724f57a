// What the simulator itself needs of the trace beyond sim/outputs/trace.h.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sim {

// A line that carries a given time instead of the clock's: a scenario
// statement carries its own T, a script run its start, state and end the end
// of the run.
void trace_at(int64_t t_ns, const char* format, ...) __attribute__((format(printf, 2, 3)));

// "T KIND TEXT" whatever the text's length, still in one write: a scenario
// line may carry a settings text of megabytes.
void trace_text_at(int64_t t_ns, const char* kind, const char* text, size_t length);

bool trace_is_open();

// Forgets the faults reported so far (a fresh board for the next test).
void clear_faults();

// The exit status of a run in which any fault was reported.
constexpr int fault_status = 3;

}  // namespace sim
