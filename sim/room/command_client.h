// The scenario's `command` statements: the room's people sending commands to
// the controller through its real command socket, as halvory-light does. Each
// statement connects and sends its words; the answer, once the controller
// gives it, is traced as a `reply` line at the moment it was sent.
#pragma once

#include <cstddef>

namespace sim {

// Connects to the program's command socket and sends the words with their
// newline. A connect that fails is traced at once as the reply.
void send_command(const char* words, size_t length);
// Traces the answers that have arrived, and forgets the clients that have
// their answer.
void take_replies();
// Forgets every client, untraced.
void command_clients_reset();

}  // namespace sim
