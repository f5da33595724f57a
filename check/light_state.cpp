#include "check/light_state.h"

#include "app/wiring.h"
#include "check/checks.h"
#include "rpio/rpio.h"

bool light_state_known(const CheckContext& context)
{
    const KernelWay& kernel = context.kernel;
    return kernel.chosen ? kernel.rpio_begun || kernel.light_known : context.registers;
}

// Through the kernel's drivers, RPIO knows the line once it holds it; before
// that, it is what the lines check found.
bool light_output_on(const CheckContext& context)
{
    const KernelWay& kernel = context.kernel;
    if (kernel.chosen && !kernel.rpio_begun) return kernel.light_output && kernel.light_high;
    return RPIO::pinFunction(light_pin) == FUNC_OUTPUT && RPIO::digitalRead(light_pin) != 0;
}
