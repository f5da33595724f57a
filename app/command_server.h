// The command socket's clients, served in the control loop's one thread:
// accepted, checked and read while the cycle sleeps (RPIO::delayServing),
// their commands taken and answered at the start of the next cycle. No read
// ever blocks: every descriptor is non-blocking and read only when poll says
// so. A bounded number of clients at once; one that stays silent or leaves a
// partial command is closed within a second; refusals are counted by cause
// and told on the console at most once per cause and second.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "app/command_protocol.h"

class CommandServer {
public:
    static constexpr size_t max_clients = 16;
    // A client is given this long to send its command, so that the check at
    // the start of a cycle (300 ms apart) closes it within a second.
    static constexpr int64_t client_patience_ms = 700;

    // Opens the socket for the program path, in the runtime folder when there
    // is one. Without a socket one line on standard error says why (the
    // journal's, under the unit), so that standard output stays the room's
    // own lines; the loop runs on.
    void open(const char* program, const char* runtime_directory);

    // The descriptors to wait on, and what to do when one is ready.
    size_t fill(pollfd* fds, size_t capacity) const;
    void serve(const pollfd* fds, size_t count, int64_t now_ms);

    // No client and no refusal to tell: take() would do nothing.
    bool idle() const;

    // At the start of a cycle: closes the clients whose time is up, writes
    // the refusal lines that are due, and hands over the commands received,
    // in the order they came. Each stays open until answer().
    size_t take(Command* commands, size_t capacity, int64_t now_ms);
    // Answers the commands taken: status with the status line, the others
    // with reply_ok; then closes their connections.
    void answer(const char* status_line);

private:
    enum Cause { not_allowed, unknown, too_long, busy, silent, cause_count };

    struct Client {
        int fd = -1;
        int64_t since_ms = 0;
        size_t length = 0;
        char text[max_request] = {};
        bool complete = false;
        bool taken = false;
        Command command = Command::status;
        uint32_t order = 0;
    };

    Client* earliest(bool taken);
    void accept_clients(int64_t now_ms);
    void read_client(Client& client);
    void refuse(int fd, Cause cause);
    void drop(Client& client);
    void report_refusals(int64_t now_ms);

    int _listener = -1;
    bool _have_group = false;
    gid_t _group = 0;
    Client _clients[max_clients];
    uint32_t _next_order = 0;
    bool _refused[cause_count] = {};
    int64_t _reported_ms[cause_count] = {};
    bool _ever_reported[cause_count] = {};
};
