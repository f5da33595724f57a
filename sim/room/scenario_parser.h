// The scenario reader: splits lines into words, finds each line's statement in
// the table of statements and lets the statement's parser read it into the
// scenario's fixed storage. The first error ends the reading with its line and
// reason.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sim/room/scenario.h"
#include "sim/room/scenario_words.h"

namespace sim {

constexpr int scenario_shown_word = 40;  // how much of a bad word an error shows

class ScenarioParser {
public:
    ScenarioParser(Scenario* scenario, ScenarioError* error) : _s(scenario), _e(error) {}
    bool parse(const char* text, size_t length);

    // The statements' parsers, named by the table of statements: each is given
    // the words from the statement's first word on (see StatementParser).
    bool board_name(const ScenarioLine& words, TimedStatement*);
    bool gpiochip(const ScenarioLine& words, TimedStatement*);
    bool mem(const ScenarioLine& words, TimedStatement*);
    bool i2c(const ScenarioLine& words, TimedStatement*);
    bool lamp(const ScenarioLine& words, TimedStatement*);
    bool clock(const ScenarioLine& words, TimedStatement*);
    bool uptime(const ScenarioLine& words, TimedStatement*);
    bool pin(const ScenarioLine& words, TimedStatement*);
    bool sensor_address(const ScenarioLine& words, TimedStatement*);
    bool pwmchip(const ScenarioLine& words, TimedStatement*);
    bool held_line(const ScenarioLine& words, TimedStatement*);
    bool gpio(const ScenarioLine& words, TimedStatement*);
    bool pwm(const ScenarioLine& words, TimedStatement*);
    bool script_takes(const ScenarioLine& words, TimedStatement* timed);
    bool lux(const ScenarioLine& words, TimedStatement* timed);
    bool on_or_off(const ScenarioLine& words, TimedStatement* timed);
    bool rx(const ScenarioLine& words, TimedStatement* timed);
    bool settings_text(const ScenarioLine& words, TimedStatement* timed);
    bool settings_link(const ScenarioLine& words, TimedStatement* timed);
    bool command(const ScenarioLine& words, TimedStatement* timed);
    bool no_argument(const ScenarioLine& words, TimedStatement* timed);

private:
    bool fail(const char* format, ...) __attribute__((format(printf, 2, 3)));
    bool fail_word(const char* what, const ScenarioWord& word);
    bool split(const char* begin, const char* end, ScenarioLine* line);
    bool arity(const ScenarioLine& line, int wanted);
    bool add_to_pool(const char* data, size_t length, uint32_t* offset);
    bool unescape(const ScenarioWord& word, uint32_t* offset, uint32_t* length);
    bool keep_word(const ScenarioWord& word, uint32_t* offset, uint32_t* length);
    bool keep_line(const ScenarioLine& words, TimedStatement* statement);

    bool statement(const ScenarioLine& line);
    bool timed_statement(const ScenarioLine& line);
    bool label_word(const ScenarioWord& word, char* label);
    bool decoy(const ScenarioLine& words);
    bool pwm_clock(const ScenarioLine& words);
    bool script_time(const ScenarioLine& words, ScriptTime* time);

    Scenario* _s;
    ScenarioError* _e;
    int _line_number = 0;
    bool _timed_seen = false;
    int64_t _last_at = 0;
};

}  // namespace sim
