#include "platform/script_runner.h"

#include "platform/shell_start.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

constexpr const char shell_path[] = "/bin/sh";
constexpr int64_t ns_per_ms = 1000000;
constexpr int64_t ns_per_s = 1000000000;

// What the caller changes while it waits, to put back afterwards.
struct CallerSignals {
    struct sigaction interrupt;
    struct sigaction quit;
    sigset_t mask;
};

void hold_signals(CallerSignals& saved)
{
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &saved.interrupt);
    sigaction(SIGQUIT, &ignore, &saved.quit);
    sigset_t child;
    sigemptyset(&child);
    sigaddset(&child, SIGCHLD);
    sigprocmask(SIG_BLOCK, &child, &saved.mask);
}

void restore_signals(const CallerSignals& saved)
{
    sigaction(SIGINT, &saved.interrupt, nullptr);
    sigaction(SIGQUIT, &saved.quit, nullptr);
    sigprocmask(SIG_SETMASK, &saved.mask, nullptr);
}

int64_t monotonic_ns()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * ns_per_s + now.tv_nsec;
}

// waitpid, again after a signal; the status, or -1.
int wait_status(pid_t pid)
{
    int status = 0;
    pid_t got;
    do got = waitpid(pid, &status, 0);
    while (got < 0 && errno == EINTR);
    return got == pid ? status : -1;
}

// Whether the child ended by the deadline, sleeping until either: on a
// descriptor for the process where the kernel has them (5.3 and later), else
// on SIGCHLD, which the caller holds blocked.
bool ends_by(pid_t pid, int64_t deadline_ns)
{
#ifdef SYS_pidfd_open
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) {
        int ready;
        do {
            const int64_t left_ms = (deadline_ns - monotonic_ns() + ns_per_ms - 1) / ns_per_ms;
            pollfd entry = {pidfd, POLLIN, 0};
            ready = poll(&entry, 1, left_ms > 0 ? static_cast<int>(left_ms) : 0);
        } while (ready < 0 && errno == EINTR);
        close(pidfd);
        return ready > 0;
    }
#endif
    sigset_t child;
    sigemptyset(&child);
    sigaddset(&child, SIGCHLD);
    for (;;) {
        // Looked at, not reaped: the wait that follows takes the status.
        siginfo_t info = {};
        const int looked = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
        if (looked != 0 || info.si_pid == pid) return true;
        const int64_t left = deadline_ns - monotonic_ns();
        if (left <= 0) return false;
        const timespec wait = {static_cast<time_t>(left / ns_per_s), static_cast<long>(left % ns_per_s)};
        sigtimedwait(&child, nullptr, &wait);
    }
}

// The session a process belongs to, from /proc/PID/stat, or -1; zombies,
// which a kill cannot end, count as none.
long session_of(long pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    char text[512];
    const ssize_t got = read(fd, text, sizeof text - 1);
    close(fd);
    if (got <= 0) return -1;
    text[got] = '\0';
    // After the name in parentheses (which may hold any character): the
    // state, the parent, the process group, the session.
    const char* after_name = std::strrchr(text, ')');
    char state = '\0';
    long parent = 0, group = 0, session = -1;
    if (after_name == nullptr ||
        std::sscanf(after_name + 1, " %c %ld %ld %ld", &state, &parent, &group, &session) != 4 || state == 'Z')
        return -1;
    return session;
}

// Kills every process of the session that leader leads, whatever its process
// group: a command under `timeout`, for one, runs in a group of its own.
// Returns how many were signalled. /proc is read with getdents64 into a
// buffer of its own: the controller's loop allocates nothing, not even here.
int kill_session(pid_t leader)
{
    const int proc = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc < 0) return 0;
    int signalled = 0;
    alignas(8) char entries[4096];
    long got;
    while ((got = syscall(SYS_getdents64, proc, entries, sizeof entries)) > 0) {
        for (long at = 0; at < got;) {
            const char* const entry = entries + at;
            unsigned short length = 0;
            std::memcpy(&length, entry + offsetof(dirent64, d_reclen), sizeof length);
            const char* const name = entry + offsetof(dirent64, d_name);
            at += length;
            if (name[0] < '0' || name[0] > '9') continue;
            const long pid = std::strtol(name, nullptr, 10);
            if (session_of(pid) == static_cast<long>(leader) && kill(static_cast<pid_t>(pid), SIGKILL) == 0)
                ++signalled;
        }
    }
    close(proc);
    return signalled;
}

// Until none is left that a kill can end: a process may fork while the folder
// is read. Bounded, so that nothing can hold the caller here.
constexpr int session_kill_rounds = 100;

}  // namespace

ShellRun run_shell(const char* command, int limit_ms)
{
    if (command == nullptr) return {access(shell_path, X_OK) == 0 ? 1 : 0, false};

    CallerSignals saved;
    hold_signals(saved);
    const int64_t deadline_ns = monotonic_ns() + static_cast<int64_t>(limit_ms) * ns_per_ms;
    const pid_t pid = start_shell(command);

    ShellRun run = {-1, false};
    if (pid > 0) {
        if (limit_ms > 0 && !ends_by(pid, deadline_ns)) {
            // The shell leads its own session and process group, made before
            // start_shell returned: the kill reaches whatever it started there
            // too, and the session's other groups are found one by one.
            if (kill(-pid, SIGKILL) != 0) kill(pid, SIGKILL);
            int rounds = 0;
            while (rounds++ < session_kill_rounds && kill_session(pid) > 0) continue;
            run.timed_out = true;
        }
        run.status = wait_status(pid);
    }
    restore_signals(saved);
    return run;
}

}  // namespace platform
