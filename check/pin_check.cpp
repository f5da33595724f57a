// Pins and the device tree: the I2C pins, SPI (which takes GPIO10), analogue
// audio (which shares the PWM clock), and the functions of the controller's
// four pins as they are now. Reads only.
#include <cstdio>
#include <cstring>

#include "app/wiring.h"
#include "check/checks.h"
#include "check/header_pins.h"
#include "check/pin_names.h"
#include "check/system_files.h"
#include "rpio/rpio.h"

namespace {

constexpr char name[] = "pins";
constexpr PinFunc I2C_FUNCTION = FUNC_ALT0;  // SDA1 and SCL1

constexpr char spi_status[] = "/proc/device-tree/soc/spi@7e204000/status";
constexpr const char* audio_statuses[] = {"/proc/device-tree/soc/audio/status", "/proc/device-tree/audio/status"};

bool status_okay(const char* path)
{
    char text[32];
    return std::strcmp(system_file_line(path, text, sizeof text), "okay") == 0;
}

bool is_spidev0(const char* entry, void* data)
{
    if (std::strncmp(entry, "spidev0.", 8) != 0) return true;
    *static_cast<bool*>(data) = true;
    return false;
}

bool spi_enabled()
{
    bool node = false;
    list_system_folder("/dev", is_spidev0, &node);
    return node || status_okay(spi_status);
}

bool audio_enabled()
{
    for (const char* path : audio_statuses)
        if (status_okay(path)) return true;
    return false;
}

// "GPIO2 ALT0, GPIO3 ALT0 (I2C); GPIO10 input, GPIO6 input, ..."
void describe_functions(char* text, size_t size)
{
    const uint32_t wired[] = {motion_pin, ir_rx_pin, ir_led_pin, light_pin};
    int n = std::snprintf(text, size, "GPIO2 %s, GPIO3 %s (I2C);", function_name(RPIO::pinFunction(i2c_sda_pin)),
                          function_name(RPIO::pinFunction(i2c_scl_pin)));
    for (uint32_t pin : wired) {
        if (n < 0 || static_cast<size_t>(n) >= size) return;
        n += std::snprintf(text + n, size - n, " GPIO%u %s%s", pin, function_name(RPIO::pinFunction(pin)),
                           pin == light_pin ? ";" : ",");
    }
}

}  // namespace

void check_pins(CheckContext& context)
{
    Findings findings;
    char functions[256] = "functions not read (no register access);";
    if (context.kernel.chosen) {
        std::snprintf(functions, sizeof functions, "functions not shown by the kernel's drivers;");
    } else if (context.registers) {
        describe_functions(functions, sizeof functions);
        if (RPIO::pinFunction(i2c_sda_pin) != I2C_FUNCTION || RPIO::pinFunction(i2c_scl_pin) != I2C_FUNCTION)
            findings.add(Verdict::fail,
                         "GPIO2 and 3 are not I2C: turn I2C on (sudo raspi-config nonint do_i2c 0, "
                         "or dtparam=i2c_arm=on in config.txt) and reboot");
    } else {
        findings.add(Verdict::warn, "make the registers check pass to see the pins");
    }
    const bool spi = spi_enabled();
    if (spi)
        findings.add(Verdict::fail,
                     "SPI takes GPIO10, the motion input: put dtparam=spi=off in config.txt "
                     "(/boot/firmware/config.txt) and reboot");
    const bool audio = audio_enabled();
    if (audio)
        findings.add(Verdict::warn,
                     "analogue audio uses the PWM clock that the IR carrier needs: put "
                     "dtparam=audio=off in config.txt and reboot, or play no sound through it");
    context.report.line(findings.verdict(), name, "%s SPI %s, audio %s", functions, spi ? "on" : "off",
                        audio ? "on" : "off");
    findings.report_todos(context.report);
}
