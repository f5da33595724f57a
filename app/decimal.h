// Decimal numbers of the settings file, limited to the 32-bit range.
#pragma once

#include <cstdint>

// Reads text as atoi does (leading white space, a sign, digits up to the first
// other character; no digits give 0), but a number beyond the 32-bit range
// gives the nearest 32-bit limit.
int32_t decimal_value(const char* text);

// seconds × 1000, limited to the 32-bit range.
int32_t seconds_to_ms(int32_t seconds);
