// Lines of a GPIO chip held through one request of the kernel's GPIO
// character device (uAPI v2): their direction, bias and output level are set
// by the request itself, so an output starts at its level without a glitch,
// and the kernel keeps other programs off the lines while the request is open.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/conventions.h"

namespace kernel_drivers {

enum class Bias : uint8_t { as_is, pull_up, pull_down, disabled };

struct LineSetting {
    uint32_t offset;
    bool output;
    Bias bias;
    bool value;        // an output's level; an input's latch for when it becomes one
    bool watch_edges;  // report both edges of an input as events
};

constexpr size_t MAX_REQUEST_LINES = 8;
constexpr size_t CONSUMER_SIZE = 32;

struct LineRequest {
    int fd;  // -1 while nothing is held
    size_t count;
    LineSetting lines[MAX_REQUEST_LINES];
};

// Requests the lines from the open chip, set up as given, under the consumer
// name that other programs see. 0, or -1 with errno (EBUSY: a line is held).
int requestLines(int chip_fd, const char* consumer, const LineSetting* lines, size_t count, LineRequest* request);
// Applies request.lines as they now are to the held lines.
int reconfigureLines(const LineRequest& request);
// The index of a line in the request, or -1 when the request does not hold it.
int lineIndex(const LineRequest& request, uint32_t offset);
// The level of one held line: 0 or 1, or -1 with errno.
int readLine(const LineRequest& request, size_t index);
// Drives one held output to a level.
int writeLine(const LineRequest& request, size_t index, bool value);
// Gives the lines back to the kernel.
void releaseLines(LineRequest& request);

// Requested lines that are given back unless handed on.
using OwnedLineRequest = platform::Owned<LineRequest, releaseLines>;

}  // namespace kernel_drivers
