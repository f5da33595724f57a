#include "check/light_state.h"

#include "app/wiring.h"
#include "rpio/rpio.h"

bool light_output_on()
{
    return RPIO::pinFunction(light_pin) == FUNC_OUTPUT && RPIO::digitalRead(light_pin) != 0;
}
