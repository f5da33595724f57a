// Light sensor: the bus is an I2C adapter, the BH1750 answers at its address
// (or at its other one), and one measurement, as the controller makes it.
#include <linux/i2c.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "app/wiring.h"
#include "check/checks.h"
#include "check/header_pins.h"
#include "check/i2c_buses.h"
#include "drivers/bh1750.h"
#include "drivers/twi.h"

namespace {

constexpr char name[] = "sensor";
// The BH1750 with its ADDR pin high.
constexpr uint8_t other_address = 0x5C;
// As the control loop measures: high resolution 2, typical accuracy 1.2, and
// the result in 1/16 lx.
constexpr uint8_t accuracy = 120;
constexpr int sixteenths = 4;

// A path that is plainly no device is refused before it is opened.
bool refuse_non_device(Report& report, const char* device)
{
    struct stat info;
    if (::stat(device, &info) != 0) return false;  // simulated nodes and missing paths: the open tells
    if (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)) {
        report.line(Verdict::fail, name, "%s is a %s, not an I2C bus", device,
                    S_ISREG(info.st_mode) ? "regular file" : "folder");
        report.todo("give the I2C device with -d, as the service does (usually /dev/i2c-1)");
        return true;
    }
    return false;
}

bool open_bus(Report& report, TWI& bus, const char* device)
{
    if (refuse_non_device(report, device)) return false;
    if (bus.begin(device, false) < 0) {
        const int error = errno;
        char buses[200];
        if (error == ENOENT && list_i2c_buses(buses, sizeof buses)[0] != '\0') {
            report.line(Verdict::fail, name, "%s: %s; the I2C buses here: %s", device, std::strerror(error), buses);
            report.todo("give the sensor's bus with -d, one of %s (i2cdetect -l names them)", buses);
            return false;
        }
        report.line(Verdict::fail, name, "%s: %s", device, std::strerror(error));
        report.todo(error == ENOENT ? "turn I2C on (sudo raspi-config nonint do_i2c 0) and load i2c-dev "
                                      "(echo i2c-dev | sudo tee /etc/modules-load.d/i2c.conf), then reboot"
                                    : "run it as root, as the service runs the controller");
        return false;
    }
    unsigned long funcs = 0;
    const bool answered = bus.functions(&funcs) == 0;
    if (!answered || (funcs & I2C_FUNC_I2C) == 0) {
        report.line(Verdict::fail, name, "%s is not an I2C adapter (I2C_FUNCS: %s)", device,
                    answered ? "no plain I2C messages" : std::strerror(errno));
        report.todo("give the I2C device with -d, as the service does (usually /dev/i2c-1)");
        return false;
    }
    return true;
}

void report_no_answer(Report& report, TWI& bus, const char* device)
{
    BH1750 other(&bus, other_address);
    if (other.power(false)) {
        report.line(Verdict::fail, name, "no answer at 0x%02x on %s; something answers at 0x%02x", als_address, device,
                    other_address);
        report.todo("a BH1750 at 0x%02x has its ADDR pin high: tie ADDR to GND (or leave it open)", other_address);
        return;
    }
    report.line(Verdict::fail, name, "no answer at 0x%02x or 0x%02x on %s", als_address, other_address, device);
    report.todo("check the wiring: SDA to %s, SCL to %s, VCC to 3.3 V, GND", pin_label(i2c_sda_pin).text,
                pin_label(i2c_scl_pin).text);
}

}  // namespace

void check_sensor(CheckContext& context)
{
    Report& report = context.report;
    const char* device = context.options.device;
    TWI bus;
    if (!open_bus(report, bus, device)) return;
    if (context.controller_running) {
        report_not_checked(context, name, "the measurement");
        return;
    }
    BH1750 sensor(&bus, als_address);
    if (!sensor.start(ONE_TIME_HIGH_RES2)) {
        report_no_answer(report, bus, device);
        return;
    }
    const int32_t lux = static_cast<int32_t>(sensor.lux(accuracy) >> sixteenths);
    report.line(Verdict::ok, name, "BH1750 at 0x%02x on %s: %d lx", als_address, device, lux);
    // A one-time measurement powers the sensor down by itself; the destructor
    // sends the power-down once more.
}
