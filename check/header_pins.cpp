#include "check/header_pins.h"

#include <cstdio>

namespace {

// GPIO 0 to 27 by header pin, the same on every board with the 40-pin header.
constexpr int8_t header_pin_of_gpio[] = {
    27, 28, 3, 5, 7, 29, 31, 26, 24, 21, 19, 23, 32, 33, 8, 10, 36, 11, 12, 35, 38, 40, 15, 16, 18, 22, 37, 13,
};

}  // namespace

int header_pin(uint32_t gpio)
{
    return gpio < sizeof header_pin_of_gpio ? header_pin_of_gpio[gpio] : 0;
}

PinLabel pin_label(uint32_t gpio)
{
    PinLabel label;
    const int pin = header_pin(gpio);
    if (pin == 0)
        std::snprintf(label.text, sizeof label.text, "GPIO%u", static_cast<unsigned>(gpio));
    else
        std::snprintf(label.text, sizeof label.text, "GPIO%u (pin %d)", static_cast<unsigned>(gpio), pin);
    return label;
}
