// The timed statements' parsers: what happens in the room, on the bus and to
// the settings file at a time after the start.
#include "sim/room/scenario_parser.h"

namespace sim {

// "script takes D" or "script takes real".
bool ScenarioParser::script_time(const ScenarioLine& words, ScriptTime* time)
{
    if (words.count < 2) return fail("missing argument");
    if (!is_word(words.words[1], "takes")) return fail_word("bad argument", words.words[1]);
    if (!arity(words, 3)) return false;
    const ScenarioWord& amount = words.words[2];
    if (is_word(amount, "real")) {
        *time = ScriptTime{true, 0};
        return true;
    }
    int64_t ns = 0;
    if (!parse_time(amount, &ns)) return fail_word("bad number", amount);
    *time = ScriptTime{false, ns};
    return true;
}

// script takes D | real: on the board, from the start; timed, from then on.
bool ScenarioParser::script_takes(const ScenarioLine& words, TimedStatement* timed)
{
    return script_time(words, timed != nullptr ? &timed->script : &_s->script);
}

// lux LUX: the room's light level without the lamp.
bool ScenarioParser::lux(const ScenarioLine& words, TimedStatement* timed)
{
    if (!arity(words, 2)) return false;
    return parse_decimal(words.words[1], &timed->lux) || fail_word("bad number", words.words[1]);
}

// motion | near | sensor on | off
bool ScenarioParser::on_or_off(const ScenarioLine& words, TimedStatement* timed)
{
    if (!arity(words, 2)) return false;
    const ScenarioWord& word = words.words[1];
    if (is_word(word, "on")) {
        timed->on = true;
        return true;
    }
    if (is_word(word, "off")) {
        timed->on = false;
        return true;
    }
    return fail_word("bad argument", word);
}

// rx low | high | ok: the IR receiver's output stuck low, stuck high, or working.
bool ScenarioParser::rx(const ScenarioLine& words, TimedStatement* timed)
{
    if (!arity(words, 2)) return false;
    const ScenarioWord& arg = words.words[1];
    if (is_word(arg, "low"))
        timed->rx = RxMode::stuck_low;
    else if (is_word(arg, "high"))
        timed->rx = RxMode::stuck_high;
    else if (is_word(arg, "ok"))
        timed->rx = RxMode::ok;
    else
        return fail_word("bad argument", arg);
    return true;
}

// settings "TEXT" | settings-rename "TEXT": the file's new contents.
bool ScenarioParser::settings_text(const ScenarioLine& words, TimedStatement* timed)
{
    if (!arity(words, 2)) return false;
    const ScenarioWord& arg = words.words[1];
    if (!arg.quoted) return fail_word("bad argument", arg);
    return unescape(arg, &timed->text, &timed->text_length);
}

// settings-link TARGET: a path, quoted or not, never empty.
bool ScenarioParser::settings_link(const ScenarioLine& words, TimedStatement* timed)
{
    if (!arity(words, 2)) return false;
    const ScenarioWord& arg = words.words[1];
    if (arg.length == 0 || (arg.quoted && arg.length == 2)) return fail_word("bad argument", arg);
    return keep_word(arg, &timed->text, &timed->text_length);
}

// command WORD [WORD]: the words, one space between, as a client sends them
// ("command auto off"); or one quoted text, unescaped, sent as it is, so that
// a scenario can send what no client should ("command \"on\\nflood\"").
bool ScenarioParser::command(const ScenarioLine& words, TimedStatement* timed)
{
    if (words.count < 2) return fail("missing argument");
    const ScenarioWord& first = words.words[1];
    if (first.quoted) {
        if (!arity(words, 2)) return false;
        if (first.length == 2) return fail_word("bad argument", first);
        return keep_word(first, &timed->text, &timed->text_length);
    }
    if (words.count > 3) return fail_word("unexpected", words.words[3]);
    if (!keep_word(first, &timed->text, &timed->text_length)) return false;
    if (words.count == 2) return true;
    const ScenarioWord& second = words.words[2];
    if (second.quoted) return fail_word("bad argument", second);
    uint32_t unused = 0;
    if (!add_to_pool(" ", 1, &unused) || !add_to_pool(second.text, second.length, &unused)) return false;
    timed->text_length += static_cast<uint32_t>(1 + second.length);
    return true;
}

// settings-touch, settings-remove, settings-fifo, settings-dir, end
bool ScenarioParser::no_argument(const ScenarioLine& words, TimedStatement*)
{
    return arity(words, 1);
}

}  // namespace sim
