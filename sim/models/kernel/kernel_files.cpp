#include "sim/models/kernel/kernel_files.h"

#include <fcntl.h>
#include <linux/gpio.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/directory.h"
#include "platform/platform.h"
#include "sim/models/kernel/gpio_cdev.h"
#include "sim/models/kernel/pwm_sysfs.h"
#include "sim/platform/devices.h"
#include "sim/outputs/trace.h"
#include "sim/room/clock_control.h"
#include "sim/room/sim_clock.h"

namespace sim {

namespace {

const char dev_folder[] = "/dev";
const char chip_prefix[] = "/dev/gpiochip";
constexpr int max_descriptors = 24;
constexpr size_t max_show = 64;
// A poll that waits lets the clock move in steps this long, so that an edge
// that a statement makes is seen when it happens.
constexpr int64_t poll_step_ns = 1000000;

enum class Kind { chip, request, pwm };

struct Descriptor {
    bool in_use;
    int fd;  // a real descriptor of /dev/null, so that its number is unique
    Kind kind;
    int index;  // the chip or the request
    PwmPath pwm;
    size_t position;  // of a read of an attribute
};

Descriptor table[max_descriptors];

int fail(int error)
{
    errno = error;
    return -1;
}

Descriptor* find(int fd)
{
    if (fd < 0) return nullptr;
    for (Descriptor& d : table)
        if (d.in_use && d.fd == fd) return &d;
    return nullptr;
}

int add(Kind kind, int index, const PwmPath& pwm, int flags)
{
    Descriptor* slot = nullptr;
    for (Descriptor& d : table)
        if (!d.in_use) slot = &d;
    if (slot == nullptr) return fail(EMFILE);
    const int fd = ::open("/dev/null", O_RDWR | (flags & O_CLOEXEC));
    if (fd < 0) return -1;
    *slot = Descriptor{true, fd, kind, index, pwm, 0};
    return fd;
}

int open_chip(const char* path, int flags)
{
    const int chip = gpio_chip_at(path);
    if (chip == no_gpio_chip) return fail(ENOENT);
    const int error = gpio_chip_open_error(chip);
    if (error != 0) return fail(error);
    const int fd = add(Kind::chip, chip, PwmPath{PwmFile::none, -1, 0}, flags);
    if (fd >= 0) trace("open %s", path);
    return fd;
}

// Attributes open untraced: they are files, not device nodes.
int open_pwm(const PwmPath& where, int flags)
{
    if (where.file == PwmFile::none) return fail(ENOENT);
    if (where.file == PwmFile::device) return fail(ENOENT);  // a link to a folder
    const int access = flags & O_ACCMODE;
    if (pwm_is_folder(where.file) && access != O_RDONLY) return fail(EISDIR);
    if ((flags & O_DIRECTORY) && !pwm_is_folder(where.file)) return fail(ENOTDIR);
    return add(Kind::pwm, where.chip, where, flags);
}

int request_from_chip(const Descriptor& chip, void* arg)
{
    int line_request = -1;
    if (gpio_chip_ioctl(chip.index, GPIO_V2_GET_LINE_IOCTL, arg, &line_request) < 0) return -1;
    const int fd = add(Kind::request, line_request, PwmPath{PwmFile::none, -1, 0}, O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        gpio_request_close(line_request);
        return fail(error);
    }
    gpio_request_set_fd(static_cast<gpio_v2_line_request*>(arg), fd);
    return 0;
}

long read_pwm(Descriptor& d, void* buffer, size_t size)
{
    char text[max_show];
    const long length = pwm_show(d.pwm, text, sizeof text);
    if (length < 0) return -1;
    if (d.position >= static_cast<size_t>(length)) return 0;
    size_t n = static_cast<size_t>(length) - d.position;
    if (n > size) n = size;
    std::memcpy(buffer, text + d.position, n);
    d.position += n;
    return static_cast<long>(n);
}

bool ready(const pollfd& p)
{
    const Descriptor* d = find(p.fd);
    return d != nullptr && d->kind == Kind::request && gpio_request_has_event(d->index) && (p.events & POLLIN);
}

int count_ready(pollfd* fds, unsigned long count)
{
    int n = 0;
    for (unsigned long i = 0; i < count; ++i) {
        fds[i].revents = ready(fds[i]) ? POLLIN : 0;
        if (fds[i].revents != 0) ++n;
    }
    return n;
}

}  // namespace

bool kernel_open(const char* path, int flags, int* result)
{
    PwmPath where;
    if (std::strncmp(path, chip_prefix, sizeof chip_prefix - 1) == 0) {
        *result = open_chip(path, flags);
        return true;
    }
    if (pwm_path(path, &where)) {
        *result = open_pwm(where, flags);
        return true;
    }
    return false;
}

bool kernel_close(int fd, int* result)
{
    Descriptor* d = find(fd);
    if (d == nullptr) return false;
    if (d->kind == Kind::chip) trace("close %s", gpio_chip_path(d->index));
    if (d->kind == Kind::request) {
        trace("close %s line-request", gpio_chip_path(gpio_request_chip(d->index)));
        gpio_request_close(d->index);
    }
    d->in_use = false;
    *result = ::close(d->fd);
    return true;
}

// The kernel takes the request as a 32-bit number.
bool kernel_ioctl(int fd, unsigned request, void* arg, int* result)
{
    Descriptor* d = find(fd);
    if (d == nullptr) return false;
    switch (d->kind) {
    case Kind::chip:
        if (request == GPIO_V2_GET_LINE_IOCTL && arg != nullptr) {
            *result = request_from_chip(*d, arg);
        } else {
            int unused = -1;
            *result = gpio_chip_ioctl(d->index, request, arg, &unused);
        }
        return true;
    case Kind::request: *result = gpio_request_ioctl(d->index, request, arg); return true;
    case Kind::pwm: *result = fail(ENOTTY); return true;
    }
    return true;
}

bool kernel_poll_one(int fd, short events, short* revents)
{
    if (find(fd) == nullptr) return false;
    const pollfd p{fd, events, 0};
    *revents = ready(p) ? POLLIN : 0;
    return true;
}

void kernel_files_reset()
{
    for (Descriptor& d : table) {
        if (d.in_use) ::close(d.fd);
        d.in_use = false;
    }
}

}  // namespace sim

