#include "app/command_socket.h"

#include <errno.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "app/console_lines.h"

namespace {

// Clients that connected while the loop was busy wait here; more are refused
// by the kernel until the loop takes them.
constexpr int listen_backlog = 16;
constexpr mode_t mode_for_group = 0660;
constexpr mode_t mode_for_owner = 0600;

sockaddr_un address_of(const char* path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path, std::min(std::strlen(path), sizeof address.sun_path - 1));
    return address;
}

int fail(int fd, const char** reason, const char* why)
{
    const int error = errno;
    if (fd >= 0) close(fd);
    *reason = why != nullptr ? why : strerror(error);
    errno = error;
    return -1;
}

enum class Occupant { other, listening, leftover };

// What holds the path: a socket that nobody listens on is left by a
// controller that was killed. A regular file refuses a connect too, hence the
// lstat first.
Occupant occupant(const char* path)
{
    struct stat status {};
    if (lstat(path, &status) != 0 || !S_ISSOCK(status.st_mode)) return Occupant::other;
    const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) return Occupant::other;
    const sockaddr_un address = address_of(path);
    Occupant found = Occupant::listening;
    if (connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        found = errno == ECONNREFUSED ? Occupant::leftover : Occupant::other;
    close(probe);
    return found;
}

// Bound with the process's umask (the unit's makes it 0700): mode and group
// are set afterwards, the group first, so that the mode never lets the wrong
// group in.
void give_to_group(const char* path, bool have_group, gid_t group)
{
    const bool grouped = have_group && chown(path, static_cast<uid_t>(-1), group) == 0;
    chmod(path, grouped ? mode_for_group : mode_for_owner);
}

}  // namespace

int open_command_socket(const char* path, bool have_group, gid_t group, const char** reason)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail(fd, reason, nullptr);
    const sockaddr_un address = address_of(path);
    const sockaddr* name = reinterpret_cast<const sockaddr*>(&address);
    if (bind(fd, name, sizeof address) != 0) {
        if (errno != EADDRINUSE) return fail(fd, reason, nullptr);
        const Occupant found = occupant(path);
        errno = EADDRINUSE;
        if (found == Occupant::listening) return fail(fd, reason, console_command_socket_in_use);
        if (found == Occupant::other) return fail(fd, reason, nullptr);
        if (unlink(path) != 0 || bind(fd, name, sizeof address) != 0) return fail(fd, reason, nullptr);
    }
    give_to_group(path, have_group, group);
    if (listen(fd, listen_backlog) != 0) return fail(fd, reason, nullptr);
    return fd;
}
