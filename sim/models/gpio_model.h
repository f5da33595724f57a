// The GPIO block: function select, set, clear, level and both pull mechanisms
// (GPPUD/GPPUDCLK on the BCM2835 family, the pull registers at 0xE4 on the
// BCM2711). Traces func, pull, set and light lines.
#pragma once

#include <cstdint>

#include "sim/room/board.h"

namespace sim {

enum class Pull { none, up, down };

// The pull as the trace's pull and state lines name it: "none", "up", "down".
const char* pull_name(Pull pull);

class GpioModel {
public:
    static constexpr uint32_t pins = 58;

    // Every pin an input with no pull, latch low.
    void reset(GpioChip chip);
    // After a reset: the function that another user of the pin left, untraced.
    void preset_function(uint32_t pin, uint32_t code);
    uint32_t read(uint32_t offset, int64_t now);
    void write(uint32_t offset, uint32_t value, int64_t now);

    uint32_t function(uint32_t pin) const;
    Pull pull(uint32_t pin) const;
    bool latch(uint32_t pin) const;
    bool level(uint32_t pin, int64_t now) const;  // what GPLEV shows
    bool touched(uint32_t pin) const;             // had a func, pull or set line

    // A line set up by the kernel's GPIO driver: an output (function 1)
    // driving its latch, or an input (function 0), and the pull that its bias
    // gives. Traced by the kernel's model, except for the light.
    void set_by_kernel(uint32_t pin, bool output, bool latch, int64_t now);
    void pull_by_kernel(uint32_t pin, Pull pull);

    void set_motion(bool on);  // the PIR on GPIO10
    bool light_on() const;     // GPIO21 an output driving high

private:
    void write_function_select(uint32_t first_pin, uint32_t value);
    void write_levels(uint32_t first_pin, uint32_t value, bool high);
    void clock_pulls(uint32_t first_pin, uint32_t value);
    void write_pull_register(uint32_t first_pin, uint32_t value);
    void change_pull(uint32_t pin, Pull pull);
    void follow_light(int64_t now);

    GpioChip _chip;
    uint32_t _lines;  // pins the SoC has: 54 or 58
    uint8_t _function[pins];
    Pull _pull[pins];
    bool _latch[pins];
    bool _touched[pins];
    uint32_t _gppud;  // the pull code waiting to be clocked in
    uint32_t _gppudclk[2];
    bool _motion;
    bool _light;  // as the last light line said
};

}  // namespace sim
