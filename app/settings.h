// The three settings and the settings file that sets them.
#pragma once

#include <cstdint>

extern int32_t lux_threshold;     // lux
extern int32_t delay_light_off;   // ms
extern int32_t light_ctrl_cycle;  // ms

// Re-reads the settings file at path when its modification time changed since
// the last call, then echoes the settings on standard output (not flushed).
void config(const char* path);
