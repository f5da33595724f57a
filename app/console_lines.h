// Every text the controller writes, as the printf format it is written with:
// its console lines, its start-up errors and its usage text. This is their one
// home: the controller prints them from here, and the programs around it
// include this header wherever they read or quote one (halvory-mqtt reads the
// lines back through these formats, halvory-check quotes the controller's
// errors in its to-do texts by formatting them here).
//
// A new text of the controller's goes here, as one
//     constexpr char console_<what>[] = "...";
// of string literals (and <cinttypes> macros), used directly as the format of
// its printf call, never chosen at run time, so that -Wformat checks every
// call; a text without conversions is written with fputs. A value that a text
// shows and the code also holds (a default, a period) is passed as an
// argument from the code's own constant, never written into the text.
// The timeline's Python patterns are tested against this file
// (tests/timeline/console_texts_test.py reads every declaration here and
// fails on one it cannot read or does not know), so a new text also needs a
// row there.
#pragma once

#include <cinttypes>

// ---- The console lines, on standard output ------------------------------------

// Motion, with the light level in whole lux: at or above the threshold, below
// it (the light timer restarts), and a failed measurement.
constexpr char console_pir_format[] = "PIR (%d)\n";
constexpr char console_pir_dark_format[] = "PIR (%d-)\n";
constexpr char console_pir_unmeasured[] = "PIR (?)\n";

// Someone close, and the light, each with console_on or console_off.
constexpr char console_proximity_format[] = "PS %s\n";
constexpr char console_light_format[] = "LIGHT %s\n";
constexpr char console_on[] = "ON";
constexpr char console_off[] = "OFF";

// The settings echo, after each reading of the settings file.
constexpr char console_lux_threshold_format[] = "lux_threshold    = %d lux\n";
constexpr char console_delay_light_off_format[] = "delay_light_off  = %d sec\n";
constexpr char console_light_ctrl_cycle_format[] = "light_ctrl_cycle = %d sec\n";

// A light script run that did not end with status 0: its command line and the
// status that system gave.
constexpr char console_script_failure_format[] = "system(\"%s\") = %d\n";

// The lines that a reader of standard output that stopped taking them cost:
// their count, and "s" for a count other than 1.
constexpr char console_lines_dropped_format[] =
    "console: %" PRIu64 " line%s dropped while standard output was blocked\n";

// ---- The start-up's errors, on standard output --------------------------------

constexpr char console_program_path_too_long[] = "Error: program path too long for the light script command line\n";
// The I2C device's path and the system's error text.
constexpr char console_twi_begin_failure_format[] = "Error: TWI::begin(%s) = %s\n";
// The system's error text, for the peripherals that could not be set up.
constexpr char console_rpio_begin_failure_format[] = "Error: RPIO::begin() = %s\n";
constexpr char console_capset_failure_format[] = "Error: capset() = %s\n";

// ---- The usage text, on standard error ----------------------------------------

// With the default I2C device.
constexpr char console_usage_format[] =
    "Halvory, Version 1.00\n"
    "Copyright (C) 2026 Halvory developers\n"
    "\n"
    "options: -d device ... I2C device name (\"%s\")\n";
// After the usage text: an option's letter, or a word that is no option.
constexpr char console_invalid_option_format[] = "\ninvalid option: %c\n";
constexpr char console_invalid_word_format[] = "\ninvalid option: %s\n";

// ---- Commands through the command socket, on standard output ---------------

// Commands through the command socket. A command that changes the light, the
// automation or the hold gives one line with its own words ("on", "off",
// "auto off", "auto on"); the hold that "off" starts ends with its own line
// once the room has been quiet for delay_light_off.
constexpr char console_command_format[] = "COMMAND %s\n";
constexpr char console_hold_over[] = "HOLD OFF\n";
// A client that was refused or dropped, one line per cause and second, with
// one of the causes below.
constexpr char console_command_refused_format[] = "COMMAND refused: %s\n";
constexpr char console_command_cause_not_allowed[] = "not allowed";
constexpr char console_command_cause_unknown[] = "unknown command";
constexpr char console_command_cause_too_long[] = "too long";
constexpr char console_command_cause_busy[] = "too many clients";
constexpr char console_command_cause_silent[] = "silent client";
// No command socket, on standard error: its path and why; the loop runs on
// without one.
constexpr char console_command_socket_missing_format[] = "no command socket at %s: %s\n";
constexpr char console_command_socket_path_too_long[] = "path too long";
constexpr char console_command_socket_in_use[] = "in use by a running controller";

// The answer to "status", in lower case: the light, the automation and the
// hold, each with console_status_on or console_status_off.
constexpr char console_status_line_format[] = "light %s auto %s hold %s\n";
constexpr char console_status_on[] = "on";
constexpr char console_status_off[] = "off";
