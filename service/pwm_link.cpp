// halvory-pwm-link LINK: run by the kernel way's service before the
// controller, with full privileges. It finds the PWM chip of the Pi's PWM
// block as the controller does, exports GPIO13's channel (one already
// exported stays as it is), and makes LINK a symbolic link to the chip's
// folder under /sys/devices. The sandbox makes that folder writable
// (ReadWritePaths= follows the link), and only that one: /sys stays
// read-only. The export happens here so that udev's rules that give a new
// channel's attributes to a group have run (the service waits for udev
// next) before a controller without root opens them.
//
// Without such a chip LINK is removed and the status is still 0: the
// controller's start-up then reports the missing chip in its own error line.
// Status 1 when LINK cannot be made.
#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "kernel_drivers/pi_devices.h"
#include "kernel_drivers/pwm_channel.h"

int main(int argc, char** argv)
{
    if (argc != 2 || argv[1][0] != '/') {
        std::fprintf(stderr, "usage: halvory-pwm-link /ABSOLUTE/LINK\n");
        return 2;
    }
    const char* const link = argv[1];
    // The link's folder is the service's runtime folder; made here too, in
    // case this runs before systemd has made it.
    char folder[PATH_MAX];
    std::snprintf(folder, sizeof folder, "%s", link);
    char* const last_slash = std::strrchr(folder, '/');
    if (last_slash != folder) {
        *last_slash = '\0';
        if (mkdir(folder, 0755) < 0 && errno != EEXIST) {
            std::fprintf(stderr, "halvory-pwm-link: %s: %s\n", folder, std::strerror(errno));
            return 1;
        }
    }
    if (unlink(link) < 0 && errno != ENOENT) {
        std::fprintf(stderr, "halvory-pwm-link: %s: %s\n", link, std::strerror(errno));
        return 1;
    }
    int chip = -1;
    if (kernel_drivers::findPwmChip(kernel_drivers::isPiPwmBlock, &chip) < 0) {
        std::printf("halvory-pwm-link: no PWM chip of the Pi's PWM block\n");
        return 0;
    }
    kernel_drivers::PwmChannel channel;
    if (kernel_drivers::openPwmChannel(chip, kernel_drivers::GPIO13_PWM_CHANNEL, &channel) == 0)
        kernel_drivers::closePwmChannel(channel);
    else
        std::printf("halvory-pwm-link: pwmchip%d channel %u: %s\n", chip, kernel_drivers::GPIO13_PWM_CHANNEL,
                    std::strerror(errno));

    char class_path[64];
    std::snprintf(class_path, sizeof class_path, "/sys/class/pwm/pwmchip%d", chip);
    char device_path[PATH_MAX];
    if (realpath(class_path, device_path) == nullptr || symlink(device_path, link) < 0) {
        std::fprintf(stderr, "halvory-pwm-link: %s: %s\n", link, std::strerror(errno));
        return 1;
    }
    std::printf("halvory-pwm-link: %s -> %s\n", link, device_path);
    return 0;
}
