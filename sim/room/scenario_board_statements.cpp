// The board statements' parsers: what the board is and what the kernel, the
// bus and other users of the hardware left before the controller starts.
#include <cstring>

#include "sim/room/board.h"
#include "sim/room/scenario_parser.h"

namespace sim {

namespace {

// 2^62 ns is about 4.6e18, half of what int64_t holds, so a clock that starts just below the limit
// can advance by as much again before it overflows.
constexpr int64_t uptime_limit_ns = INT64_C(1) << 62;  // leaves the clock room to run for ages

}  // namespace

// gpio keep: released lines keep their direction and level.
bool ScenarioParser::gpio(const ScenarioLine& line, TimedStatement*)
{
    // The count includes the statement's own word, so one argument makes two. A parser that
    // returns false has already set the error, which is why nothing more is reported here.
    if (!arity(line, 2)) return false;
    if (!is_word(line.words[1], "keep")) return fail_word("bad argument", line.words[1]);
    _s->kernel.keep_outputs = true;
    return true;
}

// lamp LUX: the light the lamp adds at the sensor while the light is on.
bool ScenarioParser::lamp(const ScenarioLine& line, TimedStatement*)
{
    if (!arity(line, 2)) return false;
    // The number has no sign, so the lamp cannot take light away, and the field is written only
    // when the whole word is a valid decimal.
    if (!parse_decimal(line.words[1], &_s->lamp_lux)) return fail_word("bad number", line.words[1]);
    return true;
}

// board NAME
bool ScenarioParser::board_name(const ScenarioLine& line, TimedStatement*)
{
    if (!arity(line, 2)) return false;
    const ScenarioWord& arg = line.words[1];
    // find_board gets a plain string while a word carries its length, so the word is copied. The
    // buffer is zeroed and one byte longer than the longest word copied, which keeps the name
    // terminated. A quoted or longer word is not copied at all.
    char name[scenario_shown_word + 1] = {};
    if (!arg.quoted && arg.length <= scenario_shown_word) std::memcpy(name, arg.text, arg.length);
    const BoardInfo* board = find_board(name);
    if (board == nullptr) return fail_word("unknown board", arg);
    _s->board = board;
    return true;
}

// The kernel's label and consumer fields are one size; text is one of them.
static_assert(gpiochip_label_size == kernel_name_size, "a label fills a consumer field exactly");

// Copies an unquoted word into a field of gpiochip_label_size bytes. Both checks come before the
// first write, so a refused label leaves the field as it was. The whole field is cleared first, so
// a short label keeps no tail of a longer one that stood there.
bool ScenarioParser::label_word(const ScenarioWord& label, char* text)
{
    if (label.quoted) return fail_word("bad argument", label);
    // A label of exactly the field's size is refused too, because the last byte has to stay zero
    // to end the string.
    if (label.length >= gpiochip_label_size) return fail_word("label too long", label);
    std::memset(text, 0, gpiochip_label_size);
    std::memcpy(text, label.text, label.length);
    return true;
}

// gpiochip none | denied | decoy LABEL LINES N | LABEL LINES [N]
bool ScenarioParser::gpiochip(const ScenarioLine& line, TimedStatement*)
{
    constexpr uint64_t max_chip_number = 9999;
    if (line.count == 2 && is_word(line.words[1], "none")) {
        // The first flag records that the scenario spoke about the chip, the second what it said,
        // so a chip declared absent differs from one not mentioned.
        _s->gpiochip_given = true;
        _s->gpiochip_present = false;
        return true;
    }
    // Sets its own flag and leaves the chip's label, lines and presence alone, so it can be
    // combined with another gpiochip line.
    if (line.count == 2 && is_word(line.words[1], "denied")) {
        _s->kernel.chip_denied = true;
        return true;
    }
    // Has to come before the four-word form, which would take "decoy" for the chip's label. Any
    // count is passed on, so that decoy reports missing or extra words itself.
    if (line.count >= 2 && is_word(line.words[1], "decoy")) return decoy(line);
    // The fourth word is the chip's number. The three-word form leaves chip_number as it is.
    if (line.count == 4) {
        uint64_t number = 0;
        if (!parse_count(line.words[3], max_chip_number, &number)) return fail_word("bad number", line.words[3]);
        _s->kernel.chip_number = static_cast<uint32_t>(number);
    } else if (!arity(line, 3)) {
        return false;
    }
    const ScenarioWord& label = line.words[1];
    if (label.quoted) return fail_word("bad argument", label);
    if (label.length >= gpiochip_label_size) return fail_word("label too long", label);
    uint64_t lines = 0;
    // The upper limit makes the narrowing to uint32_t below lossless.
    if (!parse_count(line.words[2], UINT32_MAX, &lines)) return fail_word("bad number", line.words[2]);
    _s->gpiochip_given = true;
    _s->gpiochip_present = true;
    std::memset(_s->gpiochip_label, 0, gpiochip_label_size);
    std::memcpy(_s->gpiochip_label, label.text, label.length);
    _s->gpiochip_lines = static_cast<uint32_t>(lines);
    return true;
}

// gpiochip decoy LABEL LINES N: the chip beside the pins' one.
bool ScenarioParser::decoy(const ScenarioLine& line)
{
    constexpr uint64_t max_chip_number = 9999;
    if (!arity(line, 5)) return false;
    KernelSetup& k = _s->kernel;
    // The label goes straight into the scenario before the numbers are checked. The flags are
    // therefore set last, so that a line with a bad number does not mark the decoy as given.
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
bool ScenarioParser::pwmchip(const ScenarioLine& line, TimedStatement*)
{
    constexpr uint64_t max_chip_number = 9999;
    if (!arity(line, 2)) return false;
    KernelSetup& k = _s->kernel;
    k.pwmchip_given = true;
    // Anything but the bare word "none" has to be a number. A quoted "none" counts as present here
    // and is then refused by parse_count.
    k.pwmchip_present = !is_word(line.words[1], "none");
    if (!k.pwmchip_present) return true;
    uint64_t number = 0;
    if (!parse_count(line.words[1], max_chip_number, &number)) return fail_word("bad number", line.words[1]);
    k.pwmchip_number = static_cast<uint32_t>(number);
    return true;
}

// line N held NAME: another program holds GPIO N.
bool ScenarioParser::held_line(const ScenarioLine& line, TimedStatement*)
{
    if (!arity(line, 4)) return false;
    KernelSetup& k = _s->kernel;
    uint64_t pin = 0;
    // parse_count's limit is inclusive and pins count from 0, hence one less than their number.
    if (!parse_count(line.words[1], GpioModel::pins - 1, &pin)) return fail_word("bad pin", line.words[1]);
    if (!is_word(line.words[2], "held")) return fail_word("bad argument", line.words[2]);
    // Must stay ahead of the slot's address being taken: with max_held_lines entries in use there
    // is no next slot.
    if (k.held_count == max_held_lines) return fail("too many held lines");
    HeldLine& held = k.held[k.held_count];
    if (!label_word(line.words[3], held.consumer)) return false;
    held.offset = static_cast<uint32_t>(pin);
    // Counted only once consumer and offset are both filled in, so a refused label leaves no
    // half-filled entry among the held lines.
    ++k.held_count;
    return true;
}

// pwm left-lit | pwm overlay-pin N | pwm export-denied
bool ScenarioParser::pwm(const ScenarioLine& line, TimedStatement*)
{
    if (line.count == 2 && is_word(line.words[1], "left-lit")) {
        _s->kernel.pwm_left_lit = true;
        return true;
    }
    if (line.count == 2 && is_word(line.words[1], "export-denied")) {
        _s->kernel.pwm_export_denied = true;
        return true;
    }
    // Looks at the first argument before the count, so that "pwm overlay-pin" without a pin gets
    // the word count's error and not "bad argument".
    if (line.count >= 2 && is_word(line.words[1], "overlay-pin")) {
        if (!arity(line, 3)) return false;
        uint64_t pin = 0;
        if (!parse_count(line.words[2], GpioModel::pins - 1, &pin)) return fail_word("bad pin", line.words[2]);
        _s->kernel.overlay_pin = static_cast<uint32_t>(pin);
        return true;
    }
    // The last error quotes words[1], which a bare "pwm" does not have, so this case is answered
    // first.
    if (line.count < 2) return fail("missing argument");
    return fail_word("bad argument", line.words[1]);
}

// mem denied | locked-down | map-fail N | map-denied N. Each form sets a field of its own, so
// several mem lines add up, and a repeated form with a new N replaces the old one.
bool ScenarioParser::mem(const ScenarioLine& line, TimedStatement*)
{
    if (line.count >= 2 && is_word(line.words[1], "denied")) {
        if (!arity(line, 2)) return false;
        _s->mem_denied = true;
        return true;
    }
    if (line.count >= 2 && is_word(line.words[1], "map-fail")) {
        if (!arity(line, 3)) return false;
        uint64_t n = 0;
        // parse_count has only an upper limit and accepts 0, so 0 is refused separately. INT32_MAX
        // keeps the cast to int exact.
        if (!parse_count(line.words[2], INT32_MAX, &n) || n == 0) return fail_word("bad number", line.words[2]);
        _s->mem_map_fail = static_cast<int>(n);
        return true;
    }
    if (line.count >= 2 && is_word(line.words[1], "locked-down")) {
        if (!arity(line, 2)) return false;
        _s->mem_locked_down = true;
        return true;
    }
    if (line.count >= 2 && is_word(line.words[1], "map-denied")) {
        if (!arity(line, 3)) return false;
        uint64_t n = 0;
        if (!parse_count(line.words[2], INT32_MAX, &n) || n == 0) return fail_word("bad number", line.words[2]);
        _s->mem_map_denied = static_cast<int>(n);
        return true;
    }
    if (line.count < 2) return fail("missing argument");
    return fail_word("bad argument", line.words[1]);
}

// i2c PATH: appends one adapter path, so repeated lines keep their order. The path must be shorter
// than max_path to leave room for its closing zero.
bool ScenarioParser::i2c(const ScenarioLine& line, TimedStatement*)
{
    if (!arity(line, 2)) return false;
    const ScenarioWord& path = line.words[1];
    if (path.quoted) return fail_word("bad argument", path);
    if (path.length >= static_cast<size_t>(max_path)) return fail_word("path too long", path);
    // The slot is taken and counted in one step below, so every check has to come before it.
    if (_s->extra_i2c_count == max_i2c_nodes - 1) return fail("too many i2c adapters");
    char* slot = _s->extra_i2c_paths[_s->extra_i2c_count++];
    std::memset(slot, 0, max_path);
    std::memcpy(slot, path.text, path.length);
    return true;
}

// clock fast | real, or the separate clock pwm statement. The latter has five words, so it is
// handed over before the two-word check would refuse it.
bool ScenarioParser::clock(const ScenarioLine& line, TimedStatement*)
{
    if (line.count >= 2 && is_word(line.words[1], "pwm")) return pwm_clock(line);
    if (!arity(line, 2)) return false;
    const ScenarioWord& mode = line.words[1];
    if (is_word(mode, "fast")) {
        _s->clock = ClockMode::fast;
    } else if (is_word(mode, "real")) {
        _s->clock = ClockMode::real;
    } else {
        return fail_word("bad argument", mode);
    }
    _s->clock_given = true;
    return true;
}

// uptime SECONDS, with up to nine decimals. It does not use parse_time, whose limit of nine whole
// digits would refuse 4000000000 s, although that is below uptime_limit_ns.
bool ScenarioParser::uptime(const ScenarioLine& line, TimedStatement*)
{
    if (!arity(line, 2)) return false;
    if (!parse_seconds_below(line.words[1], uptime_limit_ns, &_s->uptime_ns))
        return fail_word("bad number", line.words[1]);
    return true;
}

// clock pwm SRC 0xDIV MASH: running at reset with that source, divisor and MASH.
bool ScenarioParser::pwm_clock(const ScenarioLine& line)
{
    // The limits are the largest values of 4, 24 and 2 bits. All three numbers are read before any
    // is stored, so a bad line changes none of the fields.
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
bool ScenarioParser::pin(const ScenarioLine& line, TimedStatement*)
{
    constexpr uint64_t max_code = 7;
    if (!arity(line, 4)) return false;
    uint64_t pin = 0, code = 0;
    // The pin becomes an index into pin_function below, so this limit also keeps the write inside
    // the table.
    if (!parse_count(line.words[1], GpioModel::pins - 1, &pin)) return fail_word("bad pin", line.words[1]);
    if (!is_word(line.words[2], "func")) return fail_word("bad argument", line.words[2]);
    if (!parse_count(line.words[3], max_code, &code)) return fail_word("bad number", line.words[3]);
    _s->pin_function[pin] = static_cast<int8_t>(code);
    return true;
}

// sensor address 0xNN: the 7-bit address at which the BH1750 answers.
bool ScenarioParser::sensor_address(const ScenarioLine& line, TimedStatement*)
{
    constexpr uint64_t max_address = 0x7F;
    // The statement begins with two words, so its one argument is words[2] and the count is three.
    if (!arity(line, 3)) return false;
    uint64_t address = 0;
    if (!parse_hex(line.words[2], max_address, &address)) return fail_word("bad address", line.words[2]);
    _s->sensor_address = static_cast<uint8_t>(address);
    return true;
}

}  // namespace sim
