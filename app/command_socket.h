// The command socket's listening end: bound at its path, given to the group
// that may command, listening. A socket that a controller left behind is
// removed, and only then: when a connect to it is refused. Nothing else at
// that path is ever removed.
#pragma once

#include <sys/types.h>

// The listening descriptor (non-blocking, close-on-exec), or -1 with *reason
// saying why there is none (a text of console_lines.h or strerror's).
int open_command_socket(const char* path, bool have_group, gid_t group, const char** reason);
