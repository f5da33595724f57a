// A stand-in for the controller inside the test VM, for trees whose
// controller has no kernel way yet: it finds the Pi's GPIO chip by its label,
// requests the controller's three lines as the controller does (GPIO10 input
// with pull-down, GPIO6 input with pull-up, GPIO21 output starting low), and
// then copies GPIO10 to GPIO21 every 100 ms until it is killed. It lets the
// VM's own checks (biases, output, release) be tried on the real kernel.
#include <fcntl.h>
#include <glob.h>
#include <linux/gpio.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

const char kLabel[] = "pinctrl-bcm2711";

int open_chip_by_label(void)
{
    glob_t chips{};
    if (glob("/dev/gpiochip*", 0, nullptr, &chips) != 0)
        return -1;
    int found = -1;
    for (size_t i = 0; i < chips.gl_pathc && found < 0; ++i) {
        int fd = open(chips.gl_pathv[i], O_RDWR | O_CLOEXEC);
        if (fd < 0)
            continue;
        gpiochip_info info{};
        if (ioctl(fd, GPIO_GET_CHIPINFO_IOCTL, &info) == 0 && strcmp(info.label, kLabel) == 0)
            found = fd;
        else
            close(fd);
    }
    globfree(&chips);
    return found;
}

int request_line(int chip, unsigned offset, unsigned long long flags, bool high)
{
    gpio_v2_line_request request{};
    request.offsets[0] = offset;
    request.num_lines = 1;
    request.config.flags = flags;
    if (flags & GPIO_V2_LINE_FLAG_OUTPUT) {
        request.config.num_attrs = 1;
        request.config.attrs[0].attr.id = GPIO_V2_LINE_ATTR_ID_OUTPUT_VALUES;
        request.config.attrs[0].attr.values = high ? 1 : 0;
        request.config.attrs[0].mask = 1;
    }
    snprintf(request.consumer, sizeof request.consumer, "gpio-probe");
    if (ioctl(chip, GPIO_V2_GET_LINE_IOCTL, &request) < 0)
        return -1;
    return request.fd;
}

}  // namespace

int main()
{
    int chip = open_chip_by_label();
    if (chip < 0) {
        printf("probe: no chip labelled %s\n", kLabel);
        return 1;
    }
    int motion = request_line(chip, 10, GPIO_V2_LINE_FLAG_INPUT | GPIO_V2_LINE_FLAG_BIAS_PULL_DOWN, false);
    int receiver = request_line(chip, 6, GPIO_V2_LINE_FLAG_INPUT | GPIO_V2_LINE_FLAG_BIAS_PULL_UP, false);
    int light = request_line(chip, 21, GPIO_V2_LINE_FLAG_OUTPUT, false);
    if (motion < 0 || receiver < 0 || light < 0) {
        printf("probe: line request: %s\n", strerror(errno));
        return 1;
    }
    printf("probe: ready\n");
    fflush(stdout);
    for (;;) {
        gpio_v2_line_values level{0, 1};
        if (ioctl(motion, GPIO_V2_LINE_GET_VALUES_IOCTL, &level) == 0) {
            gpio_v2_line_values out{level.bits & 1, 1};
            ioctl(light, GPIO_V2_LINE_SET_VALUES_IOCTL, &out);
        }
        usleep(100000);
    }
}
