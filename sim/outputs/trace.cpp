#include "sim/outputs/trace.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "sim/outputs/trace_control.h"
#include "sim/outputs/vcd.h"
#include "sim/room/sim_clock.h"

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
    if (length == 0) return;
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

void write_all(iovec* parts, int count)
{
    while (count > 0) {
        ssize_t written = ::writev(trace_fd, parts, count);
        if (written < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // What a short write left: the rest of this part, then the others.
        for (; count > 0 && static_cast<size_t>(written) >= parts->iov_len; ++parts, --count)
            written -= static_cast<ssize_t>(parts->iov_len);
        if (count > 0) {
            parts->iov_base = static_cast<char*>(parts->iov_base) + written;
            parts->iov_len -= static_cast<size_t>(written);
        }
    }
}

}  // namespace

void trace_text_at(int64_t t_ns, const char* kind, const char* text, size_t length)
{
    if (trace_fd < 0) return;
    int saved_errno = errno;
    const long long us = t_ns / 1000;
    char head[64];
    const int used = std::snprintf(head, sizeof head, "%lld.%03lld %s ", us / 1000, us % 1000, kind);
    char newline = '\n';
    iovec parts[3] = {{head, static_cast<size_t>(used)}, {const_cast<char*>(text), length}, {&newline, 1}};
    write_all(parts, 3);
    errno = saved_errno;
}

void trace_open(const char* path)
{
    if (trace_fd >= 0) ::close(trace_fd);
    trace_fd = -1;
    if (path == nullptr) return;
    trace_fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

bool trace_is_open()
{
    return trace_fd >= 0;
}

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

namespace {

// The line, and the waveforms flushed, since the run may end here.
void write_fault(const char* format, va_list args)
{
    any_fault = true;
    write_line(now_ns(), "fault ", format, args);
    vcd_flush();
}

}  // namespace

void fault(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    write_fault(format, args);
    va_end(args);
}

void fatal_fault(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    write_fault(format, args);
    va_end(args);
    std::fflush(stdout);
    ::_exit(fault_status);
}

bool faulted()
{
    return any_fault;
}

void clear_faults()
{
    any_fault = false;
}

}  // namespace sim
