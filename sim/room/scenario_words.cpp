/*
 * Turns the words of a scenario line into keywords, times, decimals, counts and hex numbers. A
 * number parser accepts the whole word or returns false and leaves its output untouched, so the
 * caller can report the word as it stands. Times and decimals first pass through split_decimal,
 * which checks the shape and counts the digits on each side of the point; the loops after it rely
 * on that and do not check digits again. Limits on digits or value keep the integer arithmetic
 * from overflowing.
 */
#include "sim/room/scenario_words.h"

#include <cstring>

namespace sim {

namespace {

constexpr int64_t ns_per_s = 1000000000;
constexpr int max_second_digits = 9;    // times up to 31 years: far from overflowing ns
constexpr int max_fraction_digits = 9;  // nanoseconds
constexpr int max_decimal_digits = 15;  // exact in a double, so a value is rounded once

// Unlike std::isdigit, this ignores the locale and is defined for negative char values.
bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// Digits, then optionally a point and more digits; counts both.
bool split_decimal(const ScenarioWord& word, size_t* whole, size_t* fraction)
{
    if (word.quoted) return false;
    size_t i = 0;
    while (i < word.length && is_digit(word.text[i])) ++i;
    *whole = i;
    *fraction = 0;
    // A digit is required before the point, so ".5" is refused.
    if (i == 0) return false;
    if (i == word.length) return true;
    if (word.text[i] != '.') return false;
    size_t start = ++i;
    while (i < word.length && is_digit(word.text[i])) ++i;
    *fraction = i - start;
    // Refuses "5.", "1.2.3" and "5s".
    return i == word.length && *fraction > 0;
}

}  // namespace

// From index 2, "at 2 motion on" gives "motion on". A `first` at or past the end gives an empty
// line.
ScenarioLine words_from(const ScenarioLine& line, int first)
{
    ScenarioLine rest{};
    for (int i = first; i < line.count; ++i) rest.words[rest.count++] = line.words[i];
    return rest;
}

// A quoted word never equals a keyword, whatever its text.
bool is_word(const ScenarioWord& word, const char* text)
{
    return !word.quoted && word.length == std::strlen(text) && std::memcmp(word.text, text, word.length) == 0;
}

bool parse_time(const ScenarioWord& word, int64_t* ns)
{
    size_t whole = 0;
    size_t fraction = 0;
    if (!split_decimal(word, &whole, &fraction)) return false;
    if (whole > max_second_digits || fraction > max_fraction_digits) return false;
    int64_t seconds = 0;
    for (size_t i = 0; i < whole; ++i) seconds = seconds * 10 + (word.text[i] - '0');
    int64_t part = 0;
    // Pads the fraction with zeros to nine digits, which makes it nanoseconds: "2.5" gives
    // 500000000. The 1 in the index skips the point.
    for (size_t i = 0; i < max_fraction_digits; ++i)
        part = part * 10 + (i < fraction ? word.text[whole + 1 + i] - '0' : 0);
    *ns = seconds * ns_per_s + part;
    return true;
}

bool parse_seconds_below(const ScenarioWord& word, int64_t limit_ns, int64_t* ns)
{
    size_t whole = 0;
    size_t fraction = 0;
    if (!split_decimal(word, &whole, &fraction) || fraction > max_fraction_digits) return false;
    int64_t seconds = 0;
    for (size_t i = 0; i < whole; ++i) {
        seconds = seconds * 10 + (word.text[i] - '0');
        // Stops before more digits could overflow. Seconds equal to the quotient still pass, and
        // the fraction decides below.
        if (seconds > limit_ns / ns_per_s) return false;
    }
    int64_t part = 0;
    for (size_t i = 0; i < max_fraction_digits; ++i)
        part = part * 10 + (i < fraction ? word.text[whole + 1 + i] - '0' : 0);
    // Compares with what is left of the limit. With 2^62 ns, 4611686018 s leave 427387904 ns, so a
    // fraction of .427387903 is the last one accepted.
    if (part >= limit_ns - seconds * ns_per_s) return false;
    *ns = seconds * ns_per_s + part;
    return true;
}

bool parse_decimal(const ScenarioWord& word, double* value)
{
    size_t whole = 0;
    size_t fraction = 0;
    if (!split_decimal(word, &whole, &fraction)) return false;
    // Leading zeros count as digits too. "12.5" becomes 125 divided by 10, and both are exact, so
    // only the division rounds.
    if (whole + fraction > max_decimal_digits) return false;
    int64_t mantissa = 0;
    for (size_t i = 0; i < word.length; ++i)
        if (word.text[i] != '.') mantissa = mantissa * 10 + (word.text[i] - '0');
    double scale = 1;
    for (size_t i = 0; i < fraction; ++i) scale *= 10;
    *value = static_cast<double>(mantissa) / scale;
    return true;
}

bool parse_count(const ScenarioWord& word, uint64_t max, uint64_t* value)
{
    // Ten digits hold UINT32_MAX and cannot overflow 64 bits, so comparing with max can wait until
    // the end.
    constexpr size_t max_digits = 10;
    if (word.quoted || word.length == 0 || word.length > max_digits) return false;
    uint64_t v = 0;
    for (size_t i = 0; i < word.length; ++i) {
        if (!is_digit(word.text[i])) return false;
        v = v * 10 + static_cast<uint64_t>(word.text[i] - '0');
    }
    if (v > max) return false;
    *value = v;
    return true;
}

bool parse_hex(const ScenarioWord& word, uint64_t max, uint64_t* value)
{
    constexpr size_t max_digits = 8;
    // The prefix and at least one digit are required, which also makes the reads of text[0] and
    // text[1] valid.
    if (word.quoted || word.length < 3 || word.length > 2 + max_digits) return false;
    if (word.text[0] != '0' || (word.text[1] != 'x' && word.text[1] != 'X')) return false;
    uint64_t v = 0;
    for (size_t i = 2; i < word.length; ++i) {
        const char c = word.text[i];
        int digit = -1;
        if (is_digit(c))
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        if (digit < 0) return false;
        v = v * 16 + static_cast<uint64_t>(digit);
    }
    if (v > max) return false;
    *value = v;
    return true;
}

}  // namespace sim
