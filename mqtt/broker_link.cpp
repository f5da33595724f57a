#include "mqtt/broker_link.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "mqtt/entities.h"

namespace {

constexpr int keepalive_s = 30;
constexpr int qos = 1;
// A broker that takes the connection and never answers is left after this.
constexpr int64_t connect_timeout_ms = 10000;
// The delay before the next attempt doubles after each failure, up to a
// minute: a refused login costs the broker one attempt a minute.
constexpr int64_t first_retry_delay_ms = 1000;
constexpr int64_t last_retry_delay_ms = 60000;
// libmosquitto's timers (keepalive) need a call at least this often.
constexpr int64_t misc_period_ms = 1000;

bool refuses_protocol(int rc)
{
    return rc == MQTT_RC_UNSUPPORTED_PROTOCOL_VERSION || rc == CONNACK_REFUSED_PROTOCOL_VERSION;
}

std::string reason_text(int rc)
{
    if (rc == MOSQ_ERR_ERRNO) return strerror(errno);
    return mosquitto_strerror(rc);
}

}  // namespace

BrokerLink::BrokerLink(const BridgeSettings& settings, std::function<void()> on_connected, MessageSink on_message)
    : _settings(settings),
      _on_connected(std::move(on_connected)),
      _on_message(std::move(on_message)),
      _retry_delay_ms(first_retry_delay_ms)
{
}

BrokerLink::~BrokerLink()
{
    if (_client != nullptr) mosquitto_destroy(_client);
    mosquitto_lib_cleanup();
}

std::string BrokerLink::broker() const
{
    return _settings.host + ":" + std::to_string(_settings.port);
}

