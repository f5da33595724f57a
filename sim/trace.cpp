#include "sim/trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "sim/sim_clock.h"
#include "sim/trace_control.h"
#include "sim/vcd.h"

namespace sim {

namespace {

// Long enough for a scenario line with its longest statement and for an I2C
// message of several hundred bytes; a longer line is cut, never split.
constexpr size_t line_capacity = 4096;

int trace_fd = -1;
bool any_fault = false;
char line[line_capacity];

void write_all(const char* data, size_t length)
{
    while (length > 0) {
        ssize_t written = ::write(trace_fd, data, length);
        if (written < 0) {
            if (errno == EINTR) continue;
            return;
        }
        data += written;
        length -= static_cast<size_t>(written);
    }
}

// One line, one write(2): the trace stays whole up to any exit or crash.
void write_line(int64_t t_ns, const char* prefix, const char* format, va_list args)
{
    if (trace_fd < 0) return;
    int saved_errno = errno;
    const long long us = t_ns / 1000;
    int used = std::snprintf(line, line_capacity, "%lld.%03lld %s", us / 1000, us % 1000, prefix);
    size_t length = static_cast<size_t>(used);
    int text = std::vsnprintf(line + length, line_capacity - length - 1, format, args);
    if (text > 0) length += static_cast<size_t>(text);
    if (length > line_capacity - 2) length = line_capacity - 2;
    line[length++] = '\n';
    write_all(line, length);
    errno = saved_errno;
}

}  // namespace

void trace_open(const char* path)
{
    if (trace_fd >= 0) ::close(trace_fd);
    trace_fd = -1;
    if (path == nullptr) return;
    trace_fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

bool trace_is_open() { return trace_fd >= 0; }

void trace(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    write_line(now_ns(), "", format, args);
    va_end(args);
}

void trace_at(int64_t t_ns, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    write_line(t_ns, "", format, args);
    va_end(args);
}

void fault(const char* format, ...)
{
    any_fault = true;
    va_list args;
    va_start(args, format);
    write_line(now_ns(), "fault ", format, args);
    va_end(args);
    vcd_flush();
}

void fatal_fault(const char* format, ...)
{
    any_fault = true;
    va_list args;
    va_start(args, format);
    write_line(now_ns(), "fault ", format, args);
    va_end(args);
    vcd_flush();
    std::fflush(stdout);
    ::_exit(fault_status);
}

bool faulted() { return any_fault; }

void clear_faults() { any_fault = false; }

}  // namespace sim
