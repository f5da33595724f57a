// The settings as the program starts, before it has read any settings file:
// a test that changed them must not hand its values to the next one.
#pragma once

#include "app/settings.h"

inline void restore_built_in_settings()
{
    lux_threshold = 15;
    delay_light_off = 30000;
    light_ctrl_cycle = 10000;
}
