#include "kernel_drivers/pi_devices.h"

#include <cstring>

namespace kernel_drivers {

const char* const PI_PIN_CHIP_LABELS[] = {"pinctrl-bcm2835", "pinctrl-bcm2711", "pinctrl-rp1", nullptr};

namespace {

const char BCM2835_PWM_SUFFIX[] = "20c000.pwm";
const char RP1_PWM0[] = "1f00098000.pwm";

bool is_hex_digit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

}  // namespace

bool isPiPwmBlock(const char* device_name)
{
    if (std::strcmp(device_name, RP1_PWM0) == 0) return true;
    const size_t suffix = sizeof BCM2835_PWM_SUFFIX - 1;
    return std::strlen(device_name) == suffix + 2 && is_hex_digit(device_name[0]) && is_hex_digit(device_name[1]) &&
           std::strcmp(device_name + 2, BCM2835_PWM_SUFFIX) == 0;
}

}  // namespace kernel_drivers
