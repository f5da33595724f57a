// The light script: the program path with ".sh", run through the shell with
// the argument "on" or "off".
#pragma once

#include <cstddef>

constexpr size_t script_size = 1024;
// The argument slot behind the prefix: "off" and its terminator, with room.
constexpr size_t script_arg_size = 8;
// The prefix with its terminator must leave the whole slot inside script.
constexpr size_t script_prefix_limit = script_size - script_arg_size;

// The command line: the script prefix, then the argument slot at script_arg.
extern char script[script_size];
extern char* script_arg;

// Length of the script prefix that program gives: its script path (with "./"
// in front of a path without "/" or starting with "-"), quoted for the shell
// where needed, and one space.
size_t script_prefix_length(const char* program);
// Whether that prefix fits the command line whole.
bool script_prefix_fits(const char* program);
// Writes the prefix into script and points script_arg behind it. The prefix
// must fit.
void format_script(const char* program);

// The script's path as the shell finds it, unquoted, into buffer (cut to
// size, always terminated); returns its full length, as snprintf does.
size_t script_path(const char* program, char* buffer, size_t size);
// Puts "on" or "off" into the argument slot; returns the whole command line.
const char* script_command(bool on);

// A run that lasts this long is ended, its whole session with it, so that a
// script that hangs (a network tool without a timeout, a script that stops
// its own shell) holds the loop for at most this long. Far longer than any
// script that ends, and shorter than the service's watchdog time.
constexpr int script_time_limit_ms = 60 * 1000;

// Runs the script with "on" or "off" and waits for it, for at most
// script_time_limit_ms; a status other than 0 (a run ended at the limit gives
// that of SIGKILL, 9) is reported on standard output, flushed at once.
// Returns the status.
int control(bool on);
