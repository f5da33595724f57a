#!/usr/bin/env python3
"""Checks Home Assistant MQTT discovery documents of binary sensors.

    check_discovery.py FILE

FILE holds one retained message a line, "TOPIC PAYLOAD", as mosquitto_sub -v
prints them. Each must be a discovery document that Home Assistant accepts for
an MQTT binary sensor: the topic <prefix>/binary_sensor/[<node_id>/]<object_id>/config,
only documented options, each of its documented type, a state topic, and a
device with identifiers (which Home Assistant needs a unique_id for). Prints
one line per document, "UNIQUE_ID DEVICE_NAME STATE_TOPIC EXPIRE_AFTER", and
exits 1 with the reasons when one is not valid.
"""

import json
import re
import sys

TOPIC = re.compile(r"^homeassistant/binary_sensor/(?:[a-zA-Z0-9_-]+/)?[a-zA-Z0-9_-]+/config$")

# Home Assistant's binary sensor device classes.
DEVICE_CLASSES = {
    "battery", "battery_charging", "carbon_monoxide", "cold", "connectivity", "door",
    "garage_door", "gas", "heat", "light", "lock", "moisture", "motion", "moving",
    "occupancy", "opening", "plug", "power", "presence", "problem", "running", "safety",
    "smoke", "sound", "tamper", "update", "vibration", "window",
}


def is_str(value):
    return isinstance(value, str)


def is_positive_int(value):
    return isinstance(value, int) and not isinstance(value, bool) and value > 0


def is_qos(value):
    return isinstance(value, int) and not isinstance(value, bool) and value in (0, 1, 2)


def is_str_or_str_list(value):
    return is_str(value) or (isinstance(value, list) and value and all(map(is_str, value)))


# The options of an MQTT binary sensor, by their full names, and their types.
BINARY_SENSOR = {
    "availability": lambda v: isinstance(v, list),
    "availability_mode": lambda v: v in ("all", "any", "latest"),
    "availability_template": is_str,
    "availability_topic": is_str,
    "device": lambda v: isinstance(v, dict),
    "device_class": lambda v: v in DEVICE_CLASSES,
    "enabled_by_default": lambda v: isinstance(v, bool),
    "encoding": is_str,
    "entity_category": lambda v: v in ("config", "diagnostic"),
    "entity_picture": is_str,
    "expire_after": is_positive_int,
    "force_update": lambda v: isinstance(v, bool),
    "icon": is_str,
    "json_attributes_template": is_str,
    "json_attributes_topic": is_str,
    "name": lambda v: v is None or is_str(v),
    "object_id": is_str,
    "off_delay": is_positive_int,
    "origin": lambda v: isinstance(v, dict),
    "payload_available": is_str,
    "payload_not_available": is_str,
    "payload_off": is_str,
    "payload_on": is_str,
    "qos": is_qos,
    "state_topic": is_str,
    "unique_id": is_str,
    "value_template": is_str,
}
DEVICE = {
    "configuration_url": is_str,
    "connections": lambda v: isinstance(v, list),
    "hw_version": is_str,
    "identifiers": is_str_or_str_list,
    "manufacturer": is_str,
    "model": is_str,
    "model_id": is_str,
    "name": is_str,
    "serial_number": is_str,
    "suggested_area": is_str,
    "sw_version": is_str,
    "via_device": is_str,
}
ORIGIN = {"name": is_str, "sw_version": is_str, "support_url": is_str}


def check_options(document, schema, where):
    problems = []
    for key, value in document.items():
        if key not in schema:
            problems.append(f"{where}: undocumented option {key!r}")
        elif not schema[key](value):
            problems.append(f"{where}: {key} has an invalid value {value!r}")
    return problems


def check(topic, payload):
    if not TOPIC.match(topic):
        return [f"{topic}: not a binary sensor discovery topic"]
    try:
        document = json.loads(payload)
    except ValueError as error:
        return [f"{topic}: not JSON: {error}"]
    if not isinstance(document, dict):
        return [f"{topic}: not a JSON object"]
    problems = check_options(document, BINARY_SENSOR, topic)
    if "state_topic" not in document:
        problems.append(f"{topic}: no state_topic")
    device = document.get("device")
    if isinstance(device, dict):
        problems += check_options(device, DEVICE, f"{topic}: device")
        if "identifiers" not in device and "connections" not in device:
            problems.append(f"{topic}: a device needs identifiers or connections")
        if "unique_id" not in document:
            problems.append(f"{topic}: a device needs the entity's unique_id")
    origin = document.get("origin")
    if isinstance(origin, dict):
        problems += check_options(origin, ORIGIN, f"{topic}: origin")
        if "name" not in origin:
            problems.append(f"{topic}: origin without a name")
    return problems


def main():
    problems = []
    with open(sys.argv[1], encoding="utf-8") as messages:
        for line in messages:
            topic, _, payload = line.rstrip("\n").partition(" ")
            found = check(topic, payload)
            problems += found
            if not found:
                document = json.loads(payload)
                print(document.get("unique_id"), document.get("device", {}).get("name"),
                      document["state_topic"], document.get("expire_after"))
    for problem in problems:
        print(problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
