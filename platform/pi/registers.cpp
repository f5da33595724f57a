// Device register access on the Pi: the mapped pages are the SoC's registers
// themselves, so each call is exactly one 32-bit load or store. The accessors
// are out of line because the same rpio/ objects are linked against the
// simulated board, whose accessors reach register models instead.
#include "platform/platform.h"

namespace platform {

uint32_t read32(const volatile uint32_t* reg)
{
    return *reg;
}

void write32(volatile uint32_t* reg, uint32_t value)
{
    *reg = value;
}

}  // namespace platform
