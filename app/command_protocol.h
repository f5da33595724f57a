// The command socket's protocol, for the controller and its clients. A client
// connects, sends one command as one line ("on\n", "auto off\n"; at most
// max_request bytes with the newline) and reads one line back: reply_ok, the
// status line (console_lines.h), or "refused: CAUSE". The controller then
// closes the connection. Commands are applied at the start of the loop's next
// cycle and answered there, so an answer comes within one cycle.
#pragma once

#include <cstddef>

enum class Command { on, off, auto_off, auto_on, status };

constexpr size_t max_request = 16;
constexpr char reply_ok[] = "ok\n";
constexpr char reply_refused_format[] = "refused: %s\n";
constexpr char reply_refused_prefix[] = "refused: ";
// The longest answer: a refusal with its cause, or the status line.
constexpr size_t max_reply = 48;

// The command that these words name, exactly as written (no newline). False
// for any other text.
bool parse_command(const char* words, size_t length, Command* command);
// The words of a command, as sent and as the console lines show them.
const char* command_words(Command command);
