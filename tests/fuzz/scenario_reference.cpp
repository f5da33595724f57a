#include "tests/fuzz/scenario_reference.h"

#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>

#include "sim/room/scenario.h"

namespace reference {

namespace {

struct Word {
    std::string text;  // with its quotes, if quoted
    bool quoted;
};

bool blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

bool all_digits(const std::string& s)
{
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// The words of a line, or false for a line that cannot be split into words.
bool words_of(const std::string& line, std::vector<Word>* words)
{
    constexpr size_t most_words = 8;
    size_t i = 0;
    const size_t n = line.size();
    for (;;) {
        while (i < n && blank(line[i])) ++i;
        if (i == n || line[i] == '#') return true;
        if (words->size() == most_words) return false;
        size_t j = i;
        if (line[i] == '"') {
            for (j = i + 1; j < n && line[j] != '"'; j += line[j] == '\\' && j + 1 < n ? 2 : 1) {
            }
            if (j >= n) return false;
            ++j;
            if (j < n && !blank(line[j]) && line[j] != '#') return false;
            words->push_back({line.substr(i, j - i), true});
        } else {
            while (j < n && !blank(line[j]) && line[j] != '#') ++j;
            words->push_back({line.substr(i, j - i), false});
        }
        i = j;
    }
}

bool plain(const Word& w, const char* text)
{
    return !w.quoted && w.text == text;
}

// "12" or "12.5": digits, and a point with more digits.
bool decimal_parts(const Word& w, std::string* whole, std::string* fraction)
{
    if (w.quoted) return false;
    const size_t point = w.text.find('.');
    *whole = w.text.substr(0, point);
    *fraction = point == std::string::npos ? "" : w.text.substr(point + 1);
    return all_digits(*whole) && (point == std::string::npos || all_digits(*fraction));
}

bool time_ns(const Word& w, long long* ns)
{
    std::string whole, fraction;
    if (!decimal_parts(w, &whole, &fraction) || whole.size() > 9 || fraction.size() > 9) return false;
    *ns = std::atoll(whole.c_str()) * 1000000000LL + std::atoll((fraction + "000000000").substr(0, 9).c_str());
    return true;
}

bool value(const Word& w, double* v)
{
    std::string whole, fraction;
    if (!decimal_parts(w, &whole, &fraction) || whole.size() + fraction.size() > 15) return false;
    *v = std::strtod(w.text.c_str(), nullptr);
    return true;
}

// Seconds from 0 to below 2^62 ns, with up to nine decimals and any number of
// leading zeros.
bool uptime_ns(const Word& w, long long* ns)
{
    std::string whole, fraction;
    if (!decimal_parts(w, &whole, &fraction) || fraction.size() > 9) return false;
    whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size() - 1));
    if (whole.size() > 10) return false;
    const __int128 value = static_cast<__int128>(std::atoll(whole.c_str())) * 1000000000 +
                           std::atoll((fraction + "000000000").substr(0, 9).c_str());
    if (value >= (static_cast<__int128>(1) << 62)) return false;
    *ns = static_cast<long long>(value);
    return true;
}

// "takes D" or "takes real", as the words from `first` on.
bool script_time(const std::vector<Word>& w, size_t first, std::string* time)
{
    long long ns = 0;
    if (w.size() != first + 2 || !plain(w[first], "takes")) return false;
    if (plain(w[first + 1], "real")) {
        *time = "real";
        return true;
    }
    if (!time_ns(w[first + 1], &ns)) return false;
    *time = spelled_time(ns);
    return true;
}

// "0x" (or "0X") and one to eight hexadecimal digits, at most `most`.
bool hex(const Word& w, unsigned long long most, unsigned long long* v)
{
    const std::string& t = w.text;
    if (w.quoted || t.size() < 3 || t.size() > 10 || t[0] != '0' || (t[1] != 'x' && t[1] != 'X') ||
        t.find_first_not_of("0123456789abcdefABCDEF", 2) != std::string::npos)
        return false;
    *v = std::strtoull(t.c_str() + 2, nullptr, 16);
    return *v <= most;
}

bool count(const Word& w, unsigned long long most, unsigned long long* v)
{
    if (w.quoted || w.text.size() > 10 || !all_digits(w.text)) return false;
    *v = std::strtoull(w.text.c_str(), nullptr, 10);
    return *v <= most;
}

bool unescaped(const Word& w, std::string* text)
{
    if (!w.quoted) return false;
    const std::string inside = w.text.substr(1, w.text.size() - 2);
    for (size_t i = 0; i < inside.size(); ++i) {
        if (inside[i] != '\\') {
            *text += inside[i];
            continue;
        }
        switch (inside[++i]) {
        case 'n': *text += '\n'; break;
        case 'r': *text += '\r'; break;
        case 't': *text += '\t'; break;
        case '\\': *text += '\\'; break;
        case '"': *text += '"'; break;
        default: return false;
        }
    }
    return text->size() <= sim::max_settings_text;
}

// The board as the statements so far left it, and the timed statements.
struct Reader {
    std::string board = "none";
    std::string gpiochip = "default";
    bool mem_denied = false;
    unsigned long long mem_map_fail = 0;
    bool mem_locked_down = false;
    unsigned long long mem_map_denied = 0;
    std::map<unsigned long long, unsigned long long> pins;
    std::string pwm_clock = "none";
    unsigned long long sensor_address = 0x23;
    std::vector<std::string> i2c;
    double lamp = 0;
    std::string clock = "default";
    long long uptime = 4000900000000LL;  // 4000.9 s
    std::string script = "real";
    // The kernel's drivers: the chip's number, a denied chip, the decoy, the
    // held lines, kept outputs, the PWM chip, a lit channel, the overlay's pin.
    unsigned long long chip_number = 0;
    bool chip_denied = false;
    std::string decoy = "default";
    std::vector<std::string> held;
    bool keep_outputs = false;
    std::string pwmchip = "default";
    bool left_lit = false;
    bool export_denied = false;
    unsigned long long overlay_pin = 13;
    std::vector<std::string> timed;
    bool timed_seen = false;
    long long last_at = 0;
    size_t pool = 0;

