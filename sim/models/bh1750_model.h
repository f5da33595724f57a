// A BH1750 ambient light sensor, as its datasheet describes it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sim/models/i2c_device.h"

namespace sim {

// Its 7-bit address with the ADDR pin low; 0x5c with it high.
constexpr uint8_t bh1750_default_address = 0x23;

enum class Bh1750State { power_down, power_on, measuring };

class Bh1750Model final : public I2cDevice {
public:
    void reset();                  // powered down, MT 69, no result yet
    void set_ambient(double lux);  // scenario `lux`
    void set_lamp(double lux);     // scenario `lamp`: added while the light is on
    void set_connected(bool on);   // scenario `sensor on` / `sensor off`
    // GPIO21 starts or stops driving the light: a measurement that starts from
    // now on sees the lamp, or no longer does.
    void set_light_on(bool on, int64_t now);
    bool acknowledges() const;
    // The light at the sensor now: the ambient light, and the lamp's while it
    // shines; never below 0.
    double light_seen() const;
    // One I2C message to the sensor at now (simulated ns). False when the
    // sensor does not acknowledge.
    bool write(const uint8_t* data, size_t length, int64_t now) override;
    bool read(uint8_t* data, size_t length, int64_t now) override;

    // For tests: the measurement-time register and the power state at now.
    uint8_t mtreg() const;
    Bh1750State state(int64_t now);

private:
    void advance(int64_t now);
    void execute(uint8_t instruction, int64_t now);
    void start_measurement(uint8_t instruction, int64_t now);
    int64_t measurement_ns() const;
    uint16_t counts() const;

    double _ambient_lux;
    double _lamp_lux;
    bool _light_on;  // whether the lamp shines, as GPIO21 last reported
    bool _connected;
    Bh1750State _state;
    uint8_t _instruction;  // the measurement instruction that runs
    uint8_t _mtreg;
    uint16_t _result;   // the data register that a read returns
    uint16_t _pending;  // count of the measurement that runs, fixed at its start
    int64_t _done_at;   // when the measurement that runs completes
};

}  // namespace sim
