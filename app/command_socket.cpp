#include "app/command_socket.h"

#include <errno.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "app/console_lines.h"
#include "platform/command_socket_path.h"
#include "platform/conventions.h"

namespace {

// Clients that connected while the loop was busy wait here; more are refused
// by the kernel until the loop takes them.
constexpr int listen_backlog = 16;
constexpr mode_t mode_for_group = 0660;
constexpr mode_t mode_for_owner = 0600;

// The path was made to fit a socket address (command_socket_path).
sockaddr_un address_of(const char* path)
{
    sockaddr_un address;
    platform::command_socket_address(path, &address);
    return address;
}

// No socket: -1, with the reason (a text of console_lines.h, or strerror's of
// the failure's errno, which the descriptor's owner kept).
int no_socket(const char** reason, const char* why)
{
    *reason = why != nullptr ? why : strerror(errno);
    return -1;
}

// Binds with a umask that gives the group and others nothing, so that the
// socket is never more open than its owner's before its group is set, whatever
// the umask the controller was started with.
int bind_owner_only(int fd, const sockaddr* name, socklen_t size)
{
    const mode_t umask_before = umask(0177);
    const int bound = bind(fd, name, size);
    const int error = errno;
    umask(umask_before);
    errno = error;
    return bound;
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

// Bound as the owner's alone: the group first, then the mode, so that the
// mode never lets the wrong group in.
void give_to_group(const char* path, bool have_group, gid_t group)
{
    const bool grouped = have_group && chown(path, static_cast<uid_t>(-1), group) == 0;
    chmod(path, grouped ? mode_for_group : mode_for_owner);
}

}  // namespace

int open_command_socket(const char* path, bool have_group, gid_t group, const char** reason)
{
    platform::Descriptor fd(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (fd.get() < 0) return no_socket(reason, nullptr);
    const sockaddr_un address = address_of(path);
    const sockaddr* name = reinterpret_cast<const sockaddr*>(&address);
    if (bind_owner_only(fd.get(), name, sizeof address) != 0) {
        if (errno != EADDRINUSE) return no_socket(reason, nullptr);
        const Occupant found = occupant(path);
        errno = EADDRINUSE;
        if (found == Occupant::listening) return no_socket(reason, console_command_socket_in_use);
        if (found == Occupant::other) return no_socket(reason, nullptr);
        if (unlink(path) != 0 || bind_owner_only(fd.get(), name, sizeof address) != 0)
            return no_socket(reason, nullptr);
    }
    give_to_group(path, have_group, group);
    if (listen(fd.get(), listen_backlog) != 0) return no_socket(reason, nullptr);
    return fd.release();
}
