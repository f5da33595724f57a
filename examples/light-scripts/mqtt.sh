#!/bin/sh
# Halvory light script: publishes the light's state to an MQTT broker, so that
# a home-automation hub (Home Assistant, openHAB, Node-RED) follows the light.
# The message is retained, so the hub knows the state after its own restart;
# "ON" and "OFF" are the payloads Home Assistant expects by default.
#
# Install: cp mqtt.sh /etc/halvory/halvory.sh (package mosquitto-clients).
#
# The controller runs this with "on" or "off" and waits for it: meanwhile no
# sensor is read. So the run is bounded: timeout ends a publish that hangs on
# an unreachable broker, and the controller logs the failed run.
set -u

MQTT_HOST=${MQTT_HOST:-localhost}
MQTT_PORT=${MQTT_PORT:-1883}
MQTT_TOPIC=${MQTT_TOPIC:-halvory/light/state}
RUN_TIME_LIMIT=3

case "${1:-}" in
on) payload=ON ;;
off) payload=OFF ;;
*) echo "usage: $0 on|off" >&2; exit 2 ;;
esac

exec timeout -k 1 "$RUN_TIME_LIMIT" \
    mosquitto_pub -h "$MQTT_HOST" -p "$MQTT_PORT" -t "$MQTT_TOPIC" -m "$payload" -r -q 1
