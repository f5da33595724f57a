// The device's entities in Home Assistant, their topics and their discovery
// documents. One device per controller, named after its node. The light and
// "Automatic" take commands from the hub, on a command topic each.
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
    automatic,  // the automation: motion and presence switch the light
};
constexpr int entity_count = 9;
constexpr Entity all_entities[entity_count] = {
    Entity::light,         Entity::motion,          Entity::light_level,      Entity::someone_close,
    Entity::lux_threshold, Entity::delay_light_off, Entity::light_ctrl_cycle, Entity::script_failure,
    Entity::automatic,
};

// Retained topics with online / offline: the bridge's own (its last will) and
// the controller's service. An entity is available while both are online.
std::string bridge_availability_topic(const std::string& node);
std::string controller_availability_topic(const std::string& node);
constexpr char payload_online[] = "online";
constexpr char payload_offline[] = "offline";

std::string state_topic(const std::string& node, Entity entity);
std::string discovery_topic(const std::string& prefix, const std::string& node, Entity entity);
std::string discovery_document(const std::string& node, Entity entity);

// Whether the hub can command the entity, and the topic it publishes the
// commands on (empty for an entity that takes none). A command's payload is
// payload_on or payload_off.
bool takes_commands(Entity entity);
std::string command_topic(const std::string& node, Entity entity);
constexpr char payload_on[] = "ON";
constexpr char payload_off[] = "OFF";

// Where the light was announced before it took commands, as a binary sensor:
// an empty retained document there makes Home Assistant drop that entity.
std::string retired_light_discovery_topic(const std::string& prefix, const std::string& node);
