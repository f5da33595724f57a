// Settings file: read with the controller's own reader (the same stat, the
// same 64 KiB, the same pieces of 255 characters, the same keys and numbers),
// then the values the controller will use, and a warning with the line number
// for every line that does not do what it seems to.
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/control_loop.h"
#include "app/settings.h"
#include "app/settings_file.h"
#include "app/settings_lines.h"
#include "check/checks.h"

namespace {

constexpr char name[] = "settings";
constexpr int64_t ms_per_second = 1000;
constexpr const char* known_keys[] = {"lux_threshold", "delay_light_off", "light_ctrl_cycle"};

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

// Edits between two keys, letters compared without case: a typo is one or two.
int distance(const char* a, const char* b)
{
    constexpr size_t longest = settings_piece_limit;
    const size_t n = std::strlen(b);
    if (std::strlen(a) > longest || n > longest) return 1000;
    int row[longest + 1];
    for (size_t j = 0; j <= n; ++j) row[j] = static_cast<int>(j);
    for (size_t i = 1; a[i - 1] != '\0'; ++i) {
        int diagonal = row[0];
        row[0] = static_cast<int>(i);
        for (size_t j = 1; j <= n; ++j) {
            const int above = row[j];
            const bool same = std::tolower(static_cast<unsigned char>(a[i - 1])) ==
                              std::tolower(static_cast<unsigned char>(b[j - 1]));
            int best = diagonal + (same ? 0 : 1);
            if (above + 1 < best) best = above + 1;
            if (row[j - 1] + 1 < best) best = row[j - 1] + 1;
            row[j] = best;
            diagonal = above;
        }
    }
    return row[n];
}

// A typo is a few edits away from the key meant; further than this, naming
// the nearest key would be a guess.
constexpr int close_distance = 3;

// The known key close to key, or nullptr.
const char* close_key(const char* key)
{
    const char* best = known_keys[0];
    for (const char* known : known_keys)
        if (distance(key, known) < distance(key, best)) best = known;
    return distance(key, best) <= close_distance ? best : nullptr;
}

bool contains_word(const char* key, const char* word)
{
    const size_t n = std::strlen(word);
    for (const char* at = key; *at != '\0'; ++at) {
        size_t i = 0;
        while (i < n && std::tolower(static_cast<unsigned char>(at[i])) == word[i]) ++i;
        if (i == n) return true;
    }
    return false;
}

// A key that means the I2C bus ("i2c_bus", "device"): the bus is the
// controller's command-line option, never a setting.
bool names_the_bus(const char* key)
{
    return contains_word(key, "i2c") || contains_word(key, "bus") || contains_word(key, "device");
}

// The device path that the value seems to mean: "3" is /dev/i2c-3.
void bus_path(const char* value, char* path, size_t size)
{
    while (is_blank(*value)) ++value;
    const bool number = value[0] >= '0' && value[0] <= '9' && std::strspn(value, "0123456789") == std::strlen(value);
    if (number)
        std::snprintf(path, size, "/dev/i2c-%s", value);
    else if (value[0] == '/')
        std::snprintf(path, size, "%s", value);
    else
        std::snprintf(path, size, "/dev/i2c-N");
}

// The key with the blanks around it taken away, if that is a known key.
const char* key_without_blanks(const char* key)
{
    while (is_blank(*key)) ++key;
    size_t length = std::strlen(key);
    while (length > 0 && is_blank(key[length - 1])) --length;
    for (const char* known : known_keys)
        if (std::strlen(known) == length && std::strncmp(known, key, length) == 0) return known;
    return nullptr;
}

const char* unit_of(Setting setting)
{
    return setting == Setting::threshold ? "lux" : "s";
}

// What the controller makes of the value of a known key.
void check_value(Findings& findings, int line, const char* key, const char* value, Setting setting,
                 const DecimalReading& number)
{
    const int32_t held = setting == Setting::threshold ? lux_threshold
                         : setting == Setting::delay   ? delay_light_off
                                                       : light_ctrl_cycle;
    const int32_t shown = setting == Setting::threshold ? held : static_cast<int32_t>(held / ms_per_second);
    if (number.saturated && setting != Setting::threshold)
        findings.add(Verdict::fail,
                     "line %d: %s=%s does not fit in the controller's milliseconds (2147483 s at most): read as %d s; "
                     "give it in seconds",
                     line, key, value, shown);
    else if (!number.digits)
        findings.add(Verdict::warn, "line %d: %s=%s is not a whole number: read as 0 %s", line, key, value,
                     unit_of(setting));
    else if (number.trailing)
        findings.add(Verdict::warn, "line %d: %s=%s is not a whole number: cut at the first non-digit, read as %d %s",
                     line, key, value, shown, unit_of(setting));
    else if (number.saturated)
        findings.add(Verdict::warn, "line %d: %s=%s is out of range: read as %d %s", line, key, value, shown,
                     unit_of(setting));
}

// What is left of a piece that holds only blanks or a line end: trimming keeps
// its first character. The line end of a line of exactly 255 characters is
// such a piece, and changes nothing.
bool only_blanks(const char* text)
{
    return text[0] == '\0' || (text[1] == '\0' && static_cast<unsigned char>(text[0]) <= ' ');
}

void check_piece(Findings& findings, SettingsPiece& piece, int* long_line)
{
    if (piece.continued && *long_line != piece.line && !only_blanks(piece.text)) {
        *long_line = piece.line;
        findings.add(Verdict::warn, "line %d is longer than 255 characters: the controller reads it as several lines",
                     piece.line);
    }
    const char* value = split_setting(piece.text);
    if (value == nullptr || piece.text[0] == '#') return;  // no setting, or a comment
    const char* key = piece.text;
    DecimalReading number{};
    const Setting setting = apply_setting(key, value, &number);
    if (setting != Setting::none) {
        check_value(findings, piece.line, key, value, setting, number);
        return;
    }
    if (const char* known = key_without_blanks(key)) {
        while (is_blank(*value)) ++value;
        findings.add(Verdict::warn, "line %d: \"%s\" has blanks around the key: the line is ignored; write %s=%s",
                     piece.line, key, known, value);
        return;
    }
    if (names_the_bus(key)) {
        char path[80];
        bus_path(value, path, sizeof path);
        findings.add(Verdict::warn,
                     "line %d: %s is not a setting: the I2C bus is the controller's option -d; for the service "
                     "write HALVORY_OPTIONS=\"-d %s\" in /etc/default/halvory; the line is ignored",
                     piece.line, key, path);
        return;
    }
    if (const char* known = close_key(key)) {
        findings.add(Verdict::warn, "line %d: unknown key \"%s\": ignored; the nearest known key is %s", piece.line,
                     key, known);
        return;
    }
    findings.add(Verdict::warn,
                 "line %d: unknown key \"%s\": ignored; the keys are lux_threshold, delay_light_off and "
                 "light_ctrl_cycle",
                 piece.line, key);
}

void check_text(Findings& findings, const char* text, const SettingsText& read)
{
    SettingsPieces pieces(text, read.length, read.cut());
    SettingsPiece piece;
    int long_line = 0;
    while (pieces.next(piece)) check_piece(findings, piece, &long_line);
    if (read.past_limit)
        findings.add(Verdict::warn, "the file is longer than %d KiB: the controller reads nothing from line %d on",
                     static_cast<int>(settings_read_limit / 1024), pieces.dropped_line());
    else if (read.read_error)
        findings.add(Verdict::warn, "a read failed at line %d: the controller reads the lines before it only",
                     pieces.dropped_line());
}

// Values that make the light useless fail; a script run in every cycle only
// costs time.
void check_values(Findings& findings)
{
    if (lux_threshold <= 0)
        findings.add(Verdict::fail,
                     "lux_threshold is %d lux: no light level is below it, so the light goes on only when a "
                     "measurement fails; give it in lux, 1 or more",
                     static_cast<int>(lux_threshold));
    if (delay_light_off <= 0)
        findings.add(Verdict::fail, "delay_light_off is %d s: the light never turns on; give it in seconds, 1 or more",
                     static_cast<int>(delay_light_off / ms_per_second));
    if (light_ctrl_cycle <= 0)
        findings.add(Verdict::warn,
                     "light_ctrl_cycle is %d s: the script runs in every %d ms cycle; give it in "
                     "seconds, 1 or more",
                     static_cast<int>(light_ctrl_cycle / ms_per_second),
                     static_cast<int>(ControlLoop::cycle_period_ms));
}

constexpr FileTime never_read_time = {0, 0};

const char* kind_of(const char* path)
{
    struct stat info;
    if (::stat(path, &info) != 0) return "not a regular file";
    if (S_ISDIR(info.st_mode)) return "a folder";
    if (S_ISFIFO(info.st_mode)) return "a FIFO";
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) return "a device";
    if (S_ISSOCK(info.st_mode)) return "a socket";
    return "not a regular file";
}

}  // namespace