namespace platform {

long read(int fd, void* buffer, size_t size)
{
    sim::clock_poll();
    sim::Descriptor* d = sim::find(fd);
    if (d == nullptr) return ::read(fd, buffer, size);
    switch (d->kind) {
    case sim::Kind::chip: return sim::fail(EINVAL);
    case sim::Kind::request: return sim::gpio_request_read(d->index, buffer, size);
    case sim::Kind::pwm: return sim::read_pwm(*d, buffer, size);
    }
    return sim::fail(EINVAL);
}

long write(int fd, const void* data, size_t size)
{
    sim::clock_poll();
    sim::Descriptor* d = sim::find(fd);
    if (d == nullptr) return ::write(fd, data, size);
    if (d->kind != sim::Kind::pwm) return sim::fail(EINVAL);
    if ((d->pwm.file == sim::PwmFile::npwm) || sim::pwm_is_folder(d->pwm.file)) return sim::fail(EIO);
    if (sim::pwm_store(d->pwm, static_cast<const char*>(data), size) < 0) return -1;
    return static_cast<long>(size);
}

long readlink(const char* path, char* buffer, size_t size)
{
    sim::clock_poll();
    sim::PwmPath where;
    if (!sim::pwm_path(path, &where)) return ::readlink(path, buffer, size);
    if (where.file == sim::PwmFile::none) return sim::fail(ENOENT);
    return sim::pwm_link(where, buffer, size);
}

// The simulated "/dev" lists the board's GPIO chips and I2C adapter nodes;
// the host's own are never seen. Other folders are the real ones.
int list_directory(const char* path, EntryVisitor visit, void* context)
{
    sim::clock_poll();
    if (std::strcmp(path, sim::dev_folder) == 0) {
        sim::gpio_chip_names(visit, context);
        sim::i2c_node_names(visit, context);
        return 0;
    }
    sim::PwmPath where;
    if (sim::pwm_path(path, &where)) return sim::pwm_list(where, visit, context);
    return list_real_directory(path, visit, context);
}

// Edge events on line requests; the clock moves while it waits.
int poll(pollfd* fds, unsigned long count, int timeout_ms)
{
    sim::clock_poll();
    int n = sim::count_ready(fds, count);
    if (n > 0 || timeout_ms == 0) return n;
    const int64_t deadline = timeout_ms < 0 ? INT64_MAX : sim::now_ns() + int64_t{timeout_ms} * 1000000;
    while (n == 0 && sim::now_ns() < deadline) {
        const int64_t step = sim::now_ns() + sim::poll_step_ns;
        sim::clock_sleep_until(step < deadline ? step : deadline);
        n = sim::count_ready(fds, count);
    }
    return n;
}

}  // namespace platform
