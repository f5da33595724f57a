// RPIO's pin and PWM operations over the kernel's GPIO and PWM drivers
// (kernel_drivers/), for boards and systems where "/dev/mem" cannot serve.
// The controller's lines are requested and its carrier's PWM channel set up
// once, by beginKernelWay; the operations then act on what that holds.
#pragma once

#include <cstdint>

#include "rpio/pin_types.h"

namespace RPIO {

// Opens the pins' GPIO chip, requests the controller's lines and starts the
// IR carrier's channel dark. The board type, or -1 with errno.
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
