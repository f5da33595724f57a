#include "mqtt/bridge.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstring>

#include "mqtt/clock.h"
#include "mqtt/problem_log.h"

namespace {

// Input is not read while the broker has this many messages to acknowledge:
// a flood of console lines waits in the pipe or the journal, not in memory.
constexpr size_t in_flight_limit = 64;
// At the input's end, what is left is published within this time.
constexpr int64_t end_time_limit_ms = 10000;
// At a stop signal, the bridge says it is offline within this time, or
// leaves that to its last will.
constexpr int64_t stop_time_limit_ms = 3000;

constexpr Entity all_entities[entity_count] = {
    Entity::light,         Entity::motion,          Entity::light_level,      Entity::someone_close,
    Entity::lux_threshold, Entity::delay_light_off, Entity::light_ctrl_cycle, Entity::script_failure,
};

// SIGTERM and SIGINT as a descriptor, so that poll sees them.
int stop_signals()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    signal(SIGPIPE, SIG_IGN);
    return signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
}

int poll_timeout(int64_t deadline_ms, int64_t now_ms)
{
    if (deadline_ms <= now_ms) return 0;
    return static_cast<int>(std::min<int64_t>(deadline_ms - now_ms, 1000));
}

}  // namespace

Bridge::Bridge(const BridgeSettings& settings, ConsoleSource& source)
    : _settings(settings), _source(source), _link(settings, [this] { connected(); })
{
}

void Bridge::connected()
{
    for (const Entity entity : all_entities)
        _link.publish(discovery_topic(_settings.discovery_prefix, _settings.node, entity),
                      discovery_document(_settings.node, entity), true);
    _link.publish(bridge_availability_topic(_settings.node), payload_online, true);
    _states.mark_all_changed();
    _controller_changed = !_controller.empty();
    publish_changes();
}

void Bridge::set_controller(const char* payload)
{
    if (_controller == payload) return;
    _controller = payload;
    _controller_changed = true;
}

void Bridge::take(const ConsoleEvent& event, int64_t now_ms)
{
    switch (event.kind) {
    case ConsoleEvent::Kind::line: _states.apply(event.line, event.seen_ms, now_ms, event.wall_us); break;
    case ConsoleEvent::Kind::controller_started: set_controller(payload_online); break;
    case ConsoleEvent::Kind::controller_stopped: set_controller(payload_offline); break;
    }
    publish_changes();
}

void Bridge::publish_changes()
{
    if (_controller_changed) {
        _controller_changed = false;
        _link.publish(controller_availability_topic(_settings.node), _controller, true);
    }
    for (const Entity entity : all_entities)
        if (_states.take_change(entity))
            _link.publish(state_topic(_settings.node, entity), _states.state(entity).payload, true);
}

int Bridge::run()
{
    std::string error;
    if (!_link.begin(error)) {
        log_line(error);
        return 1;
    }
    const int signals = stop_signals();
    if (_source.controller_running() >= 0)
        set_controller(_source.controller_running() == 1 ? payload_online : payload_offline);

    bool input_open = true;
    bool more = false;
    bool stopping = false;  // a stop signal came
    bool offline_sent = false;
    int64_t end_deadline_ms = INT64_MAX;
    for (;;) {
        const int64_t now_ms = monotonic_ms();
        _link.tick(now_ms);
        _states.tick(now_ms);
        publish_changes();

        // At the input's end, motion still goes off as it would have: the
        // hold after the last PIR line is part of what the input said.
        const bool ending = stopping || (!input_open && _states.next_tick_ms() == INT64_MAX);
        if (ending) {
            if (_link.connected() && _link.unacknowledged() == 0) {
                if (offline_sent) break;
                _link.publish(bridge_availability_topic(_settings.node), payload_offline, true);
                offline_sent = true;
            }
            if (now_ms >= end_deadline_ms) {
                if (stopping) break;
                log_line("the input ended, but the broker " + _settings.host + ":" + std::to_string(_settings.port) +
                         " did not take the states within " + std::to_string(end_time_limit_ms / 1000) + " s");
                return 1;
            }
        }

        pollfd fds[3] = {};
        fds[0] = {signals, POLLIN, 0};
        fds[1] = {_link.socket(), _link.socket() >= 0 ? _link.events() : short(0), 0};
        const bool reading = input_open && !stopping && _link.unacknowledged() < in_flight_limit &&
                             (_link.connected() || !_source.keeps_unread());
        fds[2] = {reading ? _source.fd() : -1, POLLIN, 0};
        int64_t deadline_ms = std::min({_link.next_tick_ms(), _states.next_tick_ms(), end_deadline_ms});
        if (reading && more) deadline_ms = now_ms;
        // A source without a descriptor to wait on is read at every wake-up,
        // at least once a second.
        poll(fds, 3, poll_timeout(deadline_ms, now_ms));

        const int64_t woke_ms = monotonic_ms();
        if (fds[0].revents & POLLIN) {
            signalfd_siginfo info;
            while (read(signals, &info, sizeof info) == sizeof info) {
            }
            if (!stopping) {
                stopping = true;
                end_deadline_ms = woke_ms + stop_time_limit_ms;
            }
        }
        if (fds[1].fd >= 0 && fds[1].revents != 0) _link.handle(fds[1].revents, woke_ms);
        if (reading && (more || fds[2].revents != 0 || fds[2].fd < 0)) {
            input_open = _source.take([&](const ConsoleEvent& event) { take(event, woke_ms); }, more);
            _source.keep_position(woke_ms, false);
            if (!input_open) end_deadline_ms = woke_ms + end_time_limit_ms;
        }
    }
    _source.keep_position(monotonic_ms(), true);
    _link.disconnect();
    close(signals);
    return 0;
}
