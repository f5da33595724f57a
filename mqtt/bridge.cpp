#include "mqtt/bridge.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "mqtt/clock.h"
#include "mqtt/problem_log.h"

namespace {

// Input is not read while the broker has this many messages to acknowledge:
// a flood of console lines waits in the pipe or the journal, not in memory.
constexpr size_t in_flight_limit = 64;
// What poll watches, by its place in the array.
enum Watched { watched_stop_signals, watched_broker, watched_input, watched_controller, watched_count };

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

Bridge::Bridge(const BridgeSettings& settings, ConsoleSource& source, const std::string& socket_path)
    : _settings(settings),
      _source(source),
      _link(
          settings, [this] { connected(); },
          [this](const std::string& topic, std::string_view payload, bool retained) {
              take_message(topic, payload, retained);
          }),
      _commands(settings.node, socket_path, _states, log_line)
{
}

void Bridge::connected()
{
    for (const std::string& topic : _commands.topics()) _link.subscribe(topic);
    // The light was a binary sensor before it took commands.
    _link.publish(retired_light_discovery_topic(_settings.discovery_prefix, _settings.node), "", true);
    for (const Entity entity : all_entities)
        _link.publish(discovery_topic(_settings.discovery_prefix, _settings.node, entity),
                      discovery_document(_settings.node, entity), true);
    _link.publish(bridge_availability_topic(_settings.node), payload_online, true);
    _phases.reconnected();
    _states.mark_all_changed();
    _controller_changed = !_controller.empty();
    publish_changes();
    _commands.broker_connected();
}

void Bridge::take_message(const std::string& topic, std::string_view payload, bool retained)
{
    _commands.message(topic, payload, retained, _phases.reads_input(), monotonic_ms());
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
    case ConsoleEvent::Kind::controller_started:
        set_controller(payload_online);
        _commands.controller_started(now_ms);
        break;
    case ConsoleEvent::Kind::controller_stopped:
        set_controller(payload_offline);
        _commands.controller_stopped();
        break;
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
    _stop_signals = stop_signals();
    if (_source.controller_running() >= 0)
        set_controller(_source.controller_running() == 1 ? payload_online : payload_offline);

    for (;;) {
        const int64_t now_ms = monotonic_ms();
        wake(now_ms);
        if (_phases.phase() == BridgePhases::Phase::failed) {
            // No clean disconnection: the broker's last will says offline.
            log_line("the input ended, but the broker " + _settings.host + ":" + std::to_string(_settings.port) +
                     " did not take the states within " + std::to_string(end_time_limit_ms / 1000) + " s");
            return 1;
        }
        if (_phases.over()) break;
        wait(now_ms);
    }
    _source.keep_position(monotonic_ms(), true);
    _link.disconnect();
    close(_stop_signals);
    return 0;
}

void Bridge::wake(int64_t now_ms)
{
    _link.tick(now_ms);
    _states.tick(now_ms);
    _commands.tick(now_ms);
    publish_changes();
    BridgeFacts facts;
    facts.now_ms = now_ms;
    facts.motion_holding = _states.next_tick_ms() != INT64_MAX;
    facts.broker_has_all = _link.connected() && _link.unacknowledged() == 0;
    if (_phases.advance(facts)) _link.publish(bridge_availability_topic(_settings.node), payload_offline, true);
}

bool Bridge::reads_input() const
{
    // A journal waits until the broker is back; a pipe is drained, or its
    // writer would block.
    return _phases.reads_input() && _link.unacknowledged() < in_flight_limit &&
           (_link.connected() || !_source.keeps_unread());
}

void Bridge::wait(int64_t now_ms)
{
    const bool reading = reads_input();
    pollfd watched[watched_count] = {};
    watched[watched_stop_signals] = {_stop_signals, POLLIN, 0};
    watched[watched_broker] = {_link.socket(), _link.socket() >= 0 ? _link.events() : short(0), 0};
    watched[watched_input] = {reading ? _source.fd() : -1, POLLIN, 0};
    ControllerLink& controller = _commands.link();
    watched[watched_controller] = {controller.fd(), controller.events(), 0};
    int64_t deadline_ms =
        std::min({_link.next_tick_ms(), _states.next_tick_ms(), _phases.deadline_ms(), _commands.next_tick_ms(now_ms)});
    if (reading && _input_more) deadline_ms = now_ms;
    // A source without a descriptor to wait on is read at every wake-up,
    // at least once a second.
    poll(watched, watched_count, poll_timeout(deadline_ms, now_ms));

    const int64_t woke_ms = monotonic_ms();
    if (watched[watched_stop_signals].revents & POLLIN) take_stop_signals(woke_ms);
    const pollfd& broker = watched[watched_broker];
    if (broker.fd >= 0 && broker.revents != 0) _link.handle(broker.revents, woke_ms);
    const pollfd& answer = watched[watched_controller];
    if (answer.fd >= 0 && answer.revents != 0) controller.handle(answer.revents, woke_ms);
    const pollfd& input = watched[watched_input];
    if (reading && (_input_more || input.revents != 0 || input.fd < 0)) read_input(woke_ms);
}

void Bridge::take_stop_signals(int64_t now_ms)
{
    signalfd_siginfo info;
    while (read(_stop_signals, &info, sizeof info) == sizeof info) {
    }
    _phases.stop_signal(now_ms);
}

void Bridge::read_input(int64_t now_ms)
{
    const bool open = _source.take([&](const ConsoleEvent& event) { take(event, now_ms); }, _input_more);
    _source.keep_position(now_ms, false);
    if (!open) _phases.input_ended(now_ms);
}
