#include "app/command_server.h"

#include <errno.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "app/command_peer.h"
#include "app/command_socket.h"
#include "app/console_lines.h"
#include "platform/command_socket_path.h"
#include "platform/platform.h"

namespace {

// One wake of the loop takes at most this many new connections, so that a
// flood of them cannot hold the sleep past its deadline; the rest wait in the
// listening socket's backlog for the next wake.
constexpr size_t accepts_per_wake = 32;
constexpr int64_t report_interval_ms = 1000;

const char* const cause_text[] = {
    console_command_cause_not_allowed, console_command_cause_unknown, console_command_cause_too_long,
    console_command_cause_busy,        console_command_cause_silent,
};

// Long enough for the whole of a path that is too long, for its line.
char socket_path[4096 + platform::socket_path_limit];

// An answer that does not fit the socket's buffer now is dropped: the client
// asked and did not read.
void send_line(int fd, const char* text)
{
    platform::send_without_waiting(fd, text, std::strlen(text));
}

}  // namespace

void CommandServer::open(const char* program, const char* runtime_directory)
{
    if (!platform::command_socket_path(program, runtime_directory, socket_path, sizeof socket_path)) {
        fprintf(stderr, console_command_socket_missing_format, socket_path, console_command_socket_path_too_long);
        return;
    }
    _have_group = find_command_group(&_group);
    const char* reason = "";
    _listener = open_command_socket(socket_path, _have_group, _group, &reason);
    if (_listener < 0) fprintf(stderr, console_command_socket_missing_format, socket_path, reason);
}

size_t CommandServer::fill(pollfd* fds, size_t capacity) const
{
    size_t count = 0;
    if (_listener >= 0 && count < capacity) fds[count++] = pollfd{_listener, POLLIN, 0};
    for (const Client& client : _clients) {
        if (client.fd >= 0 && !client.complete && count < capacity) fds[count++] = pollfd{client.fd, POLLIN, 0};
    }
    return count;
}

void CommandServer::serve(const pollfd* fds, size_t count, int64_t now_ms)
{
    for (size_t i = 0; i < count; ++i) {
        if (fds[i].revents == 0) continue;
        if (fds[i].fd == _listener) {
            accept_clients(now_ms);
            continue;
        }
        for (Client& client : _clients)
            if (client.fd == fds[i].fd && !client.complete) read_client(client);
    }
}

void CommandServer::accept_clients(int64_t now_ms)
{
    for (size_t n = 0; n < accepts_per_wake; ++n) {
        const int fd = accept4(_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;
        if (!peer_allowed(fd, _have_group, _group)) {
            refuse(fd, not_allowed);
            continue;
        }
        Client* free_slot = nullptr;
        for (Client& client : _clients)
            if (client.fd < 0) free_slot = &client;
        if (free_slot == nullptr) {
            refuse(fd, busy);
            continue;
        }
        *free_slot = Client{};
        free_slot->fd = fd;
        free_slot->since_ms = now_ms;
    }
}

// One command, one line: anything after the newline, or no newline within
// max_request bytes, is refused.
void CommandServer::read_client(Client& client)
{
    const ssize_t got = recv(client.fd, client.text + client.length, sizeof client.text - client.length, 0);
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (got <= 0) {
        drop(client);
        return;
    }
    client.length += static_cast<size_t>(got);
    const char* newline = static_cast<const char*>(std::memchr(client.text, '\n', client.length));
    if (newline == nullptr) {
        if (client.length == sizeof client.text) {
            refuse(client.fd, too_long);
            client = Client{};
        }
        return;
    }
    const size_t words = static_cast<size_t>(newline - client.text);
    if (words + 1 != client.length || !parse_command(client.text, words, &client.command)) {
        refuse(client.fd, unknown);
        client = Client{};
        return;
    }
    client.complete = true;
    client.order = _next_order++;
}

void CommandServer::refuse(int fd, Cause cause)
{
    char reply[max_reply];
    snprintf(reply, sizeof reply, reply_refused_format, cause_text[cause]);
    send_line(fd, reply);
    close(fd);
    _refused[cause] = true;
}

void CommandServer::drop(Client& client)
{
    close(client.fd);
    client = Client{};
}

void CommandServer::report_refusals(int64_t now_ms)
{
    for (int cause = 0; cause < cause_count; ++cause) {
        if (!_refused[cause]) continue;
        if (_ever_reported[cause] && now_ms - _reported_ms[cause] < report_interval_ms) continue;
        printf(console_command_refused_format, cause_text[cause]);
        _refused[cause] = false;
        _ever_reported[cause] = true;
        _reported_ms[cause] = now_ms;
    }
}

// The complete command that came first, among those taken or not yet taken.
// The order wraps after 2^32 commands: compared as a difference.
CommandServer::Client* CommandServer::earliest(bool taken)
{
    Client* first = nullptr;
    for (Client& client : _clients) {
        if (client.fd < 0 || !client.complete || client.taken != taken) continue;
        if (first == nullptr || static_cast<int32_t>(client.order - first->order) < 0) first = &client;
    }
    return first;
}

bool CommandServer::idle() const
{
    for (const Client& client : _clients)
        if (client.fd >= 0) return false;
    for (bool refused : _refused)
        if (refused) return false;
    return true;
}

size_t CommandServer::take(Command* commands, size_t capacity, int64_t now_ms)
{
    for (Client& client : _clients) {
        if (client.fd >= 0 && !client.complete && now_ms - client.since_ms >= client_patience_ms) {
            refuse(client.fd, silent);
            client = Client{};
        }
    }
    report_refusals(now_ms);
    // In the order the commands came: the clients' slots say nothing of it.
    size_t count = 0;
    while (count < capacity) {
        Client* next = earliest(false);
        if (next == nullptr) break;
        next->taken = true;
        commands[count++] = next->command;
    }
    return count;
}

// In the order the commands came, as they were applied.
void CommandServer::answer(const char* status_line)
{
    for (;;) {
        Client* next = earliest(true);
        if (next == nullptr) return;
        send_line(next->fd, next->command == Command::status ? status_line : reply_ok);
        drop(*next);
    }
}
