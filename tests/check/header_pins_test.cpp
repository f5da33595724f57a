// The check's pin advice and the README's wiring table name the same header
// pins for the controller's GPIOs.
#include "check/header_pins.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "app/wiring.h"

namespace {

// The "| GPIO | Header pin | ..." rows of the README's wiring table.
int readme_header_pin(uint32_t gpio)
{
    std::ifstream readme(HALVORY_SOURCE_DIR "/README.md");
    std::string line;
    while (std::getline(readme, line)) {
        unsigned row_gpio = 0;
        int row_pin = 0;
        if (std::sscanf(line.c_str(), "| %u | %d |", &row_gpio, &row_pin) == 2 && row_gpio == gpio) return row_pin;
    }
    return -1;
}

TEST(HeaderPins, TheControllersPinsAreWhereTheReadmeWiresThem)
{
    for (const uint32_t gpio : {motion_pin, light_pin, ir_rx_pin, ir_led_pin}) {
        SCOPED_TRACE(gpio);
        EXPECT_EQ(header_pin(gpio), readme_header_pin(gpio));
    }
}

TEST(HeaderPins, LabelsNameThePinOnlyWhereTheHeaderHasOne)
{
    EXPECT_STREQ(pin_label(ir_rx_pin).text, "GPIO6 (pin 31)");
    EXPECT_STREQ(pin_label(i2c_scl_pin).text, "GPIO3 (pin 5)");
    EXPECT_STREQ(pin_label(27).text, "GPIO27 (pin 13)");
    EXPECT_STREQ(pin_label(28).text, "GPIO28");
    EXPECT_STREQ(pin_label(45).text, "GPIO45");
}

}  // namespace
