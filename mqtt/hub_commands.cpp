#include "mqtt/hub_commands.h"

#include <cstring>

#include "mqtt/controller_status.h"
#include "mqtt/entities.h"

namespace {

// A payload as a line shows it: what anyone on the broker may publish is
// cut short, and only printable ASCII is shown as it is.
std::string shown(std::string_view payload)
{
    constexpr size_t shown_limit = 24;
    std::string text = "'";
    for (size_t i = 0; i < payload.size() && i < shown_limit; ++i)
        text += payload[i] >= ' ' && payload[i] <= '~' ? payload[i] : '?';
    return text + (payload.size() > shown_limit ? "...'" : "'");
}

std::string named(Command command)
{
    return std::string("the command '") + command_words(command) + "'";
}

}  // namespace

HubCommands::HubCommands(const std::string& node, const std::string& socket_path, RoomStates& states,
                         std::function<void(const std::string&)> log)
    : _light_topic(command_topic(node, Entity::light)),
      _automatic_topic(command_topic(node, Entity::automatic)),
      _states(states),
      _log(std::move(log)),
      _link(socket_path, [this](const CommandOutcome& outcome) { take_outcome(outcome); })
{
}

std::vector<std::string> HubCommands::topics() const
{
    return {_light_topic, _automatic_topic};
}

void HubCommands::message(const std::string& topic, std::string_view payload, bool retained, bool taking,
                          int64_t now_ms)
{
    _now_ms = now_ms;
    const bool light = topic == _light_topic;
    if (!light && topic != _automatic_topic) return;
    // An empty message is what removes a retained one from the broker: no
    // command, and nothing to say.
    if (payload.empty()) return;
    const std::string what = shown(payload) + " on " + topic;
    if (retained) {
        drop("retained", "ignored the retained command " + what + " (the hub must publish commands without retain)");
        return;
    }
    Command command;
    if (payload == payload_on) {
        command = light ? Command::on : Command::auto_on;
    } else if (payload == payload_off) {
        command = light ? Command::off : Command::auto_off;
    } else {
        drop("payload", std::string("dropped ") + what + ": a command is " + payload_on + " or " + payload_off);
        return;
    }
    if (!taking) {
        drop("ending", "dropped the command " + what + ": the bridge is ending");
    } else if (_link.reach() == ControllerLink::Reach::down) {
        drop("down", "dropped the command " + what + ": the controller is down (" + _link.down_reason() + ")");
    } else if (!_link.send(command)) {
        drop("busy", "dropped the command " + what + ": " + std::to_string(waiting_limit) +
                         " commands are waiting for the controller");
    }
}

void HubCommands::broker_connected()
{
    ask_status();
}

void HubCommands::controller_started(int64_t now_ms)
{
    // Its socket may not be there yet: if not, the probes go on from here.
    _probe_at_ms = now_ms;
    ask_status();
}

void HubCommands::controller_stopped()
{
    _link.controller_down("its service stopped");
    say_reach();
}

void HubCommands::ask_status()
{
    if (!_link.waiting(Command::status)) _link.send(Command::status);
}

void HubCommands::tick(int64_t now_ms)
{
    _now_ms = now_ms;
    if (_link.reach() != ControllerLink::Reach::up && _link.idle() && now_ms >= _probe_at_ms) {
        ask_status();
        _probe_at_ms = now_ms + probe_period_ms;
    }
    _link.tick(now_ms);
}

int64_t HubCommands::next_tick_ms(int64_t now_ms) const
{
    const int64_t link_ms = _link.next_tick_ms(now_ms);
    const bool probing = _link.reach() != ControllerLink::Reach::up && _link.idle();
    return probing && _probe_at_ms < link_ms ? _probe_at_ms : link_ms;
}

void HubCommands::take_outcome(const CommandOutcome& outcome)
{
    ControllerStatus status;
    if (outcome.answered && outcome.answer.rfind(reply_refused_prefix, 0) == 0) {
        // The bridge's user not in the group halvory, for one.
        const std::string cause = outcome.answer.substr(strlen(reply_refused_prefix));
        drop("refused: " + cause, "the controller refused " + named(outcome.command) + ": " + shown(cause));
    } else if (outcome.command == Command::status) {
        if (outcome.answered && read_status_line(outcome.answer, status)) {
            _states.apply_status(status);
        } else if (outcome.answered) {
            drop("status", "the controller's answer to status is no status line: " + shown(outcome.answer));
        }
    } else if (outcome.answered && outcome.answer + "\n" == reply_ok) {
        // The answer says the command was taken; the states say what it did.
        ask_status();
    } else if (outcome.answered) {
        drop("answer", "the controller's answer to " + named(outcome.command) + " is " + shown(outcome.answer));
    } else {
        drop(outcome.failure, "dropped " + named(outcome.command) + ": " + outcome.failure);
    }
    say_reach();
}

void HubCommands::say_reach()
{
    // A controller that was never reached is not said to be down: the
    // bridge may start first, and a dropped command says why it was.
    const ControllerLink::Reach reach = _link.reach();
    if (reach == _reach_said || reach == ControllerLink::Reach::unknown) return;
    if (reach == ControllerLink::Reach::down && _reach_said == ControllerLink::Reach::unknown) return;
    _reach_said = reach;
    if (reach == ControllerLink::Reach::up)
        _log("the controller answers on " + _link.socket_path());
    else
        _log("the controller is down (" + _link.down_reason() + "): the hub's commands are dropped until it answers");
}

void HubCommands::drop(const std::string& cause, const std::string& text)
{
    const auto found = _drops.find(cause);
    if (found != _drops.end() && _now_ms - found->second.said_ms < drop_line_period_ms) {
        ++found->second.unsaid;
        return;
    }
    DropCount& count = _drops[cause];
    _log(count.unsaid == 0 ? text
                           : text + " (and " + std::to_string(count.unsaid) + " more since the last line of its kind)");
    count.said_ms = _now_ms;
    count.unsaid = 0;
}
