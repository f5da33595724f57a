// The controller's own lines as the check quotes them in its to-do texts:
// written through the controller's formats (app/console_lines.h), so that
// they read as the controller would print them, without the line end.
#pragma once

#include "app/light_script.h"

struct QuotedLine {
    // A script failure's line holds a whole command line.
    char text[script_size + 32];
};

// The controller's start-up failure for error: "Error: RPIO::begin() = ...".
QuotedLine start_up_failure(int error);
// A run of the light script that ended with status: "system(\"...\") = ...".
QuotedLine script_failure(const char* command, int status);
