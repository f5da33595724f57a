// RPIO's pin and PWM operations over the kernel's GPIO and PWM drivers
// (kernel_drivers/), for boards and systems where "/dev/mem" cannot serve.
// The controller's lines are requested and its carrier's PWM channel set up
// once, by beginKernelWay; the operations then act on what that holds, and
// take the time the kernel takes (none of the registers' settle waits).
//
// How each operation reaches the kernel:
// - begin: the GPIO chip whose label is a Pi's pin controller is opened, the
//   lines of the wiring that useWiring handed over (wiring.h) are requested
//   from it in one GPIO_V2_GET_LINE_IOCTL (each line's direction, bias and
//   first output level in the request itself, so a line held by another
//   program fails it with EBUSY), and the chip is closed again. Then channel 1
//   of the PWM chip whose device is the GPIO12/13/18/19 block (GPIO13's
//   channel) is exported (or taken over) and started dark: the period of the
//   wiring's carrier, duty_cycle 0, enable 1.
// - pinMode, pinPullUpDown, pinFunction(pin, FUNC_INPUT or FUNC_OUTPUT): the
//   line's direction and bias (PULL_NONE is bias disabled) in the request's
//   configuration, GPIO_V2_LINE_SET_CONFIG_IOCTL, only when they change.
// - digitalWrite: GPIO_V2_LINE_SET_VALUES_IOCTL on an output whose level
//   changes; on an input the level is kept, as the output latch keeps it, for
//   when the line becomes an output.
// - digitalRead: GPIO_V2_LINE_GET_VALUES_IOCTL.
// - A pin function of the carrier's pin (the IR LED's): FUNC_ALT0 (the PWM) is the channel's
//   duty_cycle set to the lit duty, any other function duty_cycle 0; read
//   back, FUNC_ALT0 while the duty is above 0, else FUNC_OUTPUT. pinMode on
//   that pin darkens it.
// - analogWrite on that pin: the frequency is the channel's period (10^9 /
//   freq ns, rounded), value / range of it the lit duty, written at once when
//   attach is set; a frequency of 0 darkens and disables the channel. The
//   polarity stays normal. The PWM clock and its divisor are the kernel's:
//   the period alone sets the carrier.
// - watchEdges: the line's rising and falling edge flags in the request's
//   configuration; the events are read from the request's descriptor.
// - Left alone, with nothing reported: a pin that the request does not hold,
//   a function other than input, output or the LED's PWM. 8 (no such
//   function): analogWrite on any other pin, clockOutput on every pin.
//   savePwm gives false and restorePwm does nothing: the channel's state is
//   the kernel's.
// - The time base, the delays and real-time scheduling are those of the
//   registers' way: they never touched the pins.
#pragma once

#include <cstdint>

#include "rpio/pin_types.h"

namespace RPIO {

// Opens the pins' GPIO chip, requests the wiring's lines and starts its
// carrier's channel dark. The board type, or -1 with errno (EINVAL: no wiring
// was handed over, or one that cannot be requested).
int32_t beginKernelWay();

void kernelPinFunction(uint32_t pin, PinFunc func);
PinFunc kernelPinFunction(uint32_t pin);
void kernelPinPullUpDown(uint32_t pin, PinPull pull);
PinFunc kernelPinMode(uint32_t pin, PinMode mode, PinPull pull);
void kernelDigitalWrite(uint32_t pin, PinStatus status);
int32_t kernelDigitalRead(uint32_t pin);
int kernelWatchEdges(uint32_t pin);
int32_t kernelAnalogWrite(uint32_t pin, uint64_t freq, uint64_t value, uint64_t range, bool attach);

}  // namespace RPIO
