// The broker's settings, from mqtt.conf: the file that the light script
// mqtt.sh reads too, in the same format and with the same keys.
#pragma once

#include <string>

struct BridgeSettings {
    std::string host = "localhost";
    int port = 0;  // 0 until read: 1883, or 8883 with TLS
    std::string username;
    std::string password;
    bool tls = false;
    std::string cafile;  // empty: the system's certificate authorities
    std::string node;    // the controller's name in topics and unique ids
    std::string discovery_prefix = "homeassistant";
};

// Reads the settings file at path. It holds the password, so it must belong
// to this process's user or to root, be a regular file and be readable by its
// owner alone, unless it is a credential that systemd handed the service
// (under $CREDENTIALS_DIRECTORY). False with one line in error saying what is
// wrong.
bool read_bridge_settings(const char* path, BridgeSettings& settings, std::string& error);

// Reads the settings from text, as a file's content; where names the file in
// error. The node name, when not set, is host_name.
bool parse_bridge_settings(const std::string& text, const std::string& where, const std::string& host_name,
                           BridgeSettings& settings, std::string& error);

// A name for topics, unique ids and JSON: every character but letters, digits,
// "_" and "-" becomes "_"; an empty name is "halvory".
std::string topic_safe_name(const std::string& name);
