// The device's entities in Home Assistant, their topics and their discovery
// documents. One device per controller, named after its node.
#pragma once

#include <string>

enum class Entity {
    light,
    motion,
    light_level,
    someone_close,
    lux_threshold,
    delay_light_off,
    light_ctrl_cycle,
    script_failure,
};
constexpr int entity_count = 8;

// Retained topics with online / offline: the bridge's own (its last will) and
// the controller's service. An entity is available while both are online.
std::string bridge_availability_topic(const std::string& node);
std::string controller_availability_topic(const std::string& node);
constexpr char payload_online[] = "online";
constexpr char payload_offline[] = "offline";

std::string state_topic(const std::string& node, Entity entity);
std::string discovery_topic(const std::string& prefix, const std::string& node, Entity entity);
std::string discovery_document(const std::string& node, Entity entity);
