// What one of the controller's console lines says, read through the formats
// that the controller writes them with (app/console_lines.h).
#pragma once

#include <cstdint>
#include <string_view>

#include "app/command_protocol.h"

enum class ConsoleKind {
    none,              // not a console line
    motion,            // "PIR (...)": level holds the light level, or measured is false
    proximity,         // "PS ON" / "PS OFF"
    light,             // "LIGHT ON" / "LIGHT OFF"
    lux_threshold,     // the settings echo, one line each: number
    delay_light_off,   // in seconds
    light_ctrl_cycle,  // in seconds
    script_failure,    // text: the command line; number: the status of system
    command,           // "COMMAND auto off": a command that changed something
};

struct ConsoleLine {
    ConsoleKind kind = ConsoleKind::none;
    int32_t number = 0;                 // light level, setting or status
    bool measured = false;              // motion: the light level was measured
    bool on = false;                    // proximity, light
    std::string_view text;              // script_failure: the command line, inside the line read
    Command command = Command::status;  // command: which
};

// line: without its line end.
ConsoleLine read_console_line(std::string_view line);
