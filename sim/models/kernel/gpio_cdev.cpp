#include "sim/models/kernel/gpio_cdev.h"

#include <linux/gpio.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "sim/models/kernel/kernel_state.h"
#include "sim/outputs/trace.h"
#include "sim/room/room_wiring.h"
#include "sim/room/sim_clock.h"
#include "sim/room/world.h"

namespace sim {

namespace {

// The chips' lines that the model keeps: every pin of the SoCs.
constexpr uint32_t modelled_lines = 64;
constexpr int max_requests = 8;
constexpr int max_events = 16;

constexpr uint64_t direction_flags = GPIO_V2_LINE_FLAG_INPUT | GPIO_V2_LINE_FLAG_OUTPUT;
constexpr uint64_t drive_flags = GPIO_V2_LINE_FLAG_OPEN_DRAIN | GPIO_V2_LINE_FLAG_OPEN_SOURCE;
constexpr uint64_t bias_flags =
    GPIO_V2_LINE_FLAG_BIAS_PULL_UP | GPIO_V2_LINE_FLAG_BIAS_PULL_DOWN | GPIO_V2_LINE_FLAG_BIAS_DISABLED;
constexpr uint64_t edge_flags = GPIO_V2_LINE_FLAG_EDGE_RISING | GPIO_V2_LINE_FLAG_EDGE_FALLING;
constexpr uint64_t valid_flags = GPIO_V2_LINE_FLAG_ACTIVE_LOW | direction_flags | drive_flags | bias_flags |
                                 edge_flags | GPIO_V2_LINE_FLAG_EVENT_CLOCK_REALTIME |
                                 GPIO_V2_LINE_FLAG_EVENT_CLOCK_HTE;

struct Chip {
    bool present;
    bool pins;  // its lines are the board's pins
    uint32_t number;
    char path[kernel_name_size];
    char label[kernel_name_size];
    uint32_t lines;
    bool denied;
    int holder[modelled_lines];                    // the request that holds a line, or -1
    char other[modelled_lines][kernel_name_size];  // another program's consumer, or ""
};

struct Request {
    bool open;
    int chip;
    uint32_t count;
    uint32_t offsets[GPIO_V2_LINES_MAX];
    uint64_t flags[GPIO_V2_LINES_MAX];
    char consumer[kernel_name_size];
    gpio_v2_line_event events[max_events];
    int event_count;
    uint32_t seqno;
};

constexpr int board_chip = 0;
constexpr int decoy_chip = 1;
Chip chips[2];
Request requests[max_requests];

int fail(int error)
{
    errno = error;
    return -1;
}

uint64_t bit(uint32_t i)
{
    return uint64_t{1} << i;
}

// gpio_v2_line_flags_validate.
int flags_error(uint64_t flags)
{
    if ((flags & ~valid_flags) != 0) return EINVAL;
    if ((flags & direction_flags) == direction_flags) return EINVAL;
    if ((flags & GPIO_V2_LINE_FLAG_EVENT_CLOCK_REALTIME) && (flags & GPIO_V2_LINE_FLAG_EVENT_CLOCK_HTE)) return EINVAL;
    if ((flags & edge_flags) && !(flags & GPIO_V2_LINE_FLAG_INPUT)) return EINVAL;
    if ((flags & drive_flags) == drive_flags) return EINVAL;
    if ((flags & drive_flags) && !(flags & GPIO_V2_LINE_FLAG_OUTPUT)) return EINVAL;
    if ((flags & bias_flags) && !(flags & direction_flags)) return EINVAL;
    const uint64_t pulls = GPIO_V2_LINE_FLAG_BIAS_PULL_UP | GPIO_V2_LINE_FLAG_BIAS_PULL_DOWN;
    if ((flags & GPIO_V2_LINE_FLAG_BIAS_DISABLED) && (flags & pulls)) return EINVAL;
    if ((flags & pulls) == pulls) return EINVAL;
    return 0;
}

// gpio_v2_line_config_flags: the first flags attribute that covers the line.
uint64_t config_flags(const gpio_v2_line_config& config, uint32_t i)
{
    for (uint32_t a = 0; a < config.num_attrs && a < GPIO_V2_LINE_NUM_ATTRS_MAX; ++a)
        if (config.attrs[a].attr.id == GPIO_V2_LINE_ATTR_ID_FLAGS && (config.attrs[a].mask & bit(i)))
            return config.attrs[a].attr.flags;
    return config.flags;
}

bool config_value(const gpio_v2_line_config& config, uint32_t i)
{
    for (uint32_t a = 0; a < config.num_attrs && a < GPIO_V2_LINE_NUM_ATTRS_MAX; ++a)
        if (config.attrs[a].attr.id == GPIO_V2_LINE_ATTR_ID_OUTPUT_VALUES && (config.attrs[a].mask & bit(i)))
            return (config.attrs[a].attr.values & bit(i)) != 0;
    return false;
}

bool has_padding(const uint32_t* padding, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (padding[i] != 0) return true;
    return false;
}

// gpio_v2_line_config_validate.
int config_error(const gpio_v2_line_config& config, uint32_t count)
{
    if (config.num_attrs > GPIO_V2_LINE_NUM_ATTRS_MAX) return EINVAL;
    if (has_padding(config.padding, sizeof config.padding / sizeof config.padding[0])) return EINVAL;
    for (uint32_t i = 0; i < count; ++i) {
        const int error = flags_error(config_flags(config, i));
        if (error != 0) return error;
    }
    return 0;
}

const char* bias_name(uint64_t flags)
{
    if (flags & GPIO_V2_LINE_FLAG_BIAS_PULL_UP) return "pull-up";
    if (flags & GPIO_V2_LINE_FLAG_BIAS_PULL_DOWN) return "pull-down";
    if (flags & GPIO_V2_LINE_FLAG_BIAS_DISABLED) return "disabled";
    return "as-is";
}

void apply_bias(uint32_t pin, uint64_t flags)
{
    if (flags & GPIO_V2_LINE_FLAG_BIAS_PULL_UP) world().gpio.pull_by_kernel(pin, Pull::up);
    if (flags & GPIO_V2_LINE_FLAG_BIAS_PULL_DOWN) world().gpio.pull_by_kernel(pin, Pull::down);
    if (flags & GPIO_V2_LINE_FLAG_BIAS_DISABLED) world().gpio.pull_by_kernel(pin, Pull::none);
}

// A line set up as the request or a new configuration says: the direction
// (none: as it is), the bias and, for an output, its level.
void configure_line(const Chip& chip, uint32_t offset, uint64_t flags, bool value)
{
    const bool active_low = (flags & GPIO_V2_LINE_FLAG_ACTIVE_LOW) != 0;
    const int64_t now = now_ns();
    if (flags & GPIO_V2_LINE_FLAG_OUTPUT) {
        const bool level = value != active_low;
        if (chip.pins) {
            trace("line %u output %d", offset, level ? 1 : 0);
            apply_bias(offset, flags);
            world().gpio.set_by_kernel(offset, true, level, now);
        }
    } else if (flags & GPIO_V2_LINE_FLAG_INPUT) {
        if (chip.pins) {
            trace("line %u input %s", offset, bias_name(flags));
            apply_bias(offset, flags);
            world().gpio.set_by_kernel(offset, false, world().gpio.latch(offset), now);
        }
    }
}

// Upstream, a line given back is made an input again; Raspberry Pi OS's
// kernel keeps a released output as it was.
void release_line(Chip& chip, uint32_t offset)
{
    chip.holder[offset] = -1;
    if (!chip.pins) return;
    trace("line %u released", offset);
    if (!kernel_setup().keep_outputs && world().gpio.function(offset) == 1)
        world().gpio.set_by_kernel(offset, false, world().gpio.latch(offset), now_ns());
}

int free_request()
{
    for (int i = 0; i < max_requests; ++i)
        if (!requests[i].open) return i;
    return -1;
}

int make_request(int c, gpio_v2_line_request& req, int* line_request)
{
    Chip& chip = chips[c];
    if (req.num_lines < 1 || req.num_lines > GPIO_V2_LINES_MAX) return fail(EINVAL);
    if (has_padding(req.padding, sizeof req.padding / sizeof req.padding[0])) return fail(EINVAL);
    const int error = config_error(req.config, req.num_lines);
    if (error != 0) return fail(error);
    const int r = free_request();
    if (r < 0) return fail(ENOMEM);
    Request& request = requests[r];
    request = Request{};
    request.chip = c;
    std::memcpy(request.consumer, req.consumer, sizeof request.consumer);
    request.consumer[sizeof request.consumer - 1] = '\0';
    // Line by line, as the kernel does: a line that fails gives back those
    // already set up.
    for (uint32_t i = 0; i < req.num_lines; ++i) {
        const uint32_t offset = req.offsets[i];
        int refused = 0;
        if (offset >= chip.lines || offset >= modelled_lines)
            refused = EINVAL;
        else if (chip.holder[offset] >= 0 || chip.other[offset][0] != '\0')
            refused = EBUSY;
        if (refused != 0) {
            for (uint32_t j = 0; j < request.count; ++j) release_line(chip, request.offsets[j]);
            return fail(refused);
        }
        chip.holder[offset] = r;
        request.offsets[i] = offset;
        request.flags[i] = config_flags(req.config, i);
        request.count = i + 1;
        configure_line(chip, offset, request.flags[i], config_value(req.config, i));
    }
    request.open = true;
    *line_request = r;
    return 0;
}

void fill_line_info(const Chip& chip, uint32_t offset, gpio_v2_line_info* info)
{
    const bool output = chip.pins && world().gpio.function(offset) == 1;
    info->offset = offset;
    info->flags = output ? GPIO_V2_LINE_FLAG_OUTPUT : GPIO_V2_LINE_FLAG_INPUT;
    if (chip.other[offset][0] != '\0') {
        info->flags |= GPIO_V2_LINE_FLAG_USED;
        std::memcpy(info->consumer, chip.other[offset], sizeof info->consumer);
        return;
    }
    const int holder = chip.holder[offset];
    if (holder < 0) return;
    const Request& request = requests[holder];
    info->flags |= GPIO_V2_LINE_FLAG_USED;
    std::memcpy(info->consumer, request.consumer, sizeof info->consumer);
    for (uint32_t i = 0; i < request.count; ++i)
        if (request.offsets[i] == offset)
            info->flags |= request.flags[i] & ~direction_flags & ~uint64_t{GPIO_V2_LINE_FLAG_USED};
}

int line_info(const Chip& chip, void* arg)
{
    gpio_v2_line_info info;
    std::memcpy(&info, arg, sizeof info);
    if (has_padding(info.padding, sizeof info.padding / sizeof info.padding[0])) return fail(EINVAL);
    const uint32_t offset = info.offset;
    if (offset >= chip.lines) return fail(EINVAL);
    std::memset(&info, 0, sizeof info);
    if (offset < modelled_lines)
        fill_line_info(chip, offset, &info);
    else
        info.offset = offset;
    std::memcpy(arg, &info, sizeof info);
    return 0;
}

int chip_info(const Chip& chip, void* arg)
{
    gpiochip_info info{};
    std::snprintf(info.name, sizeof info.name, "gpiochip%u", chip.number);
    std::memcpy(info.label, chip.label, sizeof info.label);
    info.lines = chip.lines;
    std::memcpy(arg, &info, sizeof info);
    return 0;
}

// The level the request sees: the pin's, inverted for an active-low line.
bool line_value(const Request& request, uint32_t i)
{
    const Chip& chip = chips[request.chip];
    const bool level = chip.pins && world().gpio.level(request.offsets[i], now_ns());
    return level != ((request.flags[i] & GPIO_V2_LINE_FLAG_ACTIVE_LOW) != 0);
}

int get_values(const Request& request, gpio_v2_line_values* values)
{
    uint64_t bits = 0;
    bool any = false;
    for (uint32_t i = 0; i < request.count; ++i) {
        if (!(values->mask & bit(i))) continue;
        any = true;
        if (line_value(request, i)) bits |= bit(i);
    }
    if (!any) return fail(EINVAL);
    values->bits = bits;
    return 0;
}

// Every line named must be an output before any is set.
int set_values(const Request& request, const gpio_v2_line_values& values)
{
    bool any = false;
    for (uint32_t i = 0; i < request.count; ++i) {
        if (!(values.mask & bit(i))) continue;
        any = true;
        if (!(request.flags[i] & GPIO_V2_LINE_FLAG_OUTPUT)) return fail(EPERM);
    }
    if (!any) return fail(EINVAL);
    const Chip& chip = chips[request.chip];
    for (uint32_t i = 0; i < request.count; ++i) {
        if (!(values.mask & bit(i)) || !chip.pins) continue;
        const uint32_t pin = request.offsets[i];
        const bool level = ((values.bits & bit(i)) != 0) != ((request.flags[i] & GPIO_V2_LINE_FLAG_ACTIVE_LOW) != 0);
        if (level == world().gpio.latch(pin)) continue;
        trace("line %u %d", pin, level ? 1 : 0);
        world().gpio.set_by_kernel(pin, true, level, now_ns());
    }
    return 0;
}

int set_config(Request& request, const gpio_v2_line_config& config)
{
    const int error = config_error(config, request.count);
    if (error != 0) return fail(error);
    const Chip& chip = chips[request.chip];
    for (uint32_t i = 0; i < request.count; ++i) {
        request.flags[i] = config_flags(config, i);
        configure_line(chip, request.offsets[i], request.flags[i], config_value(config, i));
    }
    return 0;
}

// The board's chip is as the world describes it now (tests change it).
void refresh_board_chip()
{
    const GpiochipModel& model = world().gpiochip;
    Chip& chip = chips[board_chip];
    chip.present = model.present;
    std::memcpy(chip.label, model.label, sizeof chip.label);
    chip.label[sizeof chip.label - 1] = '\0';
    chip.lines = model.lines;
}

void set_up_chip(Chip& chip, bool present, bool pins, uint32_t number, const char* label, uint32_t lines)
{
    chip = Chip{};
    chip.present = present;
    chip.pins = pins;
    chip.number = number;
    std::snprintf(chip.path, sizeof chip.path, "/dev/gpiochip%u", number);
    std::snprintf(chip.label, sizeof chip.label, "%s", label != nullptr ? label : "");
    chip.lines = lines;
    for (int& holder : chip.holder) holder = -1;
}

}  // namespace

void gpio_cdev_reset(const KernelSetup& setup)
{
    const World& w = world();
    set_up_chip(chips[board_chip], w.gpiochip.present, true, setup.chip_number, w.gpiochip.label, w.gpiochip.lines);
    chips[board_chip].denied = setup.chip_denied;
    const DecoyDefault decoy = board_decoy(*w.board);
    if (setup.decoy_given)
        set_up_chip(chips[decoy_chip], setup.decoy_present, false, setup.decoy_number, setup.decoy_label,
                    setup.decoy_lines);
    else
        set_up_chip(chips[decoy_chip], decoy.label != nullptr, false, decoy.number, decoy.label, decoy.lines);
    for (int i = 0; i < setup.held_count; ++i) {
        const HeldLine& held = setup.held[i];
        if (held.offset < modelled_lines)
            std::memcpy(chips[board_chip].other[held.offset], held.consumer, kernel_name_size);
    }
    for (Request& request : requests) request = Request{};
}

int gpio_chip_at(const char* path)
{
    refresh_board_chip();
    // Two chips at one number: the board's own is the one there.
    for (int c = 0; c < 2; ++c)
        if (chips[c].present && std::strcmp(path, chips[c].path) == 0) return c;
    return no_gpio_chip;
}

int gpio_chip_open_error(int chip)
{
    return chips[chip].denied ? EACCES : 0;
}

const char* gpio_chip_path(int chip)
{
    return chips[chip].path;
}

void gpio_chip_names(void (*visit)(const char* name, void* context), void* context)
{
    refresh_board_chip();
    for (int c = 0; c < 2; ++c)
        if (gpio_chip_at(chips[c].path) == c) visit(chips[c].path + sizeof "/dev/" - 1, context);
}

int gpio_chip_ioctl(int chip, unsigned request, void* arg, int* line_request)
{
    if (arg == nullptr) return fail(EFAULT);
    refresh_board_chip();
    const Chip& c = chips[chip];
    if (request == GPIO_GET_CHIPINFO_IOCTL) return chip_info(c, arg);
    if (request == GPIO_V2_GET_LINEINFO_IOCTL) return line_info(c, arg);
    if (request == GPIO_V2_GET_LINE_IOCTL)
        return make_request(chip, *static_cast<gpio_v2_line_request*>(arg), line_request);
    return fail(EINVAL);
}

void gpio_request_set_fd(gpio_v2_line_request* req, int fd)
{
    req->fd = fd;
}

int gpio_request_ioctl(int line_request, unsigned request, void* arg)
{
    if (arg == nullptr) return fail(EFAULT);
    Request& r = requests[line_request];
    if (request == GPIO_V2_LINE_GET_VALUES_IOCTL) return get_values(r, static_cast<gpio_v2_line_values*>(arg));
    if (request == GPIO_V2_LINE_SET_VALUES_IOCTL) return set_values(r, *static_cast<gpio_v2_line_values*>(arg));
    if (request == GPIO_V2_LINE_SET_CONFIG_IOCTL) return set_config(r, *static_cast<gpio_v2_line_config*>(arg));
    return fail(EINVAL);
}

// Whole records only; a buffer smaller than one is refused.
long gpio_request_read(int line_request, void* buffer, size_t size)
{
    Request& r = requests[line_request];
    if (size < sizeof(gpio_v2_line_event)) return fail(EINVAL);
    if (r.event_count == 0) return fail(EAGAIN);
    int n = 0;
    while (n < r.event_count && (static_cast<size_t>(n) + 1) * sizeof(gpio_v2_line_event) <= size) ++n;
    std::memcpy(buffer, r.events, sizeof(gpio_v2_line_event) * static_cast<size_t>(n));
    std::memmove(r.events, r.events + n, sizeof(gpio_v2_line_event) * static_cast<size_t>(r.event_count - n));
    r.event_count -= n;
    return static_cast<long>(sizeof(gpio_v2_line_event) * static_cast<size_t>(n));
}

bool gpio_request_has_event(int line_request)
{
    return requests[line_request].event_count > 0;
}

void gpio_request_close(int line_request)
{
    Request& r = requests[line_request];
    Chip& chip = chips[r.chip];
    for (uint32_t i = 0; i < r.count; ++i) release_line(chip, r.offsets[i]);
    r = Request{};
}

int gpio_request_chip(int line_request)
{
    return requests[line_request].chip;
}

namespace {

// The kernel timestamps an edge on the monotonic clock; a full queue drops
// the newest, as its kfifo does.
void line_level_changed(uint32_t pin, bool level, int64_t now)
{
    const Chip& chip = chips[board_chip];
    if (pin >= modelled_lines || chip.holder[pin] < 0) return;
    Request& r = requests[chip.holder[pin]];
    for (uint32_t i = 0; i < r.count; ++i) {
        if (r.offsets[i] != pin) continue;
        const bool active = level != ((r.flags[i] & GPIO_V2_LINE_FLAG_ACTIVE_LOW) != 0);
        const uint64_t wanted = active ? GPIO_V2_LINE_FLAG_EDGE_RISING : GPIO_V2_LINE_FLAG_EDGE_FALLING;
        if (!(r.flags[i] & wanted)) return;
        ++r.seqno;
        if (r.event_count == max_events) return;
        gpio_v2_line_event& event = r.events[r.event_count++];
        event = gpio_v2_line_event{};
        event.timestamp_ns = static_cast<uint64_t>(uptime_ns() + now);
        event.id = active ? GPIO_V2_LINE_EVENT_RISING_EDGE : GPIO_V2_LINE_EVENT_FALLING_EDGE;
        event.offset = pin;
        event.seqno = r.seqno;
        event.line_seqno = r.seqno;
        return;
    }
}

}  // namespace

void set_motion_with_edges(bool on, int64_t at)
{
    GpioModel& gpio = world().gpio;
    const bool before = gpio.level(pir_pin, at);
    gpio.set_motion(on);
    const bool after = gpio.level(pir_pin, at);
    if (after != before) line_level_changed(pir_pin, after, at);
}

}  // namespace sim
