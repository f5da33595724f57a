// What the kernel says about one line of a GPIO chip without holding it: who
// uses it, which way it points, and its level read through a request that
// leaves its direction and bias as they are.
#pragma once

#include <cstdint>

#include "kernel_drivers/line_request.h"

namespace kernel_drivers {

struct LineInfo {
    bool used;  // requested, or claimed by a driver
    bool output;
    char consumer[CONSUMER_SIZE];  // "" when nobody named it
};

// GPIO_V2_GET_LINEINFO_IOCTL on the open chip. 0, or -1 with errno.
int readLineInfo(int chip_fd, uint32_t offset, LineInfo* info);

// The line's level, through a request with no flags at all, so that the
// kernel keeps its direction and bias, released at once. 0 or 1, or -1 with
// errno (EBUSY: another program holds it).
int peekLine(int chip_fd, const char* consumer, uint32_t offset);

}  // namespace kernel_drivers
