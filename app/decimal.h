// Decimal numbers of the settings file, limited to the 32-bit range.
#pragma once

#include <cstdint>

// What reading one number found, beside its value.
struct DecimalReading {
    int32_t value;
    bool digits;     // at least one digit was read; without any the value is 0
    bool saturated;  // the number lay beyond the 32-bit range
    bool trailing;   // other characters follow the number
};

// Reads text as atoi does (leading white space, a sign, digits up to the first
// other character; no digits give 0), but a number beyond the 32-bit range
// gives the nearest 32-bit limit.
DecimalReading read_decimal(const char* text);
int32_t decimal_value(const char* text);

// seconds × 1000, limited to the 32-bit range.
int32_t seconds_to_ms(int32_t seconds);