void check_settings(CheckContext& context)
{
    char path[1100];
    std::snprintf(path, sizeof path, "%s.conf", context.options.program);
    // The file's text, read as the controller reads it.
    static char text[settings_read_limit];
    Findings findings;
    const char* state = "";
    const SettingsFileInfo info = stat_settings_file(path);
    if (info.kind == SettingsFileKind::missing) {
        state = " (none: built-in values)";
    } else if (info.kind == SettingsFileKind::not_regular) {
        findings.add(Verdict::warn, "%s is %s: the controller does not read it; make it a plain text file", path,
                     kind_of(path));
    } else if (same_time(info.mtime, never_read_time)) {
        // The controller takes this time for "not read yet" and so never
        // reads the file (an archive or a copy that kept a time of 0).
        findings.add(Verdict::warn,
                     "%s has the modification time 0 (1970-01-01): the controller never reads it and keeps "
                     "its built-in values; run touch %s",
                     path, path);
    } else {
        const SettingsText read = read_settings_text(path, text);
        if (read.result == SettingsReadResult::read)
            check_text(findings, text, read);
        else
            findings.add(Verdict::warn, "%s cannot be read (%s): the controller keeps its built-in values", path,
                         read.result == SettingsReadResult::not_regular ? "not a regular file" : std::strerror(errno));
    }
    check_values(findings);
    context.report.line(findings.verdict(), name,
                        "%s%s: lux_threshold = %d lux, delay_light_off = %d sec, "
                        "light_ctrl_cycle = %d sec",
                        path, state, static_cast<int>(lux_threshold), static_cast<int>(delay_light_off / ms_per_second),
                        static_cast<int>(light_ctrl_cycle / ms_per_second));
    findings.report_todos(context.report);
}
