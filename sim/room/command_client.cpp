#include "sim/room/command_client.h"

#include <errno.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <algorithm>
#include <cstring>

#include "platform/command_socket_path.h"
#include "sim/outputs/trace.h"

namespace sim {

namespace {

// Clients whose answer has not come yet. The controller answers within a
// cycle, or refuses at once, so a few suffice; beyond them the statement is
// traced as refused by the room.
constexpr int max_waiting = 64;
constexpr size_t max_answer = 64;

struct Waiting {
    int fd;
    size_t length;
    char answer[max_answer];
};

Waiting waiting[max_waiting];
int waiting_count = 0;

const char* connect_error_name(int error)
{
    switch (error) {
    case ENOENT: return "ENOENT";
    case ECONNREFUSED: return "ECONNREFUSED";
    case EAGAIN: return "EAGAIN";
    case EACCES: return "EACCES";
    default: return "EIO";
    }
}

// The answer without its newline, or what arrived before the controller
// closed the connection.
void trace_answer(const Waiting& client)
{
    size_t length = client.length;
    if (length > 0 && client.answer[length - 1] == '\n') --length;
    trace("reply %.*s", static_cast<int>(length), client.answer);
}

// True when the client is done: its whole answer, or the end of the
// connection, has arrived.
bool read_answer(Waiting& client)
{
    for (;;) {
        if (client.length == sizeof client.answer) return true;
        const ssize_t got =
            recv(client.fd, client.answer + client.length, sizeof client.answer - client.length, MSG_DONTWAIT);
        if (got < 0) return errno != EAGAIN && errno != EINTR;
        if (got == 0) return true;
        client.length += static_cast<size_t>(got);
        if (client.answer[client.length - 1] == '\n') return true;
    }
}

}  // namespace

void send_command(const char* words, size_t length)
{
    char path[platform::socket_path_limit + 1];
    if (!platform::command_socket_path(program_invocation_name, std::getenv("RUNTIME_DIRECTORY"), path, sizeof path)) {
        trace("reply no socket ENAMETOOLONG");
        return;
    }
    if (waiting_count == max_waiting) {
        trace("reply no socket EMFILE");
        return;
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path, std::min(std::strlen(path), sizeof address.sun_path - 1));
    if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        trace("reply no socket %s", connect_error_name(errno));
        if (fd >= 0) close(fd);
        return;
    }
    char line[max_answer];
    if (length > sizeof line - 1) length = sizeof line - 1;
    std::memcpy(line, words, length);
    line[length] = '\n';
    send(fd, line, length + 1, MSG_DONTWAIT | MSG_NOSIGNAL);
    waiting[waiting_count++] = Waiting{fd, 0, {}};
}

void take_replies()
{
    int kept = 0;
    for (int i = 0; i < waiting_count; ++i) {
        if (read_answer(waiting[i])) {
            trace_answer(waiting[i]);
            close(waiting[i].fd);
        } else {
            waiting[kept++] = waiting[i];
        }
    }
    waiting_count = kept;
}

void command_clients_reset()
{
    for (int i = 0; i < waiting_count; ++i) close(waiting[i].fd);
    waiting_count = 0;
}

}  // namespace sim
