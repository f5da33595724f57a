#include "mqtt/console_line.h"

#include <cstring>

#include "app/console_lines.h"
#include "mqtt/console_format.h"

namespace {

// The lines that carry one number, and what each one is.
struct NumberLine {
    const char* format;
    ConsoleKind kind;
};
constexpr NumberLine number_lines[] = {
    {console_pir_format, ConsoleKind::motion},
    {console_pir_dark_format, ConsoleKind::motion},
    {console_lux_threshold_format, ConsoleKind::lux_threshold},
    {console_delay_light_off_format, ConsoleKind::delay_light_off},
    {console_light_ctrl_cycle_format, ConsoleKind::light_ctrl_cycle},
};

// "ON" or "OFF" through format; false for any other text.
bool read_on_off(const char* format, std::string_view line, bool& on)
{
    FormatFields fields;
    if (!match_console_format(format, line, fields)) return false;
    on = fields.text == console_on;
    return on || fields.text == console_off;
}

}  // namespace

ConsoleLine read_console_line(std::string_view line)
{
    ConsoleLine read;
    FormatFields fields;
    // The failed measurement's text has no format of its own: it is the
    // whole line.
    if (line.size() + 1 == strlen(console_pir_unmeasured) &&
        line == std::string_view(console_pir_unmeasured, line.size())) {
        read.kind = ConsoleKind::motion;
        return read;
    }
    for (const NumberLine& candidate : number_lines) {
        if (match_console_format(candidate.format, line, fields)) {
            read.kind = candidate.kind;
            read.number = fields.number;
            read.measured = candidate.kind == ConsoleKind::motion;
            return read;
        }
    }
    if (read_on_off(console_proximity_format, line, read.on)) {
        read.kind = ConsoleKind::proximity;
        return read;
    }
    if (read_on_off(console_light_format, line, read.on)) {
        read.kind = ConsoleKind::light;
        return read;
    }
    if (match_console_format(console_script_failure_format, line, fields)) {
        read.kind = ConsoleKind::script_failure;
        read.number = fields.number;
        read.text = fields.text;
        return read;
    }
    // "COMMAND refused: ..." fits the format too, but names no command.
    if (match_console_format(console_command_format, line, fields) &&
        parse_command(fields.text.data(), fields.text.size(), &read.command) && read.command != Command::status) {
        read.kind = ConsoleKind::command;
        return read;
    }
    return read;
}
