// How the check names a pin's function.
#pragma once

#include "rpio/pin_types.h"

// "input", "output", "ALT0" to "ALT5".
const char* function_name(PinFunc func);
