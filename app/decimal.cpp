#include "app/decimal.h"

#include <cctype>
#include <cstdint>
#include <limits>

namespace {

constexpr int64_t int32_min = std::numeric_limits<int32_t>::min();
constexpr int64_t int32_max = std::numeric_limits<int32_t>::max();
constexpr int64_t ms_per_second = 1000;

int32_t saturate(int64_t value)
{
    if (value < int32_min) return static_cast<int32_t>(int32_min);
    if (value > int32_max) return static_cast<int32_t>(int32_max);
    return static_cast<int32_t>(value);
}

}  // namespace

DecimalReading read_decimal(const char* text)
{
    while (isspace(static_cast<unsigned char>(*text))) ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') negative = *text++ == '-';

    // Counting stops just past the 32-bit range, so the sum never overflows
    // however many digits follow.
    const char* const digits = text;
    int64_t magnitude = 0;
    for (; isdigit(static_cast<unsigned char>(*text)); ++text)
        if (magnitude <= int32_max) magnitude = magnitude * 10 + (*text - '0');
    const int64_t value = negative ? -magnitude : magnitude;
    const int32_t limited = saturate(value);
    return {limited, text != digits, limited != value, *text != '\0'};
}

int32_t decimal_value(const char* text)
{
    return read_decimal(text).value;
}

int32_t seconds_to_ms(int32_t seconds)
{
    return saturate(static_cast<int64_t>(seconds) * ms_per_second);
}
