// Where the SoC's GPIOs come out on the 40-pin header, so that the check's
// advice names the pin a person can find on the board.
#pragma once

#include <cstdint>

// The I2C bus the BH1750 sits on (i2c-1) uses these two GPIOs on every
// 40-pin board.
constexpr uint32_t i2c_sda_pin = 2;
constexpr uint32_t i2c_scl_pin = 3;

// The header's pin number (1 to 40) for a GPIO, or 0 for one not on it.
int header_pin(uint32_t gpio);

// "GPIO6 (pin 31)"; a GPIO not on the header is just "GPIO45".
struct PinLabel {
    char text[24];
};
PinLabel pin_label(uint32_t gpio);
