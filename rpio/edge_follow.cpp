#include "rpio/edge_follow.h"

#include <linux/gpio.h>

#include <cstddef>

#include "platform/platform.h"
#include "rpio/kernel_way.h"
#include "rpio/rpio.h"

namespace {

// The events one read takes. When a read fills them all, more may have come
// than the kernel's queue kept: the level is then read afresh.
constexpr size_t EVENTS_PER_READ = 16;

int _edge_fd = -1;
uint32_t _edge_pin = 0;
int32_t _edge_level = 0;
bool _level_known = false;

gpio_v2_line_event _events[EVENTS_PER_READ];

}  // namespace

namespace RPIO {

bool followEdges(uint32_t pin)
{
    const int fd = watchEdges(pin);
    if (fd < 0) return false;
    _edge_fd = fd;
    _edge_pin = pin;
    // The events tell changes from now on; the level they start from is read.
    _level_known = false;
    noteFollowedRead(pin, kernelDigitalRead(pin));
    return true;
}

int edgeDescriptor()
{
    return _edge_fd;
}

void takeEdges()
{
    const long got = platform::read(_edge_fd, _events, sizeof _events);
    if (got <= 0) return;
    const size_t count = static_cast<size_t>(got) / sizeof _events[0];
    for (size_t i = 0; i < count; ++i) {
        if (_events[i].offset != _edge_pin) continue;
        _edge_level = _events[i].id == GPIO_V2_LINE_EVENT_RISING_EDGE ? 1 : 0;
        _level_known = true;
    }
    if (count == EVENTS_PER_READ) _level_known = false;
}

bool followedLevel(uint32_t pin, int32_t* level)
{
    if (_edge_fd < 0 || pin != _edge_pin || !_level_known) return false;
    *level = _edge_level;
    return true;
}

void noteFollowedRead(uint32_t pin, int32_t level)
{
    if (_edge_fd < 0 || pin != _edge_pin) return;
    _edge_level = level;
    _level_known = true;
}

}  // namespace RPIO
