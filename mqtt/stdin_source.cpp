#include "mqtt/stdin_source.h"

#include "mqtt/clock.h"

bool StdinSource::take(const std::function<void(const ConsoleEvent&)>& sink, bool& more)
{
    more = false;
    _reader.fill();
    ConsoleEvent event;
    event.seen_ms = monotonic_ms();
    event.wall_us = wall_clock_us();
    while (_reader.next(event.line))
        sink(event);
    return !_reader.ended();
}
