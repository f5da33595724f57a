#include "kernel_drivers/pwm_channel.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "kernel_drivers/numbered_name.h"
#include "platform/conventions.h"
#include "platform/platform.h"

namespace kernel_drivers {

namespace {

const char* const PWM_CLASS = "/sys/class/pwm";
const char CHIP_PREFIX[] = "pwmchip";
constexpr size_t PATH_SIZE = 96;
constexpr size_t LINK_SIZE = 256;
constexpr int NO_CHIP = -1;

struct Search {
    bool (*is_wanted)(const char*);
    int chip;
};

void consider_chip(const char* name, void* context)
{
    Search& search = *static_cast<Search*>(context);
    unsigned number;
    if (!numberAfterPrefix(name, CHIP_PREFIX, &number)) return;
    if (search.chip != NO_CHIP && search.chip < static_cast<int>(number)) return;
    char device[LINK_SIZE];
    if (pwmChipDevice(static_cast<int>(number), device, sizeof device) < 0) return;
    if (search.is_wanted(device)) search.chip = static_cast<int>(number);
}

int open_attribute(int chip, unsigned channel, const char* attribute)
{
    char path[PATH_SIZE];
    std::snprintf(path, sizeof path, "%s/%s%d/pwm%u/%s", PWM_CLASS, CHIP_PREFIX, chip, channel, attribute);
    return platform::open(path, O_WRONLY | O_CLOEXEC);
}

int write_text(int fd, const char* text)
{
    const size_t length = std::strlen(text);
    const long written = platform::write(fd, text, length);
    if (written < 0) return -1;
    if (static_cast<size_t>(written) != length) {
        errno = EIO;
        return -1;
    }
    return 0;
}

int write_number(const char* path, unsigned number)
{
    const platform::Descriptor fd(platform::open(path, O_WRONLY | O_CLOEXEC));
    if (fd.get() < 0) return -1;
    char text[16];
    std::snprintf(text, sizeof text, "%u", number);
    return write_text(fd.get(), text);
}

bool attribute_there(int chip, unsigned channel, const char* attribute)
{
    const platform::Descriptor fd(open_attribute(chip, channel, attribute));
    return fd.get() >= 0;
}

// A channel already exported fails with EBUSY; if its folder is there, it is
// ours to take over (a controller that was killed left it), else someone
// else's request holds it.
int export_channel(int chip, unsigned channel, bool* taken_over)
{
    char path[PATH_SIZE];
    std::snprintf(path, sizeof path, "%s/%s%d/export", PWM_CLASS, CHIP_PREFIX, chip);
    *taken_over = false;
    if (write_number(path, channel) == 0) return 0;
    if (errno != EBUSY) return -1;
    if (!attribute_there(chip, channel, "period")) {
        errno = EBUSY;
        return -1;
    }
    *taken_over = true;
    return 0;
}

}  // namespace

// The device link points into the device tree's platform devices, as
// "../../../fe20c000.pwm": its last part names the block.
int pwmChipDevice(int chip, char* name, size_t size)
{
    char path[PATH_SIZE];
    std::snprintf(path, sizeof path, "%s/%s%d/device", PWM_CLASS, CHIP_PREFIX, chip);
    char link[LINK_SIZE];
    const long length = platform::readlink(path, link, sizeof link - 1);
    if (length < 0) return -1;
    link[length] = '\0';
    const char* const slash = std::strrchr(link, '/');
    std::snprintf(name, size, "%s", slash != nullptr ? slash + 1 : link);
    return 0;
}

int findPwmChip(bool (*is_wanted)(const char* device_name), int* chip)
{
    Search search = {is_wanted, NO_CHIP};
    if (platform::list_directory(PWM_CLASS, consider_chip, &search) < 0 && errno != ENOENT) return -1;
    if (search.chip == NO_CHIP) {
        errno = ENODEV;
        return -1;
    }
    *chip = search.chip;
    return 0;
}

// The attributes are opened one by one; those already open are closed again
// when a later one fails.
int openPwmChannel(int chip, unsigned channel, PwmChannel* pwm)
{
    *pwm = {chip, channel, false, -1, -1, -1};
    if (export_channel(chip, channel, &pwm->taken_over) < 0) return -1;
    platform::Descriptor period(open_attribute(chip, channel, "period"));
    if (period.get() < 0) return -1;
    platform::Descriptor duty(open_attribute(chip, channel, "duty_cycle"));
    if (duty.get() < 0) return -1;
    platform::Descriptor enable(open_attribute(chip, channel, "enable"));
    if (enable.get() < 0) return -1;
    pwm->period_fd = period.release();
    pwm->duty_fd = duty.release();
    pwm->enable_fd = enable.release();
    return 0;
}

int writePwmValue(int attribute_fd, uint64_t value)
{
    char text[24];
    std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(value));
    return write_text(attribute_fd, text);
}

void closePwmChannel(PwmChannel& pwm)
{
    platform::close_descriptor(pwm.period_fd);
    platform::close_descriptor(pwm.duty_fd);
    platform::close_descriptor(pwm.enable_fd);
}

}  // namespace kernel_drivers
