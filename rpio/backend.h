// Which way RPIO drives the pins and the PWM: the SoC's registers through
// "/dev/mem", or the kernel's own GPIO and PWM drivers.
#pragma once

namespace RPIO {

enum class Backend { registers, kernel, invalid };

// HALVORY_BACKEND, "registers" or "kernel"; unset, the registers, except on a
// board that has no BCM2835-style blocks (the Pi 5), which has only the
// kernel's drivers. Any other value is invalid.
Backend chosenBackend();
const char* backendName(Backend backend);

}  // namespace RPIO
