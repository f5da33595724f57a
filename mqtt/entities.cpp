#include "mqtt/entities.h"

#include "mqtt/json_text.h"

namespace {

struct EntityKind {
    const char* object_id;  // in topics and the unique id
    const char* component;  // Home Assistant's entity platform
    const char* name;
    const char* device_class;  // nullptr: none
    const char* unit;          // nullptr: none
    bool measurement;          // state_class measurement
    bool diagnostic;           // entity_category diagnostic: about the controller, not the room
};

constexpr char light_component[] = "light";
constexpr char switch_component[] = "switch";
constexpr char binary_sensor_component[] = "binary_sensor";

constexpr EntityKind kinds[entity_count] = {
    {"light", light_component, "Light", nullptr, nullptr, false, false},
    {"motion", binary_sensor_component, "Motion", "motion", nullptr, false, false},
    {"light_level", "sensor", "Light level", "illuminance", "lx", true, false},
    {"someone_close", binary_sensor_component, "Someone close", "occupancy", nullptr, false, false},
    {"lux_threshold", "sensor", "Light threshold", "illuminance", "lx", false, true},
    {"delay_light_off", "sensor", "Light-off delay", "duration", "s", false, true},
    {"light_ctrl_cycle", "sensor", "Script cycle", "duration", "s", false, true},
    {"script_failure", "sensor", "Last script failure", "timestamp", nullptr, false, true},
    {"automatic", switch_component, "Automatic", nullptr, nullptr, false, false},
};

bool is(const EntityKind& kind, const char* component)
{
    return std::string(kind.component) == component;
}

const EntityKind& kind_of(Entity entity)
{
    return kinds[static_cast<int>(entity)];
}

std::string node_id(const std::string& node)
{
    return "halvory_" + node;
}

void add_field(std::string& document, const char* key, const std::string& value)
{
    document += document.size() > 1 ? "," : "";
    append_json_string(document, key);
    document += ':';
    append_json_string(document, value);
}

}  // namespace

std::string bridge_availability_topic(const std::string& node)
{
    return "halvory/" + node + "/bridge/availability";
}

std::string controller_availability_topic(const std::string& node)
{
    return "halvory/" + node + "/controller/availability";
}

std::string state_topic(const std::string& node, Entity entity)
{
    return "halvory/" + node + "/" + kind_of(entity).object_id + "/state";
}

std::string discovery_topic(const std::string& prefix, const std::string& node, Entity entity)
{
    const EntityKind& kind = kind_of(entity);
    return prefix + "/" + kind.component + "/" + node_id(node) + "/" + kind.object_id + "/config";
}

std::string retired_light_discovery_topic(const std::string& prefix, const std::string& node)
{
    return prefix + "/" + binary_sensor_component + "/" + node_id(node) + "/" + kind_of(Entity::light).object_id +
           "/config";
}

bool takes_commands(Entity entity)
{
    const EntityKind& kind = kind_of(entity);
    return is(kind, light_component) || is(kind, switch_component);
}

std::string command_topic(const std::string& node, Entity entity)
{
    if (!takes_commands(entity)) return "";
    return "halvory/" + node + "/" + kind_of(entity).object_id + "/set";
}

std::string discovery_document(const std::string& node, Entity entity)
{
    const EntityKind& kind = kind_of(entity);
    const std::string topic = state_topic(node, entity);
    std::string document = "{";
    add_field(document, "name", kind.name);
    add_field(document, "unique_id", node_id(node) + "_" + kind.object_id);
    add_field(document, "state_topic", topic);
    if (kind.device_class != nullptr) add_field(document, "device_class", kind.device_class);
    if (kind.unit != nullptr) add_field(document, "unit_of_measurement", kind.unit);
    if (kind.measurement) add_field(document, "state_class", "measurement");
    if (kind.diagnostic) add_field(document, "entity_category", "diagnostic");
    if (entity == Entity::script_failure) {
        // The state is a JSON object: its time is the entity's state, the
        // failure line and the status are attributes.
        add_field(document, "value_template", "{{ value_json.time }}");
        add_field(document, "json_attributes_topic", topic);
    }
    if (takes_commands(entity)) {
        // The light in the default schema: on and off, nothing more. The
        // hub's commands are not retained: the bridge ignores retained ones,
        // which a broker would hand on again at every connection.
        if (is(kind, light_component)) add_field(document, "schema", "default");
        add_field(document, "command_topic", command_topic(node, entity));
        document += ",\"retain\":false,\"optimistic\":false";
    }
    if (takes_commands(entity) || is(kind, binary_sensor_component)) {
        add_field(document, "payload_on", payload_on);
        add_field(document, "payload_off", payload_off);
    }
    document += ",\"qos\":1,\"availability\":[{\"topic\":";
    append_json_string(document, bridge_availability_topic(node));
    document += "},{\"topic\":";
    append_json_string(document, controller_availability_topic(node));
    document += "}],\"availability_mode\":\"all\",\"device\":{\"identifiers\":[";
    append_json_string(document, node_id(node));
    document += "],\"name\":";
    append_json_string(document, node);
    document += ",\"model\":\"Halvory light controller\"},\"origin\":{\"name\":\"halvory-mqtt\"}}";
    return document;
}
