// One persistent connection to the MQTT broker over libmosquitto, driven by
// the bridge's own poll loop: MQTT 5 (3.1.1 where the broker refuses 5), a
// keepalive, QoS 1, the last will "offline" on the bridge's availability
// topic, and a reconnect with a growing delay after every failure. The
// messages on the topics it subscribes to go to on_message.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "mqtt/bridge_settings.h"
#include "mqtt/problem_log.h"

struct mosquitto;
struct mosquitto_message;
struct mqtt5__property;

class BrokerLink {
public:
    // on_connected runs once each connection is accepted, to subscribe and
    // publish the discovery documents and the states; on_message for each
    // message that arrives, with its retain flag.
    using MessageSink = std::function<void(const std::string& topic, std::string_view payload, bool retained)>;
    BrokerLink(const BridgeSettings& settings, std::function<void()> on_connected, MessageSink on_message);
    ~BrokerLink();
    BrokerLink(const BrokerLink&) = delete;
    BrokerLink& operator=(const BrokerLink&) = delete;

    // Sets up the client; false with the reason in error (a CA file that
    // cannot be read, for one).
    bool begin(std::string& error);

    // For poll: the socket (-1 while there is none) and the events to wait for.
    int socket() const;
    short events() const;
    // After poll: the socket's events, then the timers.
    void handle(short revents, int64_t now_ms);
    void tick(int64_t now_ms);
    // When tick has something to do next.
    int64_t next_tick_ms() const;

    bool connected() const { return _state == State::connected; }
    // Publishes with QoS 1 while connected; false otherwise (the states are
    // published anew at the next connection).
    bool publish(const std::string& topic, const std::string& payload, bool retain);
    // Subscribes with QoS 1 while connected (again at each connection). Over
    // MQTT 5 the broker is asked not to send the topic's retained message.
    bool subscribe(const std::string& topic);
    // Messages published and not yet acknowledged by the broker.
    size_t unacknowledged() const { return _in_flight.size(); }
    // Ends the connection cleanly (the last will is not sent).
    void disconnect();

private:
    enum class State { waiting, connecting, connected };

    bool handshake_goes_on();
    void attempt(int64_t now_ms);
    void retry_later(int64_t now_ms);
    void lost(int reason);
    std::string broker() const;
    std::string with_detail(const std::string& text);

    static void on_connect(mosquitto*, void* self, int rc, int flags, const mqtt5__property*);
    static void on_disconnect(mosquitto*, void* self, int rc, const mqtt5__property*);
    static void on_publish(mosquitto*, void* self, int mid, int reason, const mqtt5__property*);
    static void on_log(mosquitto*, void* self, int level, const char* text);
    static void on_subscribe(mosquitto*, void* self, int mid, int count, const int* granted, const mqtt5__property*);
    static void on_message(mosquitto*, void* self, const mosquitto_message* message, const mqtt5__property*);

    BridgeSettings _settings;
    std::function<void()> _on_connected;
    MessageSink _on_message;
    mosquitto* _client = nullptr;
    State _state = State::waiting;
    bool _first_attempt = true;
    bool _mqtt5 = true;
    int64_t _now_ms = 0;
    int64_t _next_attempt_ms = 0;
    int64_t _connect_started_ms = 0;
    int64_t _retry_delay_ms;
    std::map<int, std::string> _in_flight;    // message id: topic
    std::set<int> _refusals_said;             // reason codes of refused messages
    std::map<int, std::string> _subscribing;  // message id: topic
    std::set<std::string> _subscriptions_refused;
    std::string _last_error;  // libmosquitto's last error line
    ProblemLog _problems;
};
