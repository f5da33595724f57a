#!/bin/sh
# Halvory light script: switches a Wi-Fi smart plug through its HTTP API, so
# that a second lamp follows the light. Written for a Shelly plug (first
# generation, /relay/0?turn=on|off); other plugs take other addresses:
#   Shelly, later generations:  /rpc/Switch.Set?id=0&on=true|false
#   Tasmota:                    /cm?cmnd=Power%20On|Off
#
# Install: cp smart-plug.sh /etc/halvory/halvory.sh (package curl).
#
# Set the plug's address before use, here or in a drop-in
# (Environment=PLUG_HOST=plug.lan): until then the script refuses to run.
#
# The controller runs this with "on" or "off" and waits for it: meanwhile no
# sensor is read. So the run is bounded: curl gives up after a few seconds,
# and timeout ends it should it hang anyway. Exit status, with a line on
# standard error saying what failed:
#   0 switched   2 usage   3 no PLUG_HOST   4 cannot connect to the plug
#   5 the plug refused the request (HTTP error)   7 no answer in time
#   8 no curl    1 another failure
set -u

PLUG_HOST=${PLUG_HOST:-}
RUN_TIME_LIMIT=4

fail() {
    status=$1
    shift
    echo "smart-plug.sh: $*" >&2
    exit "$status"
}

case "${1:-}" in
on | off) ;;
*) fail 2 "usage: $0 on|off" ;;
esac
[ -n "$PLUG_HOST" ] || fail 3 "PLUG_HOST is not set: the plug's host name or address"
command -v curl >/dev/null 2>&1 || fail 8 "curl not found (package curl)"

url="http://$PLUG_HOST/relay/0?turn=$1"
error=$(timeout -k 1 "$RUN_TIME_LIMIT" \
    curl --silent --show-error --fail --connect-timeout 2 --max-time 3 --output /dev/null \
    "$url" 2>&1 </dev/null)
case $? in
0) exit 0 ;;
6 | 7) fail 4 "cannot connect to the plug $PLUG_HOST: $error" ;;
22) fail 5 "the plug $PLUG_HOST refused $url: $error" ;;
28 | 124 | 137) fail 7 "no answer from the plug $PLUG_HOST within ${RUN_TIME_LIMIT}s" ;;
*) fail 1 "switching the plug $PLUG_HOST failed: $error" ;;
esac
