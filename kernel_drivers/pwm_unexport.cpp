#include "kernel_drivers/pwm_unexport.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>

#include "platform/platform.h"

namespace kernel_drivers {

int unexportPwmChannel(int chip, unsigned channel)
{
    char path[64];
    std::snprintf(path, sizeof path, "/sys/class/pwm/pwmchip%d/unexport", chip);
    const int fd = platform::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    char text[16];
    const int length = std::snprintf(text, sizeof text, "%u", channel);
    const long written = platform::write(fd, text, static_cast<size_t>(length));
    const int error = errno;
    platform::close(fd);
    if (written == length) return 0;
    errno = written < 0 ? error : EIO;
    return -1;
}

}  // namespace kernel_drivers
