// The trace lines that only a run asks for (HALVORY_SIM_TRACE_EXTRA), so that
// the default trace stays as it always was.
#pragma once

#include <cstdint>
#include <cstdio>

namespace sim {

enum TraceExtra : unsigned {
    extra_sleep = 1u << 0,      // every absolute sleep's return
    extra_out = 1u << 1,        // every line the program writes to standard output
    extra_resources = 1u << 2,  // descriptors and heap after the first cycle, at the end
};

// A comma-separated list of the names sleep, out and resources. False when a
// name is none of them (an empty one included).
bool parse_trace_extras(const char* list, unsigned* extras);

// The extras of this run; none until set, and none again after reset_world.
void trace_extras_set(unsigned extras);
bool trace_extra(TraceExtra extra);

// Replaces the C library's standard output by traced_stream(1). Called before
// main; the stream's buffer is the one the program gives it.
void trace_standard_output();
// A stream that writes to descriptor fd and traces each line (`out`) as it
// reaches it: a line written in pieces is traced once, when its newline
// arrives. One such stream at a time.
FILE* traced_stream(int fd);
// Bytes that a send put on descriptor fd: traced as the stream's are, when fd
// is the traced stream's.
void note_bytes_sent(int fd, const char* data, size_t length);
// Bytes that reached the program's own descriptor of its standard output's
// terminal: traced as standard output (`out`).
void note_console_written(const char* data, size_t length);

// An absolute sleep on the monotonic clock reached its deadline, given in ns
// since time 0 (an interrupted one is issued again and shows then). Writes the `sleep` line, and after the first cycle's sleep the first
// `resources` line.
void note_absolute_sleep(int64_t deadline_ns);

// The program read the monotonic clock: t_ns since time 0.
void note_clock_reading(int64_t t_ns);

// Just before `end`: the second `resources` line.
void note_run_end(int64_t t_ns);

}  // namespace sim
