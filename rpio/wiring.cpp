#include "rpio/wiring.h"

#include "rpio/rpio.h"
#include "rpio/rpio_state.h"

namespace RPIO {

const Wiring* _wiring = nullptr;

void useWiring(const Wiring& wiring)
{
    _wiring = &wiring;
}

// Through the registers the pin drives its latch from the moment it is an
// output until the level is written just after; the kernel way's request has
// set both already.
void setUpPin(const PinSetting& setting)
{
    pinMode(setting.pin, setting.mode, setting.pull);
    if (setting.mode == OUTPUT) digitalWrite(setting.pin, setting.level);
}

}  // namespace RPIO
