// A channel of a PWM chip driven through the kernel's PWM class in sysfs. The
// channel's state belongs to the chip, not to a descriptor: it outlives the
// process, so a channel exported by a controller that was killed is taken
// over as it was left.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/conventions.h"

namespace kernel_drivers {

struct PwmChannel {
    int chip;  // "/sys/class/pwm/pwmchipN"
    unsigned channel;
    bool taken_over;  // it was exported already
    int period_fd;    // the attributes, open for writing, -1 when closed
    int duty_fd;
    int enable_fd;
};

// The name of a chip's device, the last part of its "device" link
// ("fe20c000.pwm"), cut to size. 0, or -1 with errno.
int pwmChipDevice(int chip, char* name, size_t size);
// The chip whose device's name (the last part of its "device" link) passes
// the test, lowest number first. 0 with *chip set, or -1 with errno: ENODEV
// when no chip passes.
int findPwmChip(bool (*is_wanted)(const char* device_name), int* chip);
// Exports the channel, or takes it over when it is already exported, and
// opens its period, duty_cycle and enable attributes.
int openPwmChannel(int chip, unsigned channel, PwmChannel* pwm);
// One accepted write of a value, in nanoseconds (or 0 and 1 for enable).
int writePwmValue(int attribute_fd, uint64_t value);
// Closes the attributes; the channel stays exported and as it is.
void closePwmChannel(PwmChannel& pwm);

// An open channel whose attributes are closed unless it is handed on.
using OwnedPwmChannel = platform::Owned<PwmChannel, closePwmChannel>;

}  // namespace kernel_drivers
