// Starts "/bin/sh -c COMMAND" the way system() does, in a child that shares
// the caller's memory until it has executed the shell (a clone with CLONE_VM
// and CLONE_VFORK, on a stack of its own), so that no page table is copied
// however large the caller is. Before the exec the child makes a session of
// its own, puts standard input on /dev/null, sets every signal to its default
// with none blocked, closes every descriptor above 2, and drops every
// capability with no way to gain one (no_new_privs). Any failure there, or of
// the exec, ends the child with exit code 127, as system() reports a shell
// that could not be run.
#pragma once

#include <sys/types.h>

namespace platform {

// Returns the child's process id once it has executed the shell or ended, or
// -1 with errno set when no child could be started. The caller waits for it.
pid_t start_shell(const char* command);

}  // namespace platform
