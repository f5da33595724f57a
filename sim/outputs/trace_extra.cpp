#include "sim/outputs/trace_extra.h"

#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "sim/outputs/trace.h"
#include "sim/outputs/trace_control.h"
#include "sim/room/clock_control.h"

namespace sim {

namespace {

// The loop's cycle. Its first sleep is the first whose deadline lies exactly
// one cycle after a reading of the clock (the loop's anchor, read before the
// first cycle); the light sensor's waits (180 and 360 ms) and the burst's slots
// are counted from readings too, but never by exactly one cycle.
constexpr int64_t cycle_ns = 300000000;
// The readings kept until then: the few of the start-up's end and one cycle.
constexpr size_t kept_readings = 64;

// A line the program wrote in pieces is traced when its newline arrives; a
// longer one is traced in parts of this size.
constexpr size_t out_line_capacity = 4000;

unsigned active = 0;
int out_fd = STDOUT_FILENO;
bool first_cycle_sampled = false;
int64_t readings[kept_readings];
size_t readings_seen = 0;

bool one_cycle_after_a_reading(int64_t deadline_ns)
{
    const size_t kept = readings_seen < kept_readings ? readings_seen : kept_readings;
    for (size_t i = 0; i < kept; ++i)
        if (readings[i] == deadline_ns - cycle_ns) return true;
    return false;
}
char out_line[out_line_capacity];
size_t out_used = 0;

struct Name {
    const char* text;
    TraceExtra extra;
};
constexpr Name names[] = {{"sleep", extra_sleep}, {"out", extra_out}, {"resources", extra_resources}};

bool named(const char* begin, size_t length, unsigned* extras)
{
    for (const Name& name : names) {
        if (std::strlen(name.text) == length && std::memcmp(name.text, begin, length) == 0) {
            *extras |= name.extra;
            return true;
        }
    }
    return false;
}

// "MS.UUU" for ns since time 0, as the trace's own times are written.
void format_ms(int64_t ns, char* text, size_t size)
{
    const char* sign = ns < 0 ? "-" : "";
    const long long us = (ns < 0 ? -ns : ns) / 1000;
    std::snprintf(text, size, "%s%lld.%03lld", sign, us / 1000, us % 1000);
}

// Entries of /proc/self/fd read with getdents64 into a fixed buffer: opendir
// would allocate, and the heap is what is being measured.
int open_descriptors()
{
    const int dir = ::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return -1;
    alignas(8) static char buffer[4096];
    int count = 0;
    for (;;) {
        const long got = ::syscall(SYS_getdents64, dir, buffer, sizeof buffer);
        if (got <= 0) break;
        for (long at = 0; at < got;) {
            const char* entry = buffer + at;
            unsigned short length = 0;
            std::memcpy(&length, entry + offsetof(dirent64, d_reclen), sizeof length);
            const char* name = entry + offsetof(dirent64, d_name);
            if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) ++count;
            at += length;
        }
    }
    ::close(dir);
    return count - 1;  // not the one that reads them
}

void trace_resources(int64_t t_ns)
{
    const struct mallinfo2 heap = ::mallinfo2();
    trace_at(t_ns, "resources fds=%d heap=%zu", open_descriptors(), heap.uordblks);
}

void trace_out_line()
{
    trace("out %.*s", static_cast<int>(out_used), out_line);
    out_used = 0;
}

void trace_written(const char* data, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        if (data[i] == '\n') {
            trace_out_line();
            continue;
        }
        if (out_used == out_line_capacity) trace_out_line();
        out_line[out_used++] = data[i];
    }
}

// The stream's write function: everything goes to descriptor 1, as glibc's own
// stream would write it; what did reach it is traced.
ssize_t write_standard_output(void*, const char* data, size_t length)
{
    size_t done = 0;
    while (done < length) {
        const ssize_t written = ::write(out_fd, data + done, length - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) break;
        trace_written(data + done, static_cast<size_t>(written));
        done += static_cast<size_t>(written);
    }
    return done > 0 || length == 0 ? static_cast<ssize_t>(done) : -1;
}

}  // namespace

bool parse_trace_extras(const char* list, unsigned* extras)
{
    *extras = 0;
    for (const char* begin = list;;) {
        const char* comma = std::strchr(begin, ',');
        const size_t length = comma != nullptr ? static_cast<size_t>(comma - begin) : std::strlen(begin);
        if (!named(begin, length, extras)) return false;
        if (comma == nullptr) return true;
        begin = comma + 1;
    }
}

void trace_extras_set(unsigned extras)
{
    active = extras;
    first_cycle_sampled = false;
    readings_seen = 0;
    out_used = 0;
}

bool trace_extra(TraceExtra extra)
{
    return (active & extra) != 0;
}

void trace_standard_output()
{
    if (FILE* stream = traced_stream(STDOUT_FILENO)) stdout = stream;
}

void note_bytes_sent(int fd, const char* data, size_t length)
{
    if (trace_extra(extra_out) && fd == out_fd) trace_written(data, length);
}

void note_console_written(const char* data, size_t length)
{
    if (trace_extra(extra_out)) trace_written(data, length);
}

FILE* traced_stream(int fd)
{
    out_fd = fd;
    out_used = 0;
    cookie_io_functions_t functions{};
    functions.write = write_standard_output;
    return ::fopencookie(nullptr, "w", functions);
}

void note_absolute_sleep(int64_t deadline_ns)
{
    if (trace_extra(extra_sleep)) {
        // A fast clock ends a sleep at its deadline, or at once when that has
        // passed: only a real one can wake up late.
        const int64_t now = now_ns();
        const int64_t late_ns = clock_mode() == ClockMode::real ? now - deadline_ns : 0;
        char deadline[32];
        format_ms(deadline_ns, deadline, sizeof deadline);
        trace_at(now, "sleep %s %lld", deadline, static_cast<long long>(late_ns > 0 ? late_ns / 1000 : 0));
    }
    if (trace_extra(extra_resources) && !first_cycle_sampled && one_cycle_after_a_reading(deadline_ns)) {
        first_cycle_sampled = true;
        trace_resources(now_ns());
    }
}

void note_clock_reading(int64_t t_ns)
{
    if (!trace_extra(extra_resources) || first_cycle_sampled) return;
    const size_t last = (readings_seen + kept_readings - 1) % kept_readings;
    if (readings_seen > 0 && readings[last] == t_ns) return;
    readings[readings_seen % kept_readings] = t_ns;
    ++readings_seen;
}

void note_run_end(int64_t t_ns)
{
    if (trace_extra(extra_resources)) trace_resources(t_ns);
}

}  // namespace sim