    bool statement(const std::vector<Word>& w);
    bool board_statement(const std::vector<Word>& w);
    bool kernel_statement(const std::vector<Word>& w);
    bool timed_statement(const std::vector<Word>& w);
    bool keep(size_t bytes);
};

const std::set<std::string> board_keywords = {"board",  "gpiochip", "mem",  "i2c",     "lamp", "clock", "uptime",
                                              "script", "pin",      "line", "pwmchip", "gpio", "pwm"};
const std::set<std::string> timed_keywords = {"lux",
                                              "motion",
                                              "near",
                                              "sensor",
                                              "rx",
                                              "settings",
                                              "settings-touch",
                                              "settings-remove",
                                              "settings-rename",
                                              "settings-fifo",
                                              "settings-dir",
                                              "settings-link",
                                              "command",
                                              "script",
                                              "end"};
const std::set<std::string> board_names = {"pi1b", "pi3b", "zero2w", "pi4b", "pi5", "unknown"};

bool Reader::statement(const std::vector<Word>& w)
{
    if (plain(w[0], "at")) return timed_statement(w);
    // "sensor address" is the one board statement that shares its first word
    // with a timed one.
    const bool address = plain(w[0], "sensor") && w.size() >= 2 && plain(w[1], "address");
    if ((w[0].quoted || board_keywords.count(w[0].text) == 0) && !address) return false;
    if (timed_seen) return false;
    if (address) return w.size() == 3 && hex(w[2], 0x7f, &sensor_address);
    return board_statement(w);
}

bool Reader::board_statement(const std::vector<Word>& w)
{
    const std::string& what = w[0].text;
    if (what == "gpiochip") {
        if (w.size() == 2 && plain(w[1], "none")) {
            gpiochip = "none";
            return true;
        }
        if (w.size() == 2 && plain(w[1], "denied")) return chip_denied = true;
        if (w.size() >= 2 && plain(w[1], "decoy")) {
            unsigned long long lines = 0, number = 0;
            if (w.size() != 5 || w[2].quoted || w[2].text.size() >= sim::gpiochip_label_size ||
                !count(w[3], UINT32_MAX, &lines) || !count(w[4], 9999, &number))
                return false;
            decoy = w[2].text + " " + std::to_string(lines) + " " + std::to_string(number);
            return true;
        }
        unsigned long long lines = 0;
        if (w.size() == 4 && !count(w[3], 9999, &chip_number)) return false;
        if ((w.size() != 3 && w.size() != 4) || w[1].quoted || w[1].text.size() >= sim::gpiochip_label_size ||
            !count(w[2], UINT32_MAX, &lines))
            return false;
        gpiochip = w[1].text + " " + std::to_string(lines);
        return true;
    }
    if (what == "line" || what == "pwmchip" || what == "gpio" || what == "pwm") return kernel_statement(w);
    if (what == "mem") {
        if (w.size() == 2 && plain(w[1], "denied")) return mem_denied = true;
        if (w.size() == 2 && plain(w[1], "locked-down")) return mem_locked_down = true;
        if (w.size() == 3 && plain(w[1], "map-denied"))
            return count(w[2], INT32_MAX, &mem_map_denied) && mem_map_denied > 0;
        return w.size() == 3 && plain(w[1], "map-fail") && count(w[2], INT32_MAX, &mem_map_fail) && mem_map_fail > 0;
    }
    if (what == "pin") {
        unsigned long long pin = 0, code = 0;
        if (w.size() != 4 || !count(w[1], sim::GpioModel::pins - 1, &pin) || !plain(w[2], "func") ||
            !count(w[3], 7, &code))
            return false;
        pins[pin] = code;
        return true;
    }
    if (what == "clock" && w.size() >= 2 && plain(w[1], "pwm")) {
        unsigned long long src = 0, div = 0, mash = 0;
        if (w.size() != 5 || !count(w[2], 15, &src) || !hex(w[3], 0xffffff, &div) || !count(w[4], 3, &mash))
            return false;
        pwm_clock = std::to_string(src) + " " + std::to_string(div) + " " + std::to_string(mash);
        return true;
    }
    if (what == "script") return script_time(w, 1, &script);
    if (w.size() != 2) return false;
    if (what == "uptime") return uptime_ns(w[1], &uptime);
    if (what == "board") {
        if (w[1].quoted || board_names.count(w[1].text) == 0) return false;
        board = w[1].text;
        return true;
    }
    if (what == "lamp") return value(w[1], &lamp);
    if (what == "i2c") {
        if (w[1].quoted || w[1].text.size() >= static_cast<size_t>(sim::max_path) ||
            i2c.size() == sim::max_i2c_nodes - 1)
            return false;
        i2c.push_back(w[1].text);
        return true;
    }
    if (!plain(w[1], "fast") && !plain(w[1], "real")) return false;
    clock = w[1].text;
    return true;
}

bool Reader::kernel_statement(const std::vector<Word>& w)
{
    const std::string& what = w[0].text;
    if (what == "line") {
        unsigned long long pin = 0;
        if (w.size() != 4 || !count(w[1], sim::GpioModel::pins - 1, &pin) || !plain(w[2], "held") || w[3].quoted ||
            w[3].text.size() >= sim::gpiochip_label_size || held.size() == sim::max_held_lines)
            return false;
        held.push_back(std::to_string(pin) + " " + w[3].text);
        return true;
    }
    if (what == "pwmchip") {
        unsigned long long number = 0;
        if (w.size() != 2) return false;
        if (plain(w[1], "none")) {
            pwmchip = "none";
            return true;
        }
        if (!count(w[1], 9999, &number)) return false;
        pwmchip = std::to_string(number);
        return true;
    }
    if (what == "gpio") return w.size() == 2 && plain(w[1], "keep") && (keep_outputs = true);
    if (w.size() == 2 && plain(w[1], "left-lit")) return left_lit = true;
    if (w.size() == 2 && plain(w[1], "export-denied")) return export_denied = true;
    return w.size() == 3 && plain(w[1], "overlay-pin") && count(w[2], sim::GpioModel::pins - 1, &overlay_pin);
}

bool Reader::keep(size_t bytes)
{
    if (bytes > sim::scenario_pool_size - pool) return false;
    pool += bytes;
    return true;
}

bool Reader::timed_statement(const std::vector<Word>& w)
{
    long long at = 0;
    if (w.size() < 3 || !time_ns(w[1], &at) || at < last_at) return false;
    const Word& action = w[2];
    if (action.quoted || timed_keywords.count(action.text) == 0) return false;
    if (timed.size() == sim::max_timed_statements) return false;
    const std::string& name = action.text;
    std::string fact = spelled_time(at) + " " + name;
    const bool bare = name == "settings-touch" || name == "settings-remove" || name == "settings-fifo" ||
                      name == "settings-dir" || name == "end";
    if (name == "command") {
        // One quoted text, never empty, or one or two plain words.
        std::string text;
        if (w.size() == 4 && w[3].quoted) {
            if (w[3].text == "\"\"" || !unescaped(w[3], &text)) return false;
        } else if (w.size() == 4 || (w.size() == 5 && !w[4].quoted)) {
            if (w[3].quoted) return false;
            text = w[3].text + (w.size() == 5 ? " " + w[4].text : "");
        } else {
            return false;
        }
        if (!keep(text.size())) return false;
        fact += " " + spelled(text);
    } else if (name == "script") {
        std::string time;
        if (!script_time(w, 3, &time)) return false;
        fact += " takes " + time;
    } else if (w.size() != (bare ? 3u : 4u)) {
        return false;
    } else if (name == "lux") {
        double lux = 0;
        if (!value(w[3], &lux)) return false;
        fact += " " + spelled_value(lux);
    } else if (name == "settings" || name == "settings-rename") {
        std::string text;
        if (!unescaped(w[3], &text) || !keep(text.size())) return false;
        fact += " " + spelled(text);
    } else if (name == "settings-link") {
        // A path: a quoted text, or the word as it stands; never empty.
        std::string target = w[3].text;
        if (w[3].quoted && (w[3].text == "\"\"" || !unescaped(w[3], &(target = "")))) return false;
        if (!keep(target.size())) return false;
        fact += " " + spelled(target);
    } else if (name == "rx") {
        if (!plain(w[3], "low") && !plain(w[3], "high") && !plain(w[3], "ok")) return false;
        fact += " " + w[3].text;
    } else if (!bare) {
        if (!plain(w[3], "on") && !plain(w[3], "off")) return false;
        fact += " " + w[3].text;
    }
    std::string line;
    for (size_t i = 2; i < w.size(); ++i) line += (i > 2 ? " " : "") + w[i].text;
    if (!keep(line.size())) return false;
    timed.push_back(fact + " | " + line);
    timed_seen = true;
    last_at = at;
    return true;
}

}  // namespace

