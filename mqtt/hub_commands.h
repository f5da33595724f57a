// The hub's commands, from their MQTT topics to the controller's command
// socket, and the controller's answers back into the states that the bridge
// publishes. The light's command topic takes ON and OFF ("on", "off"),
// "Automatic"'s the same ("auto on", "auto off").
//
// A command is passed on at once or dropped, never kept for later: one that
// arrives retained (the broker hands a retained message on again at every
// connection, long after it was meant), one with another payload, one that
// comes while the controller is down or the bridge is ending. Each cause of a
// drop gives one line a minute at most, with the count of the others.
//
// The states come from the controller itself: "status" is asked at every
// connection to the broker, while the controller is down every probe_period_ms
// until it answers, and after each command it took.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "mqtt/controller_link.h"
#include "mqtt/room_states.h"

constexpr int64_t probe_period_ms = 2000;
constexpr int64_t drop_line_period_ms = 60000;

class HubCommands {
public:
    // log: where the lines go (the bridge's standard error).
    HubCommands(const std::string& node, const std::string& socket_path, RoomStates& states,
                std::function<void(const std::string&)> log);

    // The command topics, to subscribe to at each connection to the broker.
    std::vector<std::string> topics() const;
    // A message on a command topic. taking: whether the bridge takes
    // commands now (not while it ends).
    void message(const std::string& topic, std::string_view payload, bool retained, bool taking, int64_t now_ms);

    // The broker took a connection: the hub is told the controller's states.
    void broker_connected();
    // The controller's service started, or stopped (from its journal).
    void controller_started(int64_t now_ms);
    void controller_stopped();

    // The link's descriptor for poll, and the timers.
    ControllerLink& link() { return _link; }
    void tick(int64_t now_ms);
    int64_t next_tick_ms(int64_t now_ms) const;

private:
    void ask_status();
    void take_outcome(const CommandOutcome& outcome);
    // One line when the controller comes up or goes down.
    void say_reach();
    void drop(const std::string& cause, const std::string& text);

    struct DropCount {
        int64_t said_ms = 0;
        int unsaid = 0;  // dropped since the last line
    };

    std::string _light_topic;
    std::string _automatic_topic;
    RoomStates& _states;
    std::function<void(const std::string&)> _log;
    ControllerLink _link;
    ControllerLink::Reach _reach_said = ControllerLink::Reach::unknown;
    int64_t _now_ms = 0;
    int64_t _probe_at_ms = 0;
    std::map<std::string, DropCount> _drops;  // by cause
};
