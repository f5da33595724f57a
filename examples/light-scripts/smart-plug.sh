#!/bin/sh
# Halvory light script: switches a Wi-Fi smart plug through its HTTP API, so
# that a second lamp follows the light. Written for a Shelly plug (first
# generation, /relay/0?turn=on|off); other plugs take other addresses:
#   Shelly, later generations:  /rpc/Switch.Set?id=0&on=true|false
#   Tasmota:                    /cm?cmnd=Power%20On|Off
#
# Install: cp smart-plug.sh /etc/halvory/halvory.sh (package curl).
#
# The controller runs this with "on" or "off" and waits for it: meanwhile no
# sensor is read. So the run is bounded: curl gives up after a few seconds,
# and timeout ends it should it hang anyway; the controller logs the failure.
set -u

PLUG_HOST=${PLUG_HOST:-192.168.1.50}
RUN_TIME_LIMIT=4

case "${1:-}" in
on | off) ;;
*) echo "usage: $0 on|off" >&2; exit 2 ;;
esac

exec timeout -k 1 "$RUN_TIME_LIMIT" \
    curl --silent --show-error --fail --connect-timeout 2 --max-time 3 --output /dev/null \
    "http://$PLUG_HOST/relay/0?turn=$1"
