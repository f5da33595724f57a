// The three settings and the settings file that sets them.
#pragma once

#include <cstdint>

#include "app/decimal.h"

extern int32_t lux_threshold;     // lux
extern int32_t delay_light_off;   // ms
extern int32_t light_ctrl_cycle;  // ms

enum class Setting {
    none,       // any other key
    threshold,  // lux_threshold
    delay,      // delay_light_off
    cycle,      // light_ctrl_cycle
};

// Sets the setting that key names from value as a line of the settings file
// does, and says which one; none for any other key, which changes nothing.
// When reading is given, it receives what the number's reading found;
// saturated then also covers seconds whose milliseconds do not fit.
Setting apply_setting(const char* key, const char* value, DecimalReading* reading = nullptr);

// Re-reads the settings file at path when its modification time changed since
// the last call, then echoes the settings on standard output (not flushed).
// Anything but a regular file is not opened and is echoed as a file that
// cannot be opened; at most the first 64 KiB are read.
void config(const char* path);
