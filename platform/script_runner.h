// Runs a command line through /bin/sh as system() does, in a child that keeps
// nothing of the caller but its standard output and error: the same status
// value, the caller ignoring SIGINT and SIGQUIT and blocking SIGCHLD while it
// waits; the child in a session of its own, with standard input on /dev/null,
// every signal at its default and none blocked, no descriptor above 2, and no
// capability, nor any way to gain one (no_new_privs). Shared by the Pi's
// platform layer, the simulated board and the check program.
#pragma once

namespace platform {

constexpr int no_time_limit = 0;

struct ShellRun {
    // The wait status as system() gives it: -1 when no child could be
    // started; 127 << 8 when the shell could not be executed.
    int status;
    // The time limit passed: the child's whole session was killed (SIGKILL),
    // and status says so.
    bool timed_out;
};

// Runs "/bin/sh -c command" and waits for it, for at most limit_ms
// milliseconds when limit_ms is above 0. A null command asks, as system()
// does, whether a shell is there: status is then 1 or 0.
ShellRun run_shell(const char* command, int limit_ms = no_time_limit);

}  // namespace platform
