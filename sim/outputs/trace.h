// The trace: one event a line, "T KIND FIELDS", T in milliseconds with three
// decimals. Written unbuffered so that it is complete up to any exit or crash.
#pragma once

namespace sim {

// Opens (creates) the trace file; without it every trace call does nothing.
void trace_open(const char* path);

// Writes one line: the current time, a space, then the formatted text, "\n".
void trace(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Something the hardware would not survive: a "fault" line; the run goes on
// and ends with status 3.
void fault(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A fault after which the run cannot go on: the line, then exit status 3 now.
[[noreturn]] void fatal_fault(const char* format, ...) __attribute__((format(printf, 1, 2)));

// True once any fault was reported.
bool faulted();

}  // namespace sim
