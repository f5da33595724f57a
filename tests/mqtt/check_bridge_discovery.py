#!/usr/bin/env python3
"""Checks the Home Assistant MQTT discovery documents of halvory-mqtt.

    check_bridge_discovery.py FILE

FILE holds one retained message a line, "TOPIC PAYLOAD", as mosquitto_sub -v
prints them. Each must be a document that Home Assistant accepts: binary
sensors as check_discovery.py checks them, sensors, lights (the default
schema) and switches against the documented options of each, each with its
availability list; a light or a switch with a command topic. Prints one line
per document, "COMPONENT OBJECT_ID UNIQUE_ID DEVICE_CLASS UNIT STATE_CLASS
ENTITY_CATEGORY", and exits 1 with the reasons when one is not valid.
"""

import json
import re
import sys

import check_discovery as binary

def discovery_topic(component):
    return re.compile(rf"^homeassistant/{component}/(?:[a-zA-Z0-9_-]+/)?[a-zA-Z0-9_-]+/config$")


SENSOR_TOPIC = discovery_topic("sensor")
LIGHT_TOPIC = discovery_topic("light")
SWITCH_TOPIC = discovery_topic("switch")
BINARY_TOPIC = binary.TOPIC

# Home Assistant's sensor device classes that a light controller can use, and
# the units each one takes.
SENSOR_UNITS = {"illuminance": {"lx"}, "duration": {"d", "h", "min", "s", "ms"}, "timestamp": {None}}
STATE_CLASSES = ("measurement", "total", "total_increasing")

SENSOR = {key: check for key, check in binary.BINARY_SENSOR.items()
          if key not in ("off_delay", "payload_off", "payload_on")}
SENSOR.update({
    "device_class": lambda v: v in SENSOR_UNITS,
    "last_reset_value_template": binary.is_str,
    "options": lambda v: isinstance(v, list),
    "state_class": lambda v: v in STATE_CLASSES,
    "suggested_display_precision": lambda v: isinstance(v, int) and not isinstance(v, bool) and v >= 0,
    "unit_of_measurement": binary.is_str,
})
# The options that every MQTT entity takes, as the binary sensor has them.
COMMON = {key: check for key, check in binary.BINARY_SENSOR.items()
          if key not in ("device_class", "expire_after", "force_update", "off_delay", "value_template")}
# What an entity that takes commands adds: the topic Home Assistant publishes
# them on, and how.
COMMANDED = {
    "command_topic": binary.is_str,
    "optimistic": lambda v: isinstance(v, bool),
    "retain": lambda v: isinstance(v, bool),
}
# A light in the default schema: on and off (brightness, colours and effects
# have options of their own, none of them used here).
LIGHT = dict(COMMON, **COMMANDED)
LIGHT.update({
    "on_command_type": lambda v: v in ("last", "first", "brightness"),
    "schema": lambda v: v == "default",
    "state_value_template": binary.is_str,
})
SWITCH = dict(COMMON, **COMMANDED)
SWITCH.update({
    "command_template": binary.is_str,
    "device_class": lambda v: v in ("outlet", "switch"),
    "state_off": binary.is_str,
    "state_on": binary.is_str,
    "value_template": binary.is_str,
})
AVAILABILITY = {"topic": binary.is_str, "payload_available": binary.is_str,
                "payload_not_available": binary.is_str, "value_template": binary.is_str}


def check_availability(document, where):
    problems = []
    availability = document.get("availability")
    if not isinstance(availability, list) or not availability:
        return [f"{where}: no availability list"]
    for entry in availability:
        if not isinstance(entry, dict) or "topic" not in entry:
            problems.append(f"{where}: an availability entry without a topic: {entry!r}")
        else:
            problems += binary.check_options(entry, AVAILABILITY, f"{where}: availability")
    if "availability_topic" in document:
        problems.append(f"{where}: availability and availability_topic together")
    return problems


def check_device(topic, document):
    device = document.get("device")
    if not isinstance(device, dict):
        return []
    problems = binary.check_options(device, binary.DEVICE, f"{topic}: device")
    if "unique_id" not in document:
        problems.append(f"{topic}: a device needs the entity's unique_id")
    return problems


def check_sensor(topic, document):
    problems = binary.check_options(document, SENSOR, topic)
    if "state_topic" not in document:
        problems.append(f"{topic}: no state_topic")
    device_class = document.get("device_class")
    if device_class in SENSOR_UNITS and document.get("unit_of_measurement") not in SENSOR_UNITS[device_class]:
        problems.append(f"{topic}: unit {document.get('unit_of_measurement')!r} does not fit {device_class}")
    if document.get("state_class") and "unit_of_measurement" not in document:
        problems.append(f"{topic}: a state_class without a unit")
    return problems + check_device(topic, document)


def check_commanded(topic, document, schema):
    problems = binary.check_options(document, schema, topic)
    if "command_topic" not in document:
        problems.append(f"{topic}: no command_topic, which Home Assistant requires")
    return problems + check_device(topic, document)


def check(topic, payload):
    try:
        document = json.loads(payload)
    except ValueError as error:
        return [f"{topic}: not JSON: {error}"], None
    if not isinstance(document, dict):
        return [f"{topic}: not a JSON object"], None
    if BINARY_TOPIC.match(topic):
        problems = binary.check(topic, payload)
    elif SENSOR_TOPIC.match(topic):
        problems = check_sensor(topic, document)
    elif LIGHT_TOPIC.match(topic):
        problems = check_commanded(topic, document, LIGHT)
    elif SWITCH_TOPIC.match(topic):
        problems = check_commanded(topic, document, SWITCH)
    else:
        return [f"{topic}: not a sensor, binary sensor, light or switch discovery topic"], None
    return problems + check_availability(document, topic), document


def main():
    problems = []
    with open(sys.argv[1], encoding="utf-8") as messages:
        for line in messages:
            topic, _, payload = line.rstrip("\n").partition(" ")
            found, document = check(topic, payload)
            problems += found
            if not found:
                component, object_id = topic.split("/")[1], topic.split("/")[-2]
                print(component, object_id, document["unique_id"], document.get("device_class"),
                      document.get("unit_of_measurement"), document.get("state_class"),
                      document.get("entity_category"))
    for problem in problems:
        print(problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
