#include "kernel_drivers/line_info.h"

#include <linux/gpio.h>

#include <cstring>

#include "platform/conventions.h"
#include "platform/platform.h"

namespace kernel_drivers {

int readLineInfo(int chip_fd, uint32_t offset, LineInfo* info)
{
    gpio_v2_line_info line;
    std::memset(&line, 0, sizeof line);
    line.offset = offset;
    if (platform::ioctl(chip_fd, GPIO_V2_GET_LINEINFO_IOCTL, &line) < 0) return -1;
    info->used = (line.flags & GPIO_V2_LINE_FLAG_USED) != 0;
    info->output = (line.flags & GPIO_V2_LINE_FLAG_OUTPUT) != 0;
    static_assert(sizeof info->consumer == sizeof line.consumer, "the kernel's consumer field");
    std::memcpy(info->consumer, line.consumer, sizeof info->consumer);
    info->consumer[sizeof info->consumer - 1] = '\0';
    return 0;
}

int peekLine(int chip_fd, const char* consumer, uint32_t offset)
{
    gpio_v2_line_request req;
    std::memset(&req, 0, sizeof req);
    req.offsets[0] = offset;
    req.num_lines = 1;
    std::memcpy(req.consumer, consumer, strnlen(consumer, sizeof req.consumer - 1));
    if (platform::ioctl(chip_fd, GPIO_V2_GET_LINE_IOCTL, &req) < 0) return -1;
    const platform::Descriptor request(req.fd);
    gpio_v2_line_values values = {0, 1};
    if (platform::ioctl(request.get(), GPIO_V2_LINE_GET_VALUES_IOCTL, &values) < 0) return -1;
    return (values.bits & 1) != 0 ? 1 : 0;
}

}  // namespace kernel_drivers
