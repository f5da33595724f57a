// The scenario language's statements: one table, scenario_statements.cpp, says
// for each statement the words that begin it, where it may stand, the parser
// that reads it and, for a timed one, what it does. The parser finds a line's
// statement in it, and the fuzzers' dictionary is made from it
// (tests/fuzz/scenario_dictionary.cpp), so that neither keeps a list of its own.
//
// Adding a statement:
//   1. a row in scenario_statements.cpp: its words, its place, its parser, its
//      action (`Action::none` for a board statement) and the fixed words among
//      its arguments (they go to the fuzzers' dictionary);
//   2. its parser, a public member of ScenarioParser (scenario_parser.h), in
//      scenario_board_statements.cpp or scenario_timed_statements.cpp; it fills
//      the Scenario's fields (board) or the TimedStatement it is given (timed);
//   3. what it does: a board statement's fields are used by start_scenario
//      (scenario_start.cpp); a timed statement with an effect of its own adds
//      an `Action` (scenario.h), whose case the compiler then asks for in
//      schedule.cpp's switch;
//   4. the same statement, written again on its own, in the fuzzers' reference
//      reader (tests/fuzz/scenario_reference.cpp), so that the differential
//      fuzzing compares two readings of the language, and a case in
//      tests/sim/scenario_test.cpp for its error lines;
//   5. the statement in the simulated board's documentation and, for a user's
//      statement, in the README.
#pragma once

#include <cstddef>

#include "sim/room/scenario.h"
#include "sim/room/scenario_words.h"

namespace sim {

class ScenarioParser;

enum class StatementPlace {
    board,  // before the first timed statement, without a time: "lamp 200"
    timed,  // after "at T": "at 2 motion on"
    both,   // either: "script takes 0.5", "at 60 script takes real"
};

// Reads a statement's words, from its first word on. A timed statement fills
// `timed` (its time and action already set); a board statement gets nullptr
// and fills the scenario. False once it has set the error.
using StatementParser = bool (ScenarioParser::*)(const ScenarioLine& words, TimedStatement* timed);

struct ScenarioStatement {
    const char* words;  // the words that begin it, one space between: "lux", "sensor address"
    StatementPlace place;
    StatementParser parse;
    Action action;          // what a timed one does; Action::none for a board statement
    const char* arguments;  // the fixed words among its arguments, one space between
};

extern const ScenarioStatement scenario_statements[];
extern const size_t scenario_statement_count;

// The statement that begins `words`, looked for where it stands: among the
// statements whose words begin the line, one that may stand there (the longer
// if two may: "sensor address" on the board, "sensor" after a time), else one
// that may not (the caller refuses it so), else nullptr.
const ScenarioStatement* find_statement(const ScenarioLine& words, StatementPlace here);

bool may_stand(const ScenarioStatement& statement, StatementPlace here);

// The statement's word for a timed action, as the scenario writes it.
const char* action_word(Action action);

}  // namespace sim
