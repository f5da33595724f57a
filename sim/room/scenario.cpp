#include "sim/room/scenario.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace sim {

namespace {

constexpr int max_words = 8;  // no statement has more than five
constexpr int64_t ns_per_s = 1000000000;
constexpr int max_second_digits = 9;                   // times up to 31 years: far from overflowing ns
constexpr int max_fraction_digits = 9;                 // nanoseconds
constexpr int max_decimal_digits = 15;                 // exact in a double, so a value is rounded once
constexpr int64_t uptime_limit_ns = INT64_C(1) << 62;  // leaves the clock room to run for ages
constexpr int shown_word = 40;                         // how much of a bad word an error shows

struct Word {
    const char* text;
    size_t length;
    bool quoted;
};

struct Line {
    Word words[max_words];
    int count;
};

bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}
bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

bool is(const Word& word, const char* text)
{
    return !word.quoted && word.length == std::strlen(text) && std::memcmp(word.text, text, word.length) == 0;
}

bool is_board_keyword(const Word& word)
{
    return is(word, "board") || is(word, "gpiochip") || is(word, "mem") || is(word, "i2c") || is(word, "lamp") ||
           is(word, "clock") || is(word, "uptime") || is(word, "script") || is(word, "pin") || is(word, "pwmchip") ||
           is(word, "line") || is(word, "gpio") || is(word, "pwm");
}

// "sensor address 0xNN" has no time; "at T sensor off" does.
bool is_sensor_address(const Line& line)
{
    return line.count >= 2 && is(line.words[0], "sensor") && is(line.words[1], "address");
}

// Board statements that may also be timed.
bool is_timed_board_keyword(const Word& word)
{
    return is(word, "script");
}

bool is_timed_keyword(const Word& word)
{
    return is(word, "lux") || is(word, "motion") || is(word, "near") || is(word, "sensor") || is(word, "rx") ||
           is(word, "settings") || is(word, "settings-touch") || is(word, "settings-remove") ||
           is(word, "settings-rename") || is(word, "settings-fifo") || is(word, "settings-dir") ||
           is(word, "settings-link") || is(word, "end");
}

// Digits, then optionally a point and more digits; counts both.
bool split_decimal(const Word& word, size_t* whole, size_t* fraction)
{
    if (word.quoted) return false;
    size_t i = 0;
    while (i < word.length && is_digit(word.text[i])) ++i;
    *whole = i;
    *fraction = 0;
    if (i == 0) return false;
    if (i == word.length) return true;
    if (word.text[i] != '.') return false;
    size_t start = ++i;
    while (i < word.length && is_digit(word.text[i])) ++i;
    *fraction = i - start;
    return i == word.length && *fraction > 0;
}

bool parse_time(const Word& word, int64_t* ns)
{
    size_t whole = 0;
    size_t fraction = 0;
    if (!split_decimal(word, &whole, &fraction)) return false;
    if (whole > max_second_digits || fraction > max_fraction_digits) return false;
    int64_t seconds = 0;
    for (size_t i = 0; i < whole; ++i) seconds = seconds * 10 + (word.text[i] - '0');
    int64_t part = 0;
    for (size_t i = 0; i < max_fraction_digits; ++i)
        part = part * 10 + (i < fraction ? word.text[whole + 1 + i] - '0' : 0);
    *ns = seconds * ns_per_s + part;
    return true;
}

// Seconds below a limit in ns, with up to nine decimals.
bool parse_seconds_below(const Word& word, int64_t limit_ns, int64_t* ns)
{
    size_t whole = 0;
    size_t fraction = 0;
    if (!split_decimal(word, &whole, &fraction) || fraction > max_fraction_digits) return false;
    int64_t seconds = 0;
    for (size_t i = 0; i < whole; ++i) {
        seconds = seconds * 10 + (word.text[i] - '0');
        if (seconds > limit_ns / ns_per_s) return false;
    }
    int64_t part = 0;
    for (size_t i = 0; i < max_fraction_digits; ++i)
        part = part * 10 + (i < fraction ? word.text[whole + 1 + i] - '0' : 0);
    if (part >= limit_ns - seconds * ns_per_s) return false;
    *ns = seconds * ns_per_s + part;
    return true;
}

