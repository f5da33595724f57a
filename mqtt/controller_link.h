// The bridge's way to the controller's command socket: one command at a time,
// each on a connection of its own (the controller answers one line and
// closes). Every call is non-blocking, and an answer is waited for at most
// answer_time_limit_ms, so the bridge's loop never stalls on the controller.
// A socket that is missing or that nobody serves is "controller down".
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "app/command_protocol.h"

// The controller answers at the start of its next cycle, after a light script
// that the cycle runs: a few seconds at most.
constexpr int64_t answer_time_limit_ms = 5000;
// Commands waiting for their turn; one past them is refused.
constexpr size_t waiting_limit = 8;

// What became of one command.
struct CommandOutcome {
    Command command = Command::status;
    bool answered = false;  // the controller's line is in answer
    std::string answer;     // without its line end
    std::string failure;    // not answered: why
};

class ControllerLink {
public:
    enum class Reach {
        unknown,  // not tried yet
        up,       // the last connection was taken
        down,     // the last one found no socket, or nobody serving it
    };

    ControllerLink(std::string socket_path, std::function<void(const CommandOutcome&)> on_outcome);
    ~ControllerLink();
    ControllerLink(const ControllerLink&) = delete;
    ControllerLink& operator=(const ControllerLink&) = delete;

    // Queues a command for the next tick; false when waiting_limit are waiting.
    bool send(Command command);
    // The controller is known to be down (its service stopped): the waiting
    // commands fail with reason, and so does the one being answered.
    void controller_down(const std::string& reason);

    Reach reach() const { return _reach; }
    // Why the controller is down, while it is.
    const std::string& down_reason() const { return _down_reason; }
    // Nothing waiting and nothing being answered.
    bool idle() const { return _fd < 0 && _waiting_count == 0; }
    bool waiting(Command command) const;

    // For poll: the connection (-1 while there is none) and its events.
    int fd() const { return _fd; }
    short events() const;
    void handle(short revents, int64_t now_ms);
    // Starts the next command, and gives up on an answer that is late.
    void tick(int64_t now_ms);
    int64_t next_tick_ms(int64_t now_ms) const;

    const std::string& socket_path() const { return _path; }

private:
    void start(Command command, int64_t now_ms);
    Command take_first();
    void write_request();
    void read_answer();
    void finish(bool answered, const std::string& failure);
    void go_down(const std::string& reason);
    // The command being started fails, and the controller is down.
    void fail_down(const std::string& reason);

    std::string _path;
    std::function<void(const CommandOutcome&)> _on_outcome;
    // In the order they came: a fixed list, as its bound is.
    Command _waiting[waiting_limit] = {};
    size_t _waiting_count = 0;
    Reach _reach = Reach::unknown;
    std::string _down_reason;

    // The command being answered.
    int _fd = -1;
    Command _command = Command::status;
    std::string _request;
    size_t _sent = 0;
    std::string _answer;
    int64_t _deadline_ms = 0;
};
