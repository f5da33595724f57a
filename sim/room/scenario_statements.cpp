// The table of the scenario's statements: how to add one is at the top of
// scenario_statements.h.
#include "sim/room/scenario_statements.h"

#include <cstring>

#include "sim/room/scenario_parser.h"

namespace sim {

namespace {

using P = ScenarioParser;
// Short names for the table's place column.
constexpr StatementPlace board = StatementPlace::board;
constexpr StatementPlace timed = StatementPlace::timed;
constexpr StatementPlace both = StatementPlace::both;

}  // namespace

// clang-format off
const ScenarioStatement scenario_statements[] = {
    // words            place  parser                   timed action            fixed argument words
    {"board",           board, &P::board_name,          Action::none,            ""},
    {"gpiochip",        board, &P::gpiochip,            Action::none,            "none denied decoy"},
    {"mem",             board, &P::mem,                 Action::none,            "denied map-fail locked-down map-denied"},
    {"i2c",             board, &P::i2c,                 Action::none,            ""},
    {"lamp",            board, &P::lamp,                Action::none,            ""},
    {"clock",           board, &P::clock,               Action::none,            "fast real pwm 0x"},
    {"uptime",          board, &P::uptime,              Action::none,            ""},
    {"pin",             board, &P::pin,                 Action::none,            "func"},
    {"sensor address",  board, &P::sensor_address,      Action::none,            "0x"},
    {"pwmchip",         board, &P::pwmchip,             Action::none,            "none"},
    {"line",            board, &P::held_line,           Action::none,            "held"},
    {"gpio",            board, &P::gpio,                Action::none,            "keep"},
    {"pwm",             board, &P::pwm,                 Action::none,            "left-lit overlay-pin export-denied"},
    {"script",          both,  &P::script_takes,        Action::script_takes,    "takes real"},
    {"lux",             timed, &P::lux,                 Action::lux,             ""},
    {"motion",          timed, &P::on_or_off,           Action::motion,          "on off"},
    {"near",            timed, &P::on_or_off,           Action::near,            "on off"},
    {"sensor",          timed, &P::on_or_off,           Action::sensor,          "on off"},
    {"rx",              timed, &P::rx,                  Action::rx,              "low high ok"},
    {"settings",        timed, &P::settings_text,       Action::settings,        ""},
    {"settings-touch",  timed, &P::no_argument,         Action::settings_touch,  ""},
    {"settings-remove", timed, &P::no_argument,         Action::settings_remove, ""},
    {"settings-rename", timed, &P::settings_text,       Action::settings_rename, ""},
    {"settings-fifo",   timed, &P::no_argument,         Action::settings_fifo,   ""},
    {"settings-dir",    timed, &P::no_argument,         Action::settings_dir,    ""},
    {"settings-link",   timed, &P::settings_link,       Action::settings_link,   "/dev/zero"},
    {"command",         timed, &P::command,             Action::command,         "on off auto status"},
    {"end",             timed, &P::no_argument,         Action::end,             ""},
};
// clang-format on
const size_t scenario_statement_count = sizeof scenario_statements / sizeof scenario_statements[0];

namespace {

// How many of the statement's words begin the line; 0 unless all do.
int words_matched(const char* words, const ScenarioLine& line)
{
    // The count of matched words is also the index of the line's word to compare next. "sensor
    // address" gives 2 for the line "sensor address 0x23", but 0 for "sensor on", since a partly
    // matched statement does not count.
    int matched = 0;
    for (const char* word = words; *word != '\0'; ++matched) {
        const char* space = std::strchr(word, ' ');
        const size_t length = space != nullptr ? static_cast<size_t>(space - word) : std::strlen(word);
        const ScenarioWord& given = line.words[matched];
        // The count is tested first, so a line that ends early is refused before its missing word
        // is read. Lengths are compared before the bytes, which keeps "settings" from matching
        // "settings-touch" and memcmp inside both words.
        if (matched == line.count || given.quoted || given.length != length ||
            std::memcmp(given.text, word, length) != 0)
            return 0;
        // Steps over the word and the space after it, or onto the terminator after the last word,
        // which ends the loop. Two spaces in a table row would produce an empty word that matches
        // nothing sensible.
        word += space != nullptr ? length + 1 : length;
    }
    return matched;
}

}  // namespace

// `here` is where the line stands, board or timed; a statement marked both fits either.
bool may_stand(const ScenarioStatement& statement, StatementPlace here)
{
    return statement.place == here || statement.place == StatementPlace::both;
}

// Goes through the whole table and keeps the best row so far, judged by place first and by matched
// words second. For "sensor address 0x23" on the board, the two-word row is found first and the
// later "sensor" row, which is timed, does not replace it. After a time the same line ends at
// "sensor", whose parser then refuses the extra word.
const ScenarioStatement* find_statement(const ScenarioLine& words, StatementPlace here)
{
    const ScenarioStatement* found = nullptr;
    int found_words = 0;
    for (const ScenarioStatement& statement : scenario_statements) {
        const int matched = words_matched(statement.words, words);
        if (matched == 0) continue;
        // A row that may stand here replaces one that may not, even if it matches fewer words.
        const bool better_place = found != nullptr && may_stand(statement, here) && !may_stand(*found, here);
        // True when both rows may stand here or neither may; only then does the number of words
        // decide. An equal number keeps the earlier row.
        const bool same_place = found != nullptr && may_stand(statement, here) == may_stand(*found, here);
        if (found == nullptr || better_place || (same_place && matched > found_words)) {
            found = &statement;
            found_words = matched;
        }
    }
    return found;
}

// Reverse lookup, from an action to the first row that can be timed. Board rows are skipped
// because they share Action::none, so that action yields nullptr. A row marked both, such as
// "script", is found. Two timed rows with one action would make the later one's words unreachable
// here.
const char* action_word(Action action)
{
    for (const ScenarioStatement& statement : scenario_statements)
        if (statement.action == action && statement.place != StatementPlace::board) return statement.words;
    return nullptr;
}

}  // namespace sim
