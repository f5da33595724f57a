#include "kernel_drivers/line_request.h"

#include <linux/gpio.h>

#include <cerrno>
#include <cstring>

#include "platform/platform.h"

namespace kernel_drivers {

namespace {

static_assert(MAX_REQUEST_LINES <= GPIO_V2_LINES_MAX, "one request holds at most 64 lines");
static_assert(CONSUMER_SIZE == GPIO_MAX_NAME_SIZE, "the kernel's consumer field");

uint64_t bias_flags(Bias bias)
{
    switch (bias) {
    case Bias::pull_up: return GPIO_V2_LINE_FLAG_BIAS_PULL_UP;
    case Bias::pull_down: return GPIO_V2_LINE_FLAG_BIAS_PULL_DOWN;
    case Bias::disabled: return GPIO_V2_LINE_FLAG_BIAS_DISABLED;
    case Bias::as_is: break;
    }
    return 0;
}

uint64_t line_flags(const LineSetting& line)
{
    if (line.output) return GPIO_V2_LINE_FLAG_OUTPUT | bias_flags(line.bias);
    uint64_t flags = GPIO_V2_LINE_FLAG_INPUT | bias_flags(line.bias);
    if (line.watch_edges) flags |= GPIO_V2_LINE_FLAG_EDGE_RISING | GPIO_V2_LINE_FLAG_EDGE_FALLING;
    return flags;
}

uint64_t bit(size_t index)
{
    return uint64_t{1} << index;
}

// The first line's flags are the default; every other set of flags is an
// attribute over the lines that have it, and one more attribute carries the
// outputs' levels. MAX_REQUEST_LINES lines need at most that many attributes.
void build_config(const LineSetting* lines, size_t count, gpio_v2_line_config* config)
{
    static_assert(MAX_REQUEST_LINES <= GPIO_V2_LINE_NUM_ATTRS_MAX, "a flags attribute per line at most");
    std::memset(config, 0, sizeof *config);
    config->flags = count > 0 ? line_flags(lines[0]) : 0;
    uint64_t outputs = 0;
    uint64_t levels = 0;
    for (size_t i = 0; i < count; ++i) {
        if (lines[i].output) outputs |= bit(i);
        if (lines[i].output && lines[i].value) levels |= bit(i);
        const uint64_t flags = line_flags(lines[i]);
        if (flags == config->flags) continue;
        gpio_v2_line_config_attribute* attr = nullptr;
        for (uint32_t a = 0; a < config->num_attrs; ++a)
            if (config->attrs[a].attr.flags == flags) attr = &config->attrs[a];
        if (attr == nullptr) {
            attr = &config->attrs[config->num_attrs++];
            attr->attr.id = GPIO_V2_LINE_ATTR_ID_FLAGS;
            attr->attr.flags = flags;
        }
        attr->mask |= bit(i);
    }
    if (outputs == 0) return;
    gpio_v2_line_config_attribute& values = config->attrs[config->num_attrs++];
    values.attr.id = GPIO_V2_LINE_ATTR_ID_OUTPUT_VALUES;
    values.attr.values = levels;
    values.mask = outputs;
}

}  // namespace

int requestLines(int chip_fd, const char* consumer, const LineSetting* lines, size_t count, LineRequest* request)
{
    if (count == 0 || count > MAX_REQUEST_LINES) {
        errno = EINVAL;
        return -1;
    }
    gpio_v2_line_request req;
    std::memset(&req, 0, sizeof req);
    for (size_t i = 0; i < count; ++i) req.offsets[i] = lines[i].offset;
    std::memcpy(req.consumer, consumer, strnlen(consumer, sizeof req.consumer - 1));
    build_config(lines, count, &req.config);
    req.num_lines = static_cast<uint32_t>(count);
    if (platform::ioctl(chip_fd, GPIO_V2_GET_LINE_IOCTL, &req) < 0) return -1;

    request->fd = req.fd;
    request->count = count;
    std::memcpy(request->lines, lines, sizeof(LineSetting) * count);
    return 0;
}

int reconfigureLines(const LineRequest& request)
{
    gpio_v2_line_config config;
    build_config(request.lines, request.count, &config);
    return platform::ioctl(request.fd, GPIO_V2_LINE_SET_CONFIG_IOCTL, &config);
}

int lineIndex(const LineRequest& request, uint32_t offset)
{
    if (request.fd < 0) return -1;
    for (size_t i = 0; i < request.count; ++i)
        if (request.lines[i].offset == offset) return static_cast<int>(i);
    return -1;
}

int readLine(const LineRequest& request, size_t index)
{
    gpio_v2_line_values values = {0, bit(index)};
    if (platform::ioctl(request.fd, GPIO_V2_LINE_GET_VALUES_IOCTL, &values) < 0) return -1;
    return (values.bits & bit(index)) != 0 ? 1 : 0;
}

int writeLine(const LineRequest& request, size_t index, bool value)
{
    gpio_v2_line_values values = {value ? bit(index) : 0, bit(index)};
    return platform::ioctl(request.fd, GPIO_V2_LINE_SET_VALUES_IOCTL, &values);
}

void releaseLines(LineRequest& request)
{
    if (request.fd >= 0) platform::close(request.fd);
    request.fd = -1;
    request.count = 0;
}

}  // namespace kernel_drivers
