// The bridge's loop: console events in, the entities' states out, one poll
// over the input, the broker's socket, the stop signals and the timers.
#pragma once

#include <string>

#include "mqtt/bridge_settings.h"
#include "mqtt/broker_link.h"
#include "mqtt/console_source.h"
#include "mqtt/room_states.h"

class Bridge {
public:
    Bridge(const BridgeSettings& settings, ConsoleSource& source);

    // Runs until the input ends (standard input) or a stop signal. Returns the
    // exit status: 0, or 1 when the broker could not be set up or, at the
    // input's end, not be reached to publish what the bridge has.
    int run();
    // One event; also before run, for the states that the source knows at
    // its start.
    void take(const ConsoleEvent& event, int64_t now_ms);

private:
    void connected();
    void publish_changes();
    void set_controller(const char* payload);
    bool all_published() const;

    BridgeSettings _settings;
    ConsoleSource& _source;
    BrokerLink _link;
    RoomStates _states;
    std::string _controller;  // online, offline, or empty while not known
    bool _controller_changed = false;
};
