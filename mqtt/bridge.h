// The bridge's loop: console events in, the entities' states out, and the
// hub's commands on to the controller; one poll over the input, the broker's
// socket, the controller's command socket, the stop signals and the timers.
// Its phases (bridge_phases.h) say what it reads and when it ends.
#pragma once

#include <string>

#include "mqtt/bridge_phases.h"
#include "mqtt/bridge_settings.h"
#include "mqtt/broker_link.h"
#include "mqtt/console_source.h"
#include "mqtt/hub_commands.h"
#include "mqtt/room_states.h"

class Bridge {
public:
    // socket_path: the controller's command socket.
    Bridge(const BridgeSettings& settings, ConsoleSource& source, const std::string& socket_path);

    // Runs until the input ends (standard input) or a stop signal. Returns the
    // exit status: 0, or 1 when the broker could not be set up or, at the
    // input's end, not be reached to publish what the bridge has.
    int run();
    // One event; also before run, for the states that the source knows at
    // its start.
    void take(const ConsoleEvent& event, int64_t now_ms);

private:
    // One wake-up: the timers, what they changed, and the end's moves.
    void wake(int64_t now_ms);
    // Waits in poll until the next timer or event, and handles what came.
    void wait(int64_t now_ms);
    bool reads_input() const;
    void read_input(int64_t now_ms);
    void take_stop_signals(int64_t now_ms);
    void connected();
    void take_message(const std::string& topic, std::string_view payload, bool retained);
    void publish_changes();
    void set_controller(const char* payload);

    BridgeSettings _settings;
    ConsoleSource& _source;
    BrokerLink _link;
    RoomStates _states;
    HubCommands _commands;
    BridgePhases _phases;
    int _stop_signals = -1;    // SIGTERM and SIGINT, as a descriptor for poll
    bool _input_more = false;  // the input may have more to take at once
    std::string _controller;   // online, offline, or empty while not known
    bool _controller_changed = false;
};
