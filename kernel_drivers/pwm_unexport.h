// Giving a PWM channel back to its chip: its folder goes, and the channel is
// free for others. Only for a channel that its user exported itself.
#pragma once

namespace kernel_drivers {

// Writes the channel's number to "/sys/class/pwm/pwmchipN/unexport".
// 0, or -1 with errno (ENODEV: it was not exported).
int unexportPwmChannel(int chip, unsigned channel);

}  // namespace kernel_drivers
