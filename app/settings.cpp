#include "app/settings.h"

#include <cstdio>
#include <cstring>

#include "app/console_lines.h"
#include "app/settings_file.h"
#include "app/settings_lines.h"

int32_t lux_threshold = 15;
int32_t delay_light_off = 30000;
int32_t light_ctrl_cycle = 10000;

namespace {

constexpr int64_t ms_per_second = 1000;

int32_t milliseconds(DecimalReading& number)
{
    const int32_t ms = seconds_to_ms(number.value);
    if (ms != static_cast<int64_t>(number.value) * ms_per_second) number.saturated = true;
    return ms;
}

void apply_text(const char* text, size_t length, bool cut)
{
    SettingsPieces pieces(text, length, cut);
    SettingsPiece piece;
    while (pieces.next(piece)) {
        const char* const value = split_setting(piece.text);
        if (value != nullptr) apply_setting(piece.text, value);
    }
}

void echo_settings()
{
    printf(console_lux_threshold_format, lux_threshold);
    printf(console_delay_light_off_format, delay_light_off / 1000);
    printf(console_light_ctrl_cycle_format, light_ctrl_cycle / 1000);
}

}  // namespace

Setting apply_setting(const char* key, const char* value, DecimalReading* reading)
{
    DecimalReading number = read_decimal(value);
    Setting setting = Setting::none;
    if (strcmp(key, "lux_threshold") == 0) {
        lux_threshold = number.value;
        setting = Setting::threshold;
    } else if (strcmp(key, "delay_light_off") == 0) {
        delay_light_off = milliseconds(number);
        setting = Setting::delay;
    } else if (strcmp(key, "light_ctrl_cycle") == 0) {
        light_ctrl_cycle = milliseconds(number);
        setting = Setting::cycle;
    }
    if (reading != nullptr) *reading = number;
    return setting;
}

void config(const char* path)
{
    static FileTime last = {0, 0};
    // The file's text; static, since the loop allocates nothing.
    static char text[settings_read_limit];

    const SettingsFileInfo info = stat_settings_file(path);
    if (info.kind == SettingsFileKind::missing) return;
    if (same_time(info.mtime, last)) return;
    // Stored before the open: a file that cannot be opened is not tried again
    // until it changes. Anything but a regular file is not opened at all:
    // opening a FIFO waits for a writer, opening a device can start it.
    last = info.mtime;

    if (info.kind == SettingsFileKind::regular) {
        const SettingsText read = read_settings_text(path, text);
        if (read.result == SettingsReadResult::read) apply_text(text, read.length, read.cut());
    }
    echo_settings();
}
