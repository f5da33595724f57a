// Names of the kernel's numbered devices: "gpiochip4", "pwmchip2".
#pragma once

namespace kernel_drivers {

// Whether name is prefix followed by a decimal number of at most six digits
// (and nothing else), and that number.
bool numberAfterPrefix(const char* name, const char* prefix, unsigned* number);

}  // namespace kernel_drivers