std::string spelled(const std::string& bytes)
{
    std::string out;
    for (unsigned char c : bytes) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02x", c);
        out += c > ' ' && c < 0x7f && c != '\\' ? std::string(1, static_cast<char>(c)) : hex;
    }
    return out;
}

std::string spelled_time(long long ns)
{
    return std::to_string(ns) + "ns";
}

std::string spelled_value(double v)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

ScenarioReading read_scenario(const std::string& text)
{
    Reader reader;
    int number = 0;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        ++number;
        std::vector<Word> words;
        const bool good = line.size() <= sim::max_scenario_line && line.find('\0') == std::string::npos &&
                          words_of(line, &words) && (words.empty() || reader.statement(words));
        if (!good) return {false, number, {}};
    }
    std::vector<std::string> facts = {
        "board " + reader.board,
        "gpiochip " + reader.gpiochip,
        std::string("mem denied ") + (reader.mem_denied ? "yes" : "no"),
        "mem map-fail " + std::to_string(reader.mem_map_fail),
        std::string("mem locked-down ") + (reader.mem_locked_down ? "yes" : "no"),
        "mem map-denied " + std::to_string(reader.mem_map_denied),
        "clock pwm " + reader.pwm_clock,
        "sensor address " + std::to_string(reader.sensor_address),
        "lamp " + spelled_value(reader.lamp),
        "clock " + reader.clock,
        "uptime " + spelled_time(reader.uptime),
        "script " + reader.script,
        "kernel chip " + std::to_string(reader.chip_number) + (reader.chip_denied ? " denied" : "") + " decoy " +
            reader.decoy + (reader.keep_outputs ? " keep" : "") + " pwmchip " + reader.pwmchip +
            (reader.left_lit ? " left-lit" : "") + (reader.export_denied ? " export-denied" : "") + " overlay-pin " +
            std::to_string(reader.overlay_pin),
    };
    for (const std::string& line : reader.held) facts.push_back("line " + line + " held");
    for (const auto& pin : reader.pins)
        facts.push_back("pin " + std::to_string(pin.first) + " func " + std::to_string(pin.second));
    for (const std::string& path : reader.i2c) facts.push_back("i2c " + path);
    for (const std::string& t : reader.timed) facts.push_back("at " + t);
    return {true, 0, facts};
}

}  // namespace reference
