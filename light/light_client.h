// halvory-light's one exchange with the controller: connect to its command
// socket, send one command line, read the one line it answers.
#pragma once

#include <cstddef>

enum class Exchange {
    answered,     // the answer is in the buffer
    down,         // no socket, or nobody listens: the controller is not running
    not_allowed,  // the socket's mode keeps this user out
    no_answer,    // connected, but no whole line came in time
    failed,       // another error; errno says which
};

// Sends words and a newline to the socket at path and waits up to timeout_ms
// for the answer's line, which goes into answer (NUL-terminated, without the
// newline).
Exchange exchange(const char* path, const char* words, int timeout_ms, char* answer, size_t size);
