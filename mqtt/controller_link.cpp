#include "mqtt/controller_link.h"
#include "platform/command_socket_path.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

ControllerLink::ControllerLink(std::string socket_path, std::function<void(const CommandOutcome&)> on_outcome)
    : _path(std::move(socket_path)), _on_outcome(std::move(on_outcome))
{
}

ControllerLink::~ControllerLink()
{
    if (_fd >= 0) close(_fd);
}

bool ControllerLink::send(Command command)
{
    if (_waiting_count >= waiting_limit) return false;
    _waiting[_waiting_count++] = command;
    return true;
}

bool ControllerLink::waiting(Command command) const
{
    if (_fd >= 0 && _command == command) return true;
    for (size_t i = 0; i < _waiting_count; ++i)
        if (_waiting[i] == command) return true;
    return false;
}

void ControllerLink::controller_down(const std::string& reason)
{
    if (_fd >= 0) finish(false, reason);
    go_down(reason);
}

void ControllerLink::go_down(const std::string& reason)
{
    _reach = Reach::down;
    _down_reason = reason;
    // Nothing is kept for later: a command is for now or not at all.
    while (_waiting_count > 0) {
        CommandOutcome outcome;
        outcome.command = take_first();
        outcome.failure = reason;
        _on_outcome(outcome);
    }
}

short ControllerLink::events() const
{
    return static_cast<short>(_sent < _request.size() ? POLLOUT : POLLIN);
}

void ControllerLink::tick(int64_t now_ms)
{
    if (_fd >= 0 && now_ms >= _deadline_ms)
        finish(false, "no answer from the controller within " + std::to_string(answer_time_limit_ms / 1000) + " s");
    if (_fd < 0 && _waiting_count > 0) start(take_first(), now_ms);
}

int64_t ControllerLink::next_tick_ms(int64_t now_ms) const
{
    if (_fd >= 0) return _deadline_ms;
    return _waiting_count == 0 ? INT64_MAX : now_ms;
}

Command ControllerLink::take_first()
{
    const Command first = _waiting[0];
    for (size_t i = 1; i < _waiting_count; ++i) _waiting[i - 1] = _waiting[i];
    --_waiting_count;
    return first;
}

void ControllerLink::start(Command command, int64_t now_ms)
{
    _command = command;
    _request = std::string(command_words(command)) + "\n";
    _sent = 0;
    _answer.clear();
    _deadline_ms = now_ms + answer_time_limit_ms;

    sockaddr_un address;
    if (!platform::command_socket_address(_path.c_str(), &address)) {
        fail_down("the command socket's path " + _path + " is too long");
        return;
    }
    _fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    // A local stream connects at once or not at all: a full backlog gives
    // EAGAIN, never a connection in progress.
    if (_fd >= 0 && connect(_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        _reach = Reach::up;
        _down_reason.clear();
        write_request();
        return;
    }
    const int error = errno;
    const std::string text = strerror(error);
    if (error == EAGAIN) {
        finish(false, "the controller's command socket " + _path + " is busy");
        return;
    }
    std::string reason;
    switch (error) {
    case ENOENT:
    case ENOTDIR: reason = "no command socket at " + _path; break;
    case ECONNREFUSED: reason = "nothing serves the command socket " + _path + ": " + text; break;
    case EACCES:
    case EPERM:
        reason = "not allowed to use the command socket " + _path + ": " + text +
                 " (the bridge's user must be in the group halvory)";
        break;
    default: reason = "cannot connect to the command socket " + _path + ": " + text; break;
    }
    fail_down(reason);
}

void ControllerLink::fail_down(const std::string& reason)
{
    // Down before the outcome is handed on, so that its taker sees it so.
    _reach = Reach::down;
    _down_reason = reason;
    finish(false, reason);
    go_down(reason);
}

void ControllerLink::handle(short revents, int64_t)
{
    if (_fd < 0) return;
    if (_sent < _request.size()) {
        if (revents & (POLLOUT | POLLERR | POLLHUP)) write_request();
        return;
    }
    if (revents & (POLLIN | POLLERR | POLLHUP)) read_answer();
}

void ControllerLink::write_request()
{
    const ssize_t sent = ::send(_fd, _request.data() + _sent, _request.size() - _sent, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent < 0) {
        if (errno == EAGAIN || errno == EINTR) return;
        finish(false, std::string("cannot send the command to the controller: ") + strerror(errno));
        return;
    }
    _sent += static_cast<size_t>(sent);
}

void ControllerLink::read_answer()
{
    char buffer[max_reply];
    const ssize_t got = recv(_fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got < 0) {
        if (errno == EAGAIN || errno == EINTR) return;
        finish(false, std::string("cannot read the controller's answer: ") + strerror(errno));
        return;
    }
    if (got == 0) {
        finish(false, "the controller closed the connection without an answer");
        return;
    }
    _answer.append(buffer, static_cast<size_t>(got));
    const size_t end = _answer.find('\n');
    if (end != std::string::npos) {
        _answer.resize(end);
        finish(true, "");
    } else if (_answer.size() >= max_reply) {
        finish(false, "the controller's answer is no line of at most " + std::to_string(max_reply) + " bytes");
    }
}

void ControllerLink::finish(bool answered, const std::string& failure)
{
    if (_fd >= 0) close(_fd);
    _fd = -1;
    CommandOutcome outcome;
    outcome.command = _command;
    outcome.answered = answered;
    if (answered) outcome.answer = _answer;
    outcome.failure = failure;
    _request.clear();
    _sent = 0;
    _on_outcome(outcome);
}
