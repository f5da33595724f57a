#include "mqtt/stdin_source.h"

#include <fcntl.h>
#include <unistd.h>

#include "mqtt/clock.h"

namespace {

// Standard input opened anew, non-blocking: a read never blocks the loop
// (another reader of the same FIFO may take what poll announced), and the
// flag stays on this descriptor's own open file, not on the one that the
// shell or the writer shares. Where it cannot be opened anew, descriptor 0
// itself, read only when poll says so.
int open_input()
{
    const int fd = open("/proc/self/fd/0", O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    return fd >= 0 ? fd : 0;
}

}  // namespace

StdinSource::StdinSource() : _fd(open_input()), _reader(_fd) {}

StdinSource::~StdinSource()
{
    if (_fd != 0) close(_fd);
}

bool StdinSource::take(const std::function<void(const ConsoleEvent&)>& sink, bool& more)
{
    more = false;
    _reader.fill();
    ConsoleEvent event;
    event.seen_ms = monotonic_ms();
    event.wall_us = wall_clock_us();
    while (_reader.next(event.line)) sink(event);
    return !_reader.ended();
}