bool BrokerLink::begin(std::string& error)
{
    mosquitto_lib_init();
    const std::string client_id = "halvory-mqtt-" + _settings.node;
    _client = mosquitto_new(client_id.c_str(), true, this);
    if (_client == nullptr) {
        error = std::string("cannot make an MQTT client: ") + strerror(errno);
        return false;
    }
    mosquitto_int_option(_client, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    mosquitto_connect_v5_callback_set(_client, on_connect);
    mosquitto_disconnect_v5_callback_set(_client, on_disconnect);
    mosquitto_publish_v5_callback_set(_client, on_publish);
    mosquitto_log_callback_set(_client, on_log);
    mosquitto_subscribe_v5_callback_set(_client, on_subscribe);
    mosquitto_message_v5_callback_set(_client, on_message);

    const std::string will_topic = bridge_availability_topic(_settings.node);
    int rc = mosquitto_will_set(_client, will_topic.c_str(), static_cast<int>(strlen(payload_offline)), payload_offline,
                                qos, true);
    if (rc == MOSQ_ERR_SUCCESS && (!_settings.username.empty() || !_settings.password.empty()))
        rc = mosquitto_username_pw_set(_client, _settings.username.empty() ? nullptr : _settings.username.c_str(),
                                       _settings.password.empty() ? nullptr : _settings.password.c_str());
    if (rc == MOSQ_ERR_SUCCESS && _settings.tls) {
        if (!_settings.cafile.empty() && access(_settings.cafile.c_str(), R_OK) != 0) {
            error = "cannot read the CA file '" + _settings.cafile + "': " + strerror(errno);
            return false;
        }
        // Without a CA file, the system's certificate authorities.
        rc = mosquitto_tls_set(_client, _settings.cafile.empty() ? nullptr : _settings.cafile.c_str(),
                               _settings.cafile.empty() ? "/etc/ssl/certs" : nullptr, nullptr, nullptr, nullptr);
        if (rc != MOSQ_ERR_SUCCESS) {
            error = "cannot use the CA file '" + _settings.cafile + "': " + reason_text(rc);
            return false;
        }
    }
    if (rc != MOSQ_ERR_SUCCESS) {
        error = "cannot set up the MQTT client: " + reason_text(rc);
        return false;
    }
    return true;
}

int BrokerLink::socket() const
{
    return _client == nullptr || _state == State::waiting ? -1 : mosquitto_socket(_client);
}

short BrokerLink::events() const
{
    return static_cast<short>(POLLIN | (mosquitto_want_write(_client) ? POLLOUT : 0));
}

void BrokerLink::handle(short revents, int64_t now_ms)
{
    _now_ms = now_ms;
    if (_state == State::waiting || mosquitto_socket(_client) < 0) return;
    int rc = MOSQ_ERR_SUCCESS;
    if (revents & (POLLIN | POLLERR | POLLHUP)) rc = mosquitto_loop_read(_client, 1);
    if (rc == MOSQ_ERR_SUCCESS && _state == State::connecting && (revents & (POLLERR | POLLHUP)) &&
        !handshake_goes_on()) {
        lost(MOSQ_ERR_CONN_LOST);
        mosquitto_disconnect(_client);
        return;
    }
    if (rc == MOSQ_ERR_SUCCESS && _state != State::waiting && (revents & POLLOUT))
        rc = mosquitto_loop_write(_client, 1);
    // libmosquitto reports most failures through on_disconnect; one that
    // left no socket without it is handled the same way.
    if (rc != MOSQ_ERR_SUCCESS && _state != State::waiting && mosquitto_socket(_client) < 0) lost(rc);
}

bool BrokerLink::handshake_goes_on()
{
    // A TLS handshake that meets a reset says so only at the next read, as
    // a TLS error; one on a connection that the broker's side refused never
    // does, and makes no progress while poll reports the hang-up again at
    // once. One more read tells them apart: without it, a spin until the
    // connection timeout, said as no answer.
    const int rc = mosquitto_loop_read(_client, 1);
    if (rc != MOSQ_ERR_SUCCESS && _state != State::waiting && mosquitto_socket(_client) < 0) lost(rc);
    return rc != MOSQ_ERR_SUCCESS || _state != State::connecting || mosquitto_socket(_client) < 0;
}

void BrokerLink::tick(int64_t now_ms)
{
    _now_ms = now_ms;
    switch (_state) {
    case State::waiting:
        if (now_ms >= _next_attempt_ms) attempt(now_ms);
        return;
    case State::connecting:
        if (now_ms - _connect_started_ms >= connect_timeout_ms) {
            _problems.report("no answer from the broker " + broker() + " within " +
                             std::to_string(connect_timeout_ms / 1000) + " s");
            mosquitto_disconnect(_client);
            retry_later(now_ms);
            return;
        }
        break;
    case State::connected: break;
    }
    mosquitto_loop_misc(_client);
}

int64_t BrokerLink::next_tick_ms() const
{
    if (_state == State::waiting) return _next_attempt_ms;
    return _now_ms + misc_period_ms;
}

void BrokerLink::attempt(int64_t now_ms)
{
    _last_error.clear();
    errno = 0;
    // The host name's lookup and the start of the TCP connection happen here;
    // the rest (TLS, CONNECT, CONNACK) in the poll loop.
    const int rc = _first_attempt
                       ? mosquitto_connect_async(_client, _settings.host.c_str(), _settings.port, keepalive_s)
                       : mosquitto_reconnect_async(_client);
    if (rc != MOSQ_ERR_SUCCESS && !(rc == MOSQ_ERR_ERRNO && errno == EINPROGRESS)) {
        _problems.report(with_detail("cannot connect to the broker " + broker() + ": " + reason_text(rc)));
        // A first attempt that failed before it set the client up is made
        // again as a first one.
        retry_later(now_ms);
        return;
    }
    _first_attempt = false;
    _state = State::connecting;
    _connect_started_ms = now_ms;
}

void BrokerLink::retry_later(int64_t now_ms)
{
    _state = State::waiting;
    _in_flight.clear();
    _next_attempt_ms = now_ms + _retry_delay_ms;
    _retry_delay_ms = std::min(_retry_delay_ms * 2, last_retry_delay_ms);
}

void BrokerLink::lost(int reason)
{
    // Reason 0 is the end of a connection that this side ended (a connection
    // attempt given up): the retry is already planned.
    if (_state == State::waiting || reason == MOSQ_ERR_SUCCESS) return;
    if (_state == State::connected) {
        _problems.report(with_detail("lost the connection to the broker " + broker() + ": " + reason_text(reason)));
        // A connection that worked is tried again soon.
        _retry_delay_ms = first_retry_delay_ms;
    } else if (_mqtt5 && reason == MOSQ_ERR_PROTOCOL) {
        // A broker of MQTT 3.1.1 may answer a CONNECT of version 5 in its
        // own version, which reads as a protocol error.
        on_connect(_client, this, CONNACK_REFUSED_PROTOCOL_VERSION, 0, nullptr);
        return;
    } else if (reason == MOSQ_ERR_CONN_LOST && !_settings.tls) {
        // A TLS listener drops a plain client's connection as soon as its
        // first bytes are no TLS handshake: all libmosquitto says is that
        // the connection was lost.
        _problems.report(with_detail("cannot connect to the broker " + broker() +
                                     ": it dropped the plain connection, as a TLS port does (tls=on, or the "
                                     "broker's plain port): " +
                                     reason_text(reason)));
    } else {
        _problems.report(with_detail("cannot connect to the broker " + broker() + ": " + reason_text(reason)));
    }
    retry_later(_now_ms);
}

std::string BrokerLink::with_detail(const std::string& text)
{
    return _last_error.empty() ? text : text + " (" + _last_error + ")";
}

bool BrokerLink::publish(const std::string& topic, const std::string& payload, bool retain)
{
    if (_state != State::connected) return false;
    int mid = 0;
    const int rc =
        mosquitto_publish(_client, &mid, topic.c_str(), static_cast<int>(payload.size()), payload.data(), qos, retain);
    if (rc != MOSQ_ERR_SUCCESS) {
        _problems.report("cannot publish to " + topic + ": " + reason_text(rc));
        return false;
    }
    _in_flight[mid] = topic;
    return true;
}

bool BrokerLink::subscribe(const std::string& topic)
{
    if (_state != State::connected) return false;
    int mid = 0;
    // MQTT 3.1.1 has no subscription options: its retained messages come
    // with the retain flag, which the receiver looks at.
    const int options = _mqtt5 ? MQTT_SUB_OPT_SEND_RETAIN_NEVER : 0;
    const int rc = mosquitto_subscribe_v5(_client, &mid, topic.c_str(), qos, options, nullptr);
    if (rc != MOSQ_ERR_SUCCESS) {
        _problems.report("cannot subscribe to " + topic + ": " + reason_text(rc));
        return false;
    }
    _subscribing[mid] = topic;
    return true;
}

void BrokerLink::disconnect()
{
    const bool open = _state != State::waiting;
    // Waiting first: the disconnection that follows is no loss to report.
    _state = State::waiting;
    _next_attempt_ms = INT64_MAX;
    if (open) mosquitto_disconnect(_client);
}

void BrokerLink::on_connect(mosquitto*, void* self, int rc, int, const mqtt5__property*)
{
    BrokerLink& link = *static_cast<BrokerLink*>(self);
    if (rc == 0) {
        link._state = State::connected;
        link._retry_delay_ms = first_retry_delay_ms;
        link._in_flight.clear();
        link._subscribing.clear();
        link._problems.clear();
        log_line("connected to the broker " + link.broker() + (link._mqtt5 ? " (MQTT 5)" : " (MQTT 3.1.1)"));
        link._on_connected();
        return;
    }
    if (link._mqtt5 && refuses_protocol(rc)) {
        log_line("the broker " + link.broker() + " refuses MQTT 5: using MQTT 3.1.1");
        link._mqtt5 = false;
        mosquitto_int_option(link._client, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
        link._state = State::waiting;
        link._next_attempt_ms = link._now_ms;
        return;
    }
    const char* reason = link._mqtt5 ? mosquitto_reason_string(rc) : mosquitto_connack_string(rc);
    link._problems.report(
        "the broker " + link.broker() + " refused the connection: " + reason +
        (link._settings.username.empty() ? " (no username set)" : " (username '" + link._settings.username + "')"));
    link.retry_later(link._now_ms);
}

void BrokerLink::on_disconnect(mosquitto*, void* self, int rc, const mqtt5__property*)
{
    static_cast<BrokerLink*>(self)->lost(rc);
}

void BrokerLink::on_publish(mosquitto*, void* self, int mid, int reason, const mqtt5__property*)
{
    BrokerLink& link = *static_cast<BrokerLink*>(self);
    const auto found = link._in_flight.find(mid);
    if (found == link._in_flight.end()) return;
    // Said once for each reason, with the first topic refused for it.
    if (reason >= MQTT_RC_UNSPECIFIED && link._refusals_said.insert(reason).second)
        log_line("the broker " + link.broker() + " refused a message to " + found->second + ": " +
                 mosquitto_reason_string(reason) + " (its ACL must let the login write halvory/# and " +
                 link._settings.discovery_prefix + "/#)");
    link._in_flight.erase(found);
}

void BrokerLink::on_subscribe(mosquitto*, void* self, int mid, int count, const int* granted, const mqtt5__property*)
{
    BrokerLink& link = *static_cast<BrokerLink*>(self);
    const auto found = link._subscribing.find(mid);
    if (found == link._subscribing.end()) return;
    // One topic a subscription: a refusal is a granted QoS of 0x80 or more.
    if (count == 1 && granted[0] >= 0x80 && link._subscriptions_refused.insert(found->second).second)
        log_line("the broker " + link.broker() + " refused the subscription to " + found->second +
                 " (its ACL must let the login read it): the hub's commands do not reach the controller");
    link._subscribing.erase(found);
}

void BrokerLink::on_message(mosquitto*, void* self, const mosquitto_message* message, const mqtt5__property*)
{
    BrokerLink& link = *static_cast<BrokerLink*>(self);
    const std::string_view payload(static_cast<const char*>(message->payload),
                                   message->payloadlen > 0 ? static_cast<size_t>(message->payloadlen) : 0);
    link._on_message(message->topic, payload, message->retain);
}

void BrokerLink::on_log(mosquitto*, void* self, int level, const char* text)
{
    if (level == MOSQ_LOG_ERR) static_cast<BrokerLink*>(self)->_last_error = text;
}
