// Internal to rpio/: the settle waits that the register way's pull and PWM
// sequences sleep, on their own. The kernel way sleeps them too, so that an
// operation takes as long whichever way drives the pins: the control loop's
// schedule then starts at the same moment, and every later event keeps its
// time.
#pragma once

#include <cstdint>

namespace RPIO {

// A pull through the registers: three waits on the BCM2835 family, none on
// the BCM2711 or later, none for a pin the chip does not have.
void waitAsPullDoes(uint32_t pin);
// analogWrite through the registers: the PWM clock's set-up when it must be
// started, then the waits between the pin's channel writes; none for a pin
// without PWM.
void waitAsAnalogWriteDoes(uint32_t pin, bool clock_set_up);

}  // namespace RPIO
