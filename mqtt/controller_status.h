// The controller's answer to "status", read back through the format that
// writes it (app/console_lines.h).
#pragma once

#include <string_view>

struct ControllerStatus {
    bool light_on = false;
    bool automatic = false;  // the automation switches the light
    bool held = false;       // "off" keeps the light off until the room is quiet
};

// line: without its line end. False for anything but a status line.
bool read_status_line(std::string_view line, ControllerStatus& status);