bool parse_decimal(const Word& word, double* value)
{
    size_t whole = 0;
    size_t fraction = 0;
    if (!split_decimal(word, &whole, &fraction)) return false;
    if (whole + fraction > max_decimal_digits) return false;
    int64_t mantissa = 0;
    for (size_t i = 0; i < word.length; ++i)
        if (word.text[i] != '.') mantissa = mantissa * 10 + (word.text[i] - '0');
    double scale = 1;
    for (size_t i = 0; i < fraction; ++i) scale *= 10;
    *value = static_cast<double>(mantissa) / scale;
    return true;
}

bool parse_count(const Word& word, uint64_t max, uint64_t* value)
{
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

// "0x" and one to eight hexadecimal digits.
bool parse_hex(const Word& word, uint64_t max, uint64_t* value)
{
    constexpr size_t max_digits = 8;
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

class Parser {
public:
    Parser(Scenario* scenario, ScenarioError* error) : _s(scenario), _e(error) {}
    bool parse(const char* text, size_t length);

private:
    bool fail(const char* format, ...) __attribute__((format(printf, 2, 3)));
    bool fail_word(const char* what, const Word& word);
    bool split(const char* begin, const char* end, Line* line);
    bool arity(const Line& line, int wanted);
    bool add_to_pool(const char* data, size_t length, uint32_t* offset);
    bool unescape(const Word& word, uint32_t* offset, uint32_t* length);
    bool on_off(const Word& word, bool* on);

    bool statement(const Line& line);
    bool board_statement(const Line& line);
    bool gpiochip_statement(const Line& line);
    bool decoy_statement(const Line& line);
    bool pwmchip_statement(const Line& line);
    bool held_line_statement(const Line& line);
    bool pwm_statement(const Line& line);
    bool label_word(const Word& word, char* label);
    bool mem_statement(const Line& line);
    bool i2c_statement(const Line& line);
    bool clock_statement(const Line& line);
    bool uptime_statement(const Line& line);
    bool script_time(const Line& line, int first, ScriptTime* time);
    bool pwm_clock_statement(const Line& line);
    bool pin_statement(const Line& line);
    bool sensor_statement(const Line& line);
    bool timed_statement(const Line& line);
    bool timed_action(const Line& line, TimedStatement* statement);
    bool keep_line(const Line& line, TimedStatement* statement);
    bool keep_word(const Word& word, uint32_t* offset, uint32_t* length);

    Scenario* _s;
    ScenarioError* _e;
    int _line_number = 0;
    bool _timed_seen = false;
    int64_t _last_at = 0;
};

bool Parser::fail(const char* format, ...)
{
    _e->line = _line_number;
    va_list args;
    va_start(args, format);
    std::vsnprintf(_e->reason, sizeof _e->reason, format, args);
    va_end(args);
    return false;
}

bool Parser::fail_word(const char* what, const Word& word)
{
    const int shown = word.length > shown_word ? shown_word : static_cast<int>(word.length);
    return fail("%s \"%.*s\"", what, shown, word.text);
}

bool Parser::parse(const char* text, size_t length)
{
    const char* end = text + length;
    const char* begin = text;
    while (begin < end) {
        const char* newline = static_cast<const char*>(std::memchr(begin, '\n', end - begin));
        const char* stop = newline != nullptr ? newline : end;
        ++_line_number;
        if (static_cast<size_t>(stop - begin) > max_scenario_line) return fail("line too long");
        if (std::memchr(begin, '\0', stop - begin) != nullptr) return fail("NUL byte in line");
        Line line{};
        if (!split(begin, stop, &line)) return false;
        if (line.count > 0 && !statement(line)) return false;
        begin = stop + 1;
    }
    return true;
}

// Words are separated by blanks; a text in double quotes is one word, in which
// a backslash escapes the next character; '#' elsewhere starts a comment.
bool Parser::split(const char* begin, const char* end, Line* line)
{
    const char* p = begin;
    for (;;) {
        while (p < end && is_space(*p)) ++p;
        if (p == end || *p == '#') return true;
        if (line->count == max_words) return fail("too many words");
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

bool Parser::arity(const Line& line, int wanted)
{
    if (line.count < wanted) return fail("missing argument");
    if (line.count > wanted) return fail_word("unexpected", line.words[wanted]);
    return true;
}

bool Parser::add_to_pool(const char* data, size_t length, uint32_t* offset)
{
    if (length > scenario_pool_size - _s->pool_used) return fail("scenario too large");
    std::memcpy(_s->pool + _s->pool_used, data, length);
    *offset = static_cast<uint32_t>(_s->pool_used);
    _s->pool_used += length;
    return true;
}

// Straight into the pool: a text may be far larger than any buffer on the stack.
bool Parser::unescape(const Word& word, uint32_t* offset, uint32_t* length)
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
bool Parser::keep_word(const Word& word, uint32_t* offset, uint32_t* length)
{
    if (word.quoted) return unescape(word, offset, length);
    *length = static_cast<uint32_t>(word.length);
    return add_to_pool(word.text, word.length, offset);
}

bool Parser::on_off(const Word& word, bool* on)
{
    if (is(word, "on")) {
        *on = true;
        return true;
    }
    if (is(word, "off")) {
        *on = false;
        return true;
    }
    return fail_word("bad argument", word);
}

bool Parser::statement(const Line& line)
{
    const Word& first = line.words[0];
    if (is(first, "at")) return timed_statement(line);
    const bool sensor_address = is_sensor_address(line);
    if (is_timed_keyword(first) && !sensor_address) return fail_word("no time given for statement", first);
    if (!is_board_keyword(first) && !sensor_address) return fail_word("unknown statement", first);
    if (_timed_seen) return fail("board statement after a timed one");
    if (sensor_address) return sensor_statement(line);
    return board_statement(line);
}

bool Parser::board_statement(const Line& line)
{
    const Word& first = line.words[0];
    if (is(first, "gpiochip")) return gpiochip_statement(line);
    if (is(first, "mem")) return mem_statement(line);
    if (is(first, "i2c")) return i2c_statement(line);
    if (is(first, "clock")) return clock_statement(line);
    if (is(first, "uptime")) return uptime_statement(line);
    if (is(first, "script")) return script_time(line, 0, &_s->script);
    if (is(first, "pin")) return pin_statement(line);
    if (is(first, "pwmchip")) return pwmchip_statement(line);
    if (is(first, "line")) return held_line_statement(line);
    if (is(first, "pwm")) return pwm_statement(line);
    if (is(first, "gpio")) {
        if (!arity(line, 2)) return false;
        if (!is(line.words[1], "keep")) return fail_word("bad argument", line.words[1]);
        _s->kernel.keep_outputs = true;
        return true;
    }
    if (!arity(line, 2)) return false;
    const Word& arg = line.words[1];
    if (is(first, "lamp")) {
        if (!parse_decimal(arg, &_s->lamp_lux)) return fail_word("bad number", arg);
        return true;
    }
    char name[shown_word + 1] = {};
    if (!arg.quoted && arg.length <= shown_word) std::memcpy(name, arg.text, arg.length);
    const BoardInfo* board = find_board(name);
    if (board == nullptr) return fail_word("unknown board", arg);
    _s->board = board;
    return true;
}

// The kernel's label and consumer fields are one size; text is one of them.
static_assert(gpiochip_label_size == kernel_name_size, "a label fills a consumer field exactly");

bool Parser::label_word(const Word& label, char* text)
{
    if (label.quoted) return fail_word("bad argument", label);
    if (label.length >= gpiochip_label_size) return fail_word("label too long", label);
    std::memset(text, 0, gpiochip_label_size);
    std::memcpy(text, label.text, label.length);
    return true;
}

// gpiochip none | denied | decoy LABEL LINES N | LABEL LINES [N]
bool Parser::gpiochip_statement(const Line& line)
{
    constexpr uint64_t max_chip_number = 9999;
    if (line.count == 2 && is(line.words[1], "none")) {
        _s->gpiochip_given = true;
        _s->gpiochip_present = false;
        return true;
    }
    if (line.count == 2 && is(line.words[1], "denied")) {
        _s->kernel.chip_denied = true;
        return true;
    }
    if (line.count >= 2 && is(line.words[1], "decoy")) return decoy_statement(line);
    if (line.count == 4) {
        uint64_t number = 0;
        if (!parse_count(line.words[3], max_chip_number, &number)) return fail_word("bad number", line.words[3]);
        _s->kernel.chip_number = static_cast<uint32_t>(number);
    } else if (!arity(line, 3)) {
        return false;
    }
    const Word& label = line.words[1];
    if (label.quoted) return fail_word("bad argument", label);
    if (label.length >= gpiochip_label_size) return fail_word("label too long", label);
    uint64_t lines = 0;
    if (!parse_count(line.words[2], UINT32_MAX, &lines)) return fail_word("bad number", line.words[2]);
    _s->gpiochip_given = true;
    _s->gpiochip_present = true;
    std::memset(_s->gpiochip_label, 0, gpiochip_label_size);
    std::memcpy(_s->gpiochip_label, label.text, label.length);
    _s->gpiochip_lines = static_cast<uint32_t>(lines);
    return true;
}

// gpiochip decoy LABEL LINES N: the chip beside the pins' one.
bool Parser::decoy_statement(const Line& line)
{
    constexpr uint64_t max_chip_number = 9999;
    if (!arity(line, 5)) return false;
    KernelSetup& k = _s->kernel;
    if (!label_word(line.words[2], k.decoy_label)) return false;
    uint64_t lines = 0, number = 0;
    if (!parse_count(line.words[3], UINT32_MAX, &lines)) return fail_word("bad number", line.words[3]);
    if (!parse_count(line.words[4], max_chip_number, &number)) return fail_word("bad number", line.words[4]);
    k.decoy_given = true;
    k.decoy_present = true;
    k.decoy_lines = static_cast<uint32_t>(lines);
    k.decoy_number = static_cast<uint32_t>(number);
    return true;
}

// pwmchip N | pwmchip none
bool Parser::pwmchip_statement(const Line& line)
{
    constexpr uint64_t max_chip_number = 9999;
    if (!arity(line, 2)) return false;
    KernelSetup& k = _s->kernel;
    k.pwmchip_given = true;
    k.pwmchip_present = !is(line.words[1], "none");
    if (!k.pwmchip_present) return true;
    uint64_t number = 0;
    if (!parse_count(line.words[1], max_chip_number, &number)) return fail_word("bad number", line.words[1]);
    k.pwmchip_number = static_cast<uint32_t>(number);
    return true;
}

// line N held NAME: another program holds GPIO N.
bool Parser::held_line_statement(const Line& line)
{
    if (!arity(line, 4)) return false;
    KernelSetup& k = _s->kernel;
    uint64_t pin = 0;
    if (!parse_count(line.words[1], GpioModel::pins - 1, &pin)) return fail_word("bad pin", line.words[1]);
    if (!is(line.words[2], "held")) return fail_word("bad argument", line.words[2]);
    if (k.held_count == max_held_lines) return fail("too many held lines");
    HeldLine& held = k.held[k.held_count];
    if (!label_word(line.words[3], held.consumer)) return false;
    held.offset = static_cast<uint32_t>(pin);
    ++k.held_count;
    return true;
}

// pwm left-lit | pwm overlay-pin N
bool Parser::pwm_statement(const Line& line)
{
    if (line.count == 2 && is(line.words[1], "left-lit")) {
        _s->kernel.pwm_left_lit = true;
        return true;
    }
    if (line.count >= 2 && is(line.words[1], "overlay-pin")) {
        if (!arity(line, 3)) return false;
        uint64_t pin = 0;
        if (!parse_count(line.words[2], GpioModel::pins - 1, &pin)) return fail_word("bad pin", line.words[2]);
        _s->kernel.overlay_pin = static_cast<uint32_t>(pin);
        return true;
    }
    if (line.count < 2) return fail("missing argument");
    return fail_word("bad argument", line.words[1]);
}

bool Parser::mem_statement(const Line& line)
{
    if (line.count >= 2 && is(line.words[1], "denied")) {
        if (!arity(line, 2)) return false;
        _s->mem_denied = true;
        return true;
    }
    if (line.count >= 2 && is(line.words[1], "map-fail")) {
        if (!arity(line, 3)) return false;
        uint64_t n = 0;
        if (!parse_count(line.words[2], INT32_MAX, &n) || n == 0) return fail_word("bad number", line.words[2]);
        _s->mem_map_fail = static_cast<int>(n);
        return true;
    }
    if (line.count >= 2 && is(line.words[1], "locked-down")) {
        if (!arity(line, 2)) return false;
        _s->mem_locked_down = true;
        return true;
    }
    if (line.count >= 2 && is(line.words[1], "map-denied")) {
        if (!arity(line, 3)) return false;
        uint64_t n = 0;
        if (!parse_count(line.words[2], INT32_MAX, &n) || n == 0) return fail_word("bad number", line.words[2]);
        _s->mem_map_denied = static_cast<int>(n);
        return true;
    }
    if (line.count < 2) return fail("missing argument");
    return fail_word("bad argument", line.words[1]);
}

bool Parser::i2c_statement(const Line& line)
{
    if (!arity(line, 2)) return false;
    const Word& path = line.words[1];
    if (path.quoted) return fail_word("bad argument", path);
    if (path.length >= static_cast<size_t>(max_path)) return fail_word("path too long", path);
    if (_s->extra_i2c_count == max_i2c_nodes - 1) return fail("too many i2c adapters");
    char* slot = _s->extra_i2c_paths[_s->extra_i2c_count++];
    std::memset(slot, 0, max_path);
    std::memcpy(slot, path.text, path.length);
    return true;
}

bool Parser::clock_statement(const Line& line)
{
    if (line.count >= 2 && is(line.words[1], "pwm")) return pwm_clock_statement(line);
    if (!arity(line, 2)) return false;
    const Word& mode = line.words[1];
    if (is(mode, "fast")) {
        _s->clock = ClockMode::fast;
    } else if (is(mode, "real")) {
        _s->clock = ClockMode::real;
    } else {
        return fail_word("bad argument", mode);
    }
    _s->clock_given = true;
    return true;
}

bool Parser::uptime_statement(const Line& line)
{
    if (!arity(line, 2)) return false;
    if (!parse_seconds_below(line.words[1], uptime_limit_ns, &_s->uptime_ns))
        return fail_word("bad number", line.words[1]);
    return true;
}

// "script takes D" or "script takes real", from the word `first` on.
bool Parser::script_time(const Line& line, int first, ScriptTime* time)
{
    if (line.count < first + 2) return fail("missing argument");
    if (!is(line.words[first + 1], "takes")) return fail_word("bad argument", line.words[first + 1]);
    if (!arity(line, first + 3)) return false;
    const Word& amount = line.words[first + 2];
    if (is(amount, "real")) {
        *time = ScriptTime{true, 0};
        return true;
    }
    int64_t ns = 0;
    if (!parse_time(amount, &ns)) return fail_word("bad number", amount);
    *time = ScriptTime{false, ns};
    return true;
}

// clock pwm SRC 0xDIV MASH: running at reset with that source, divisor and MASH.
bool Parser::pwm_clock_statement(const Line& line)
{
    constexpr uint64_t max_src = 15, max_div = 0xFFFFFF, max_mash = 3;
    if (!arity(line, 5)) return false;
    uint64_t src = 0, div = 0, mash = 0;
    if (!parse_count(line.words[2], max_src, &src)) return fail_word("bad number", line.words[2]);
    if (!parse_hex(line.words[3], max_div, &div)) return fail_word("bad number", line.words[3]);
    if (!parse_count(line.words[4], max_mash, &mash)) return fail_word("bad number", line.words[4]);
    _s->pwm_clock_given = true;
    _s->pwm_clock_src = static_cast<uint32_t>(src);
    _s->pwm_clock_div = static_cast<uint32_t>(div);
    _s->pwm_clock_mash = static_cast<uint32_t>(mash);
    return true;
}

// pin N func CODE: the function another user of the pin left.
bool Parser::pin_statement(const Line& line)
{
    constexpr uint64_t max_code = 7;
    if (!arity(line, 4)) return false;
    uint64_t pin = 0, code = 0;
    if (!parse_count(line.words[1], GpioModel::pins - 1, &pin)) return fail_word("bad pin", line.words[1]);
    if (!is(line.words[2], "func")) return fail_word("bad argument", line.words[2]);
    if (!parse_count(line.words[3], max_code, &code)) return fail_word("bad number", line.words[3]);
    _s->pin_function[pin] = static_cast<int8_t>(code);
    return true;
}

// sensor address 0xNN: the 7-bit address at which the BH1750 answers.
bool Parser::sensor_statement(const Line& line)
{
    constexpr uint64_t max_address = 0x7F;
    if (!arity(line, 3)) return false;
    uint64_t address = 0;
    if (!parse_hex(line.words[2], max_address, &address)) return fail_word("bad address", line.words[2]);
    _s->sensor_address = static_cast<uint8_t>(address);
    return true;
}

bool Parser::timed_statement(const Line& line)
{
    if (line.count < 2) return fail("missing argument");
    TimedStatement statement{};
    if (!parse_time(line.words[1], &statement.at_ns)) return fail_word("bad time", line.words[1]);
    if (statement.at_ns < _last_at) return fail("time out of order");
    if (line.count < 3) return fail("missing argument");
    const Word& action = line.words[2];
    if (is_board_keyword(action) && !is_timed_board_keyword(action))
        return fail_word("a board statement takes no time:", action);
    if (!is_timed_keyword(action) && !is_timed_board_keyword(action)) return fail_word("unknown statement", action);
    if (_s->timed_count == max_timed_statements) return fail("too many timed statements");
    if (!timed_action(line, &statement) || !keep_line(line, &statement)) return false;
    _s->timed[_s->timed_count++] = statement;
    _timed_seen = true;
    _last_at = statement.at_ns;
    return true;
}

bool Parser::timed_action(const Line& line, TimedStatement* statement)
{
    const Word& action = line.words[2];
    constexpr int bare = 3;  // "at T WORD"
    if (is(action, "script")) {
        statement->action = Action::script_takes;
        return script_time(line, 2, &statement->script);
    }
    if (is(action, "settings-touch") || is(action, "settings-remove") || is(action, "settings-fifo") ||
        is(action, "settings-dir") || is(action, "end")) {
        statement->action = is(action, "end")               ? Action::end
                            : is(action, "settings-touch")  ? Action::settings_touch
                            : is(action, "settings-remove") ? Action::settings_remove
                            : is(action, "settings-fifo")   ? Action::settings_fifo
                                                            : Action::settings_dir;
        return arity(line, bare);
    }
    if (!arity(line, bare + 1)) return false;
    const Word& arg = line.words[bare];
    if (is(action, "lux")) {
        statement->action = Action::lux;
        return parse_decimal(arg, &statement->lux) || fail_word("bad number", arg);
    }
    if (is(action, "settings") || is(action, "settings-rename")) {
        statement->action = is(action, "settings") ? Action::settings : Action::settings_rename;
        if (!arg.quoted) return fail_word("bad argument", arg);
        return unescape(arg, &statement->text, &statement->text_length);
    }
    if (is(action, "settings-link")) {
        statement->action = Action::settings_link;
        if (arg.length == 0 || (arg.quoted && arg.length == 2)) return fail_word("bad argument", arg);
        return keep_word(arg, &statement->text, &statement->text_length);
    }
    if (is(action, "rx")) {
        statement->action = Action::rx;
        if (is(arg, "low"))
            statement->rx = RxMode::stuck_low;
        else if (is(arg, "high"))
            statement->rx = RxMode::stuck_high;
        else if (is(arg, "ok"))
            statement->rx = RxMode::ok;
        else
            return fail_word("bad argument", arg);
        return true;
    }
    statement->action = is(action, "motion") ? Action::motion : is(action, "near") ? Action::near : Action::sensor;
    return on_off(arg, &statement->on);
}

// The words after T, one space between them, as the statement's `scenario` line.
bool Parser::keep_line(const Line& line, TimedStatement* statement)
{
    size_t n = 0;
    for (int i = 2; i < line.count; ++i) n += (i > 2 ? 1 : 0) + line.words[i].length;
    if (n > scenario_pool_size - _s->pool_used) return fail("scenario too large");
    char* text = _s->pool + _s->pool_used;
    n = 0;
    for (int i = 2; i < line.count; ++i) {
        if (i > 2) text[n++] = ' ';
        std::memcpy(text + n, line.words[i].text, line.words[i].length);
        n += line.words[i].length;
    }
    statement->line = static_cast<uint32_t>(_s->pool_used);
    statement->line_length = static_cast<uint32_t>(n);
    _s->pool_used += n;
    return true;
}

}  // namespace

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
    Parser parser(scenario, error);
    return parser.parse(text, length);
}

}  // namespace sim
