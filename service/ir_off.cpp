// halvory-ir-off: run by the service after the controller has ended, however
// it ended (a stop, the watchdog's SIGKILL, a crash). A controller killed in
// a lit slot of its IR burst leaves the 38 kHz carrier on the LED, which
// jams the remote controls' receivers in the room until the next start; this
// darkens GPIO13 and touches nothing else: the light and the other pins stay
// as the controller left them.
//
// Through the registers: GPIO13's latch low and the pin a plain output, as a
// dark slot of the burst has it. Through the kernel's drivers: GPIO13's PWM
// channel at a duty of 0, and disabled. The way is the
// controller's own choice (HALVORY_BACKEND). Status 0 when the LED is dark
// or there is no LED to darken (no such chip or channel), 1 when the
// registers cannot be reached.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/wiring.h"
#include "kernel_drivers/pi_devices.h"
#include "kernel_drivers/pwm_channel.h"
#include "rpio/backend.h"
#include "rpio/rpio.h"

namespace {

int darken_through_registers()
{
    if (RPIO::setupPeripheral() < 0) {
        std::fprintf(stderr, "halvory-ir-off: the GPIO registers: %s\n", std::strerror(errno));
        return 1;
    }
    RPIO::digitalWrite(ir_led_pin, LOW);
    RPIO::pinFunction(ir_led_pin, FUNC_OUTPUT);
    return 0;
}

int darken_through_kernel()
{
    int chip = -1;
    if (kernel_drivers::findPwmChip(kernel_drivers::isPiPwmBlock, &chip) < 0) return 0;
    kernel_drivers::PwmChannel channel;
    if (kernel_drivers::openPwmChannel(chip, kernel_drivers::GPIO13_PWM_CHANNEL, &channel) < 0) return 0;
    // A channel whose period is still 0 refuses both writes: it is dark.
    kernel_drivers::writePwmValue(channel.duty_fd, 0);
    kernel_drivers::writePwmValue(channel.enable_fd, 0);
    kernel_drivers::closePwmChannel(channel);
    return 0;
}

}  // namespace

int main()
{
    switch (RPIO::chosenBackend()) {
    case RPIO::Backend::registers: return darken_through_registers();
    case RPIO::Backend::kernel: return darken_through_kernel();
    case RPIO::Backend::invalid: break;
    }
    std::fprintf(stderr, "halvory-ir-off: HALVORY_BACKEND names no way\n");
    return 1;
}
