// The command line of halvory-check.
#pragma once

#include <cstdint>

enum class LightRequest { none, on, off };

struct CheckOptions {
    const char* program = "/etc/halvory/halvory";  // names PROGRAM.conf and PROGRAM.sh
    const char* device = "/dev/i2c-1";
    int32_t watch_seconds = 10;
    LightRequest light = LightRequest::none;
};

enum class OptionsResult { run, help, usage_error };

// Reads the options; on a usage error the reason (one line) and then the
// usage text are on standard error; for --help the usage text and for
// --version the version are on standard output (OptionsResult::help).
OptionsResult read_check_options(int argc, char** argv, CheckOptions* options);

// The exit status of a usage error: the one of halvory-timeline and
// halvory-mqtt too. No check has run, so it tells nothing of the board.
constexpr int usage_status = 2;
