// The scenario reader's frame: lines, words, quoted texts and the pool, and the
// dispatch of each line to its statement's parser.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "sim/room/scenario.h"
#include "sim/room/scenario_parser.h"
#include "sim/room/scenario_statements.h"

namespace sim {

namespace {

bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

bool ScenarioParser::fail(const char* format, ...)
{
    _e->line = _line_number;
    va_list args;
    va_start(args, format);
    std::vsnprintf(_e->reason, sizeof _e->reason, format, args);
    va_end(args);
    return false;
}

bool ScenarioParser::fail_word(const char* what, const ScenarioWord& word)
{
    const int shown = word.length > scenario_shown_word ? scenario_shown_word : static_cast<int>(word.length);
    return fail("%s \"%.*s\"", what, shown, word.text);
}

bool ScenarioParser::parse(const char* text, size_t length)
{
    const char* end = text + length;
    const char* begin = text;
    while (begin < end) {
        const char* newline = static_cast<const char*>(std::memchr(begin, '\n', end - begin));
        const char* stop = newline != nullptr ? newline : end;
        ++_line_number;
        if (static_cast<size_t>(stop - begin) > max_scenario_line) return fail("line too long");
        if (std::memchr(begin, '\0', stop - begin) != nullptr) return fail("NUL byte in line");
        ScenarioLine line{};
        if (!split(begin, stop, &line)) return false;
        if (line.count > 0 && !statement(line)) return false;
        begin = stop + 1;
    }
    return true;
}

// Words are separated by blanks; a text in double quotes is one word, in which
// a backslash escapes the next character; '#' elsewhere starts a comment.
bool ScenarioParser::split(const char* begin, const char* end, ScenarioLine* line)
{
    const char* p = begin;
    for (;;) {
        while (p < end && is_space(*p)) ++p;
        if (p == end || *p == '#') return true;
        if (line->count == max_scenario_words) return fail("too many words");
        const char* start = p;
        bool quoted = *p == '"';
        if (quoted) {
            for (++p; p < end && *p != '"'; ++p)
                if (*p == '\\' && p + 1 < end) ++p;
            if (p == end) return fail("unterminated text");
            ++p;
            if (p < end && !is_space(*p) && *p != '#') return fail("text goes on after its closing quote");
        } else {
            while (p < end && !is_space(*p) && *p != '#') ++p;
        }
        line->words[line->count++] = {start, static_cast<size_t>(p - start), quoted};
    }
}

bool ScenarioParser::arity(const ScenarioLine& line, int wanted)
{
    if (line.count < wanted) return fail("missing argument");
    if (line.count > wanted) return fail_word("unexpected", line.words[wanted]);
    return true;
}

bool ScenarioParser::add_to_pool(const char* data, size_t length, uint32_t* offset)
{
    if (length > scenario_pool_size - _s->pool_used) return fail("scenario too large");
    std::memcpy(_s->pool + _s->pool_used, data, length);
    *offset = static_cast<uint32_t>(_s->pool_used);
    _s->pool_used += length;
    return true;
}

// Straight into the pool: a text may be far larger than any buffer on the stack.
bool ScenarioParser::unescape(const ScenarioWord& word, uint32_t* offset, uint32_t* length)
{
    char* text = _s->pool + _s->pool_used;
    const size_t room = scenario_pool_size - _s->pool_used;
    size_t n = 0;
    for (size_t i = 1; i + 1 < word.length; ++i) {
        char c = word.text[i];
        if (c == '\\') {
            char e = word.text[++i];
            switch (e) {
            case 'n': c = '\n'; break;
            case 'r': c = '\r'; break;
            case 't': c = '\t'; break;
            case '\\': c = '\\'; break;
            case '"': c = '"'; break;
            default: return fail("bad escape \"\\%c\"", e);
            }
        }
        if (n == max_settings_text) return fail("text too long");
        if (n == room) return fail("scenario too large");
        text[n++] = c;
    }
    *offset = static_cast<uint32_t>(_s->pool_used);
    *length = static_cast<uint32_t>(n);
    _s->pool_used += n;
    return true;
}

// A path: a quoted text, or the word as it stands.
bool ScenarioParser::keep_word(const ScenarioWord& word, uint32_t* offset, uint32_t* length)
{
    if (word.quoted) return unescape(word, offset, length);
    *length = static_cast<uint32_t>(word.length);
    return add_to_pool(word.text, word.length, offset);
}

bool ScenarioParser::statement(const ScenarioLine& line)
{
    const ScenarioWord& first = line.words[0];
    if (is_word(first, "at")) return timed_statement(line);
    const ScenarioStatement* found = find_statement(line, StatementPlace::board);
    if (found != nullptr && !may_stand(*found, StatementPlace::board))
        return fail_word("no time given for statement", first);
    if (found == nullptr) return fail_word("unknown statement", first);
    if (_timed_seen) return fail("board statement after a timed one");
    return (this->*found->parse)(line, nullptr);
}

bool ScenarioParser::timed_statement(const ScenarioLine& line)
{
    if (line.count < 2) return fail("missing argument");
    TimedStatement statement{};
    if (!parse_time(line.words[1], &statement.at_ns)) return fail_word("bad time", line.words[1]);
    if (statement.at_ns < _last_at) return fail("time out of order");
    if (line.count < 3) return fail("missing argument");
    const ScenarioLine words = words_from(line, 2);
    const ScenarioStatement* found = find_statement(words, StatementPlace::timed);
    if (found != nullptr && !may_stand(*found, StatementPlace::timed))
        return fail_word("a board statement takes no time:", words.words[0]);
    if (found == nullptr) return fail_word("unknown statement", words.words[0]);
    if (_s->timed_count == max_timed_statements) return fail("too many timed statements");
    statement.action = found->action;
    if (!(this->*found->parse)(words, &statement) || !keep_line(words, &statement)) return false;
    _s->timed[_s->timed_count++] = statement;
    _timed_seen = true;
    _last_at = statement.at_ns;
    return true;
}

// The words after T, one space between them, as the statement's `scenario` line.
bool ScenarioParser::keep_line(const ScenarioLine& words, TimedStatement* statement)
{
    size_t n = 0;
    for (int i = 0; i < words.count; ++i) n += (i > 0 ? 1 : 0) + words.words[i].length;
    if (n > scenario_pool_size - _s->pool_used) return fail("scenario too large");
    char* text = _s->pool + _s->pool_used;
    n = 0;
    for (int i = 0; i < words.count; ++i) {
        if (i > 0) text[n++] = ' ';
        std::memcpy(text + n, words.words[i].text, words.words[i].length);
        n += words.words[i].length;
    }
    statement->line = static_cast<uint32_t>(_s->pool_used);
    statement->line_length = static_cast<uint32_t>(n);
    _s->pool_used += n;
    return true;
}

bool parse_scenario(const char* text, size_t length, Scenario* scenario, ScenarioError* error)
{
    scenario->board = nullptr;
    scenario->gpiochip_given = false;
    scenario->gpiochip_present = true;
    scenario->gpiochip_lines = 0;
    scenario->kernel = default_kernel_setup();
    scenario->mem_denied = false;
    scenario->mem_map_fail = 0;
    scenario->mem_locked_down = false;
    scenario->mem_map_denied = 0;
    std::memset(scenario->pin_function, -1, sizeof scenario->pin_function);
    scenario->pwm_clock_given = false;
    scenario->sensor_address = bh1750_default_address;
    scenario->extra_i2c_count = 0;
    scenario->lamp_lux = 0;
    scenario->clock_given = false;
    scenario->clock = ClockMode::fast;
    scenario->uptime_ns = default_uptime_ns;
    scenario->script = ScriptTime{true, 0};
    scenario->timed_count = 0;
    scenario->pool_used = 0;
    error->line = 0;
    error->reason[0] = '\0';
    ScenarioParser parser(scenario, error);
    return parser.parse(text, length);
}

}  // namespace sim
