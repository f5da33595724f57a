// The check's pin advice and the README's wiring table agree with the
// controller's one wiring table (app/wiring.h): every wired GPIO has its row,
// at the header pin the check names, saying how the controller sets it up;
// no row names a GPIO the controller does not wire.
#include "check/header_pins.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>

#include "app/wiring.h"

namespace {

struct ReadmeRow {
    int header_pin;
    std::string how;  // the last column
};

// The "| GPIO | Header pin | Connects to | How |" rows of the README's wiring
// table, by GPIO; the I2C row ("| 2, 3 | ...") is not one GPIO and is left out.
std::map<uint32_t, ReadmeRow> readme_rows()
{
    std::map<uint32_t, ReadmeRow> rows;
    std::ifstream readme(HALVORY_SOURCE_DIR "/README.md");
    for (std::string line; std::getline(readme, line);) {
        unsigned gpio = 0;
        int pin = 0;
        char after = 0;
        if (std::sscanf(line.c_str(), "| %u | %d %c", &gpio, &pin, &after) != 3 || after != '|') continue;
        const size_t how = line.rfind(" | ", line.size() - 3);
        rows[gpio] = {pin, line.substr(how + 3, line.size() - how - 5)};
    }
    return rows;
}

bool starts_with(const std::string& text, const std::string& start)
{
    return text.compare(0, start.size(), start) == 0;
}

// How the README says a line is set up, to its first ';'.
std::string set_up_text(const RPIO::PinSetting& line)
{
    if (line.mode == OUTPUT) return line.level == LOW ? "output, driven low at start" : "output, driven high at start";
    if (line.pull == PULL_UP) return "input with pull-up";
    if (line.pull == PULL_DOWN) return "input with pull-down";
    return "input without pull";
}

std::string carrier_text(const RPIO::PwmCarrier& carrier)
{
    const std::map<std::pair<uint64_t, uint64_t>, std::string> duties = {
        {{1, 2}, "half"}, {{1, 3}, "one third"}, {{1, 4}, "one quarter"}};
    const auto duty = duties.find({carrier.value, carrier.range});
    EXPECT_NE(duty, duties.end()) << "a duty of " << carrier.value << "/" << carrier.range << " has no words here";
    const std::string words = duty != duties.end() ? duty->second : "?";
    return std::to_string(carrier.freq / 1000) + " kHz PWM carrier, duty " + words;
}

TEST(WiringTable, TheReadmeAndTheCheckWireEachPinAsTheControllerDoes)
{
    std::map<uint32_t, ReadmeRow> rows = readme_rows();
    for (size_t i = 0; i < controller_wiring.line_count; ++i) {
        const RPIO::PinSetting& line = controller_wiring.lines[i];
        SCOPED_TRACE("GPIO" + std::to_string(line.pin));
        ASSERT_EQ(rows.count(line.pin), 1u) << "no row in the README's wiring table";
        EXPECT_EQ(rows[line.pin].header_pin, header_pin(line.pin));
        EXPECT_TRUE(starts_with(rows[line.pin].how, set_up_text(line) + ";")) << rows[line.pin].how;
        rows.erase(line.pin);
    }
    const RPIO::PwmCarrier& led = controller_wiring.carrier;
    SCOPED_TRACE("GPIO" + std::to_string(led.pin));
    ASSERT_EQ(rows.count(led.pin), 1u) << "no row in the README's wiring table";
    EXPECT_EQ(rows[led.pin].header_pin, header_pin(led.pin));
    EXPECT_TRUE(starts_with(rows[led.pin].how, carrier_text(led) + ".")) << rows[led.pin].how;
    rows.erase(led.pin);
    for (const auto& row : rows) ADD_FAILURE() << "the README wires GPIO" << row.first << ", the controller does not";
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
