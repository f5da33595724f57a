// A scenario line's words and the readers of the numbers they spell, shared by
// the parser and its statements' table.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sim {

constexpr int max_scenario_words = 8;  // no statement has more than five

struct ScenarioWord {
    const char* text;
    size_t length;
    bool quoted;  // a text in double quotes, the quotes included
};

struct ScenarioLine {
    ScenarioWord words[max_scenario_words];
    int count;
};

// The same line from its word `first` on.
ScenarioLine words_from(const ScenarioLine& line, int first);

// The unquoted word `text`.
bool is_word(const ScenarioWord& word, const char* text);

// Seconds with up to nine decimals, as a time from the scenario's start.
bool parse_time(const ScenarioWord& word, int64_t* ns);
// Seconds below a limit in ns, with up to nine decimals.
bool parse_seconds_below(const ScenarioWord& word, int64_t limit_ns, int64_t* ns);
// Digits, optionally a point and more digits: fifteen digits at most.
bool parse_decimal(const ScenarioWord& word, double* value);
// Up to ten digits, at most `max`.
bool parse_count(const ScenarioWord& word, uint64_t max, uint64_t* value);
// "0x" and one to eight hexadecimal digits, at most `max`.
bool parse_hex(const ScenarioWord& word, uint64_t max, uint64_t* value);

}  // namespace sim
