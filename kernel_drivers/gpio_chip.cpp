#include "kernel_drivers/gpio_chip.h"

#include <fcntl.h>
#include <linux/gpio.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "kernel_drivers/numbered_name.h"
#include "platform/conventions.h"
#include "platform/platform.h"

namespace kernel_drivers {

namespace {

const char* const DEVICE_FOLDER = "/dev";
const char CHIP_PREFIX[] = "gpiochip";

// A Pi has a handful of chips (the pins, the firmware's expander, the RP1's
// neighbours); far more than any board carries.
constexpr int MAX_CHIPS = 64;

struct ChipNumbers {
    unsigned* numbers;
    int max;
    int count;
};

// Keeps the lowest numbers, in order, so that the search does not depend on
// the order in which the folder lists its names.
void keep_number(const char* name, void* context)
{
    ChipNumbers& list = *static_cast<ChipNumbers*>(context);
    unsigned number;
    // "gpiochipN" only: udev's by-name links and the like are not chips.
    if (!numberAfterPrefix(name, CHIP_PREFIX, &number)) return;
    int at = list.count;
    while (at > 0 && list.numbers[at - 1] > number) --at;
    if (at >= list.max) return;
    const int moved = (list.count < list.max ? list.count : list.max - 1) - at;
    std::memmove(list.numbers + at + 1, list.numbers + at, sizeof(unsigned) * static_cast<size_t>(moved));
    list.numbers[at] = number;
    if (list.count < list.max) ++list.count;
}

bool has_label(const gpiochip_info& info, const char* const* labels)
{
    for (const char* const* label = labels; *label != nullptr; ++label)
        if (std::strncmp(info.label, *label, sizeof info.label) == 0) return true;
    return false;
}

}  // namespace

int listChipNumbers(unsigned* numbers, int max)
{
    ChipNumbers list = {numbers, max, 0};
    if (platform::list_directory(DEVICE_FOLDER, keep_number, &list) < 0) return -1;
    return list.count;
}

int openChipByLabel(const char* const* labels, GpioChip* chip)
{
    unsigned numbers[MAX_CHIPS];
    const int count = listChipNumbers(numbers, MAX_CHIPS);
    if (count < 0) return -1;

    int error = count == 0 ? ENOENT : 0;
    for (int i = 0; i < count; ++i) {
        std::snprintf(chip->path, sizeof chip->path, "%s/%s%u", DEVICE_FOLDER, CHIP_PREFIX, numbers[i]);
        platform::Descriptor fd(platform::open(chip->path, O_RDWR | O_CLOEXEC));
        gpiochip_info info = {};
        if (fd.get() < 0 || platform::ioctl(fd.get(), GPIO_GET_CHIPINFO_IOCTL, &info) < 0) {
            if (error == 0) error = errno;
        } else if (has_label(info, labels)) {
            std::memcpy(chip->label, info.label, sizeof chip->label);
            chip->label[sizeof chip->label - 1] = '\0';
            chip->lines = info.lines;
            chip->fd = fd.release();
            return 0;
        }
    }
    errno = error != 0 ? error : ENODEV;
    return -1;
}

}  // namespace kernel_drivers
