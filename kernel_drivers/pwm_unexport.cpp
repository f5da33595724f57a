#include "kernel_drivers/pwm_unexport.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>

#include "platform/conventions.h"
#include "platform/platform.h"

namespace kernel_drivers {

int unexportPwmChannel(int chip, unsigned channel)
{
    char path[64];
    std::snprintf(path, sizeof path, "/sys/class/pwm/pwmchip%d/unexport", chip);
    const platform::Descriptor fd(platform::open(path, O_WRONLY | O_CLOEXEC));
    if (fd.get() < 0) return -1;
    char text[16];
    const int length = std::snprintf(text, sizeof text, "%u", channel);
    const long written = platform::write(fd.get(), text, static_cast<size_t>(length));
    if (written == length) return 0;
    if (written >= 0) errno = EIO;
    return -1;
}

}  // namespace kernel_drivers
