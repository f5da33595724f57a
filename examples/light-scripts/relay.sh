#!/bin/sh
# Halvory light script: switches a second relay on another GPIO (GPIO20 by
# default) through the GPIO character device with gpioset (package gpiod).
#
# Install: cp relay.sh /etc/halvory/halvory.sh, and let the service open the
# GPIO chip for writing (systemctl edit halvory):
#   [Service]
#   DeviceAllow=/dev/gpiochip0 rw
#
# A line set through the character device keeps its level only while the
# process that requested it lives, so a gpioset is left running in the
# background to hold the relay (stopping the service ends it). The script
# itself is done within about a second, the wait for an earlier holder to let
# go being bounded: the controller waits for it, and no sensor is read
# meanwhile. A run at the cadence with an unchanged state changes nothing.
set -u

RELAY_CHIP=${RELAY_CHIP:-gpiochip0}
RELAY_LINE=${RELAY_LINE:-20}
STATE_DIR=${RUNTIME_DIRECTORY:-/run/halvory}
HOLDER="$STATE_DIR/relay.pid"
STATE="$STATE_DIR/relay.state"
RELEASE_WAIT_STEPS=20   # 20 x 50 ms: the earlier holder lets go of the line

case "${1:-}" in
on) level=1 ;;
off) level=0 ;;
*) echo "usage: $0 on|off" >&2; exit 2 ;;
esac

holder=$(cat "$HOLDER" 2>/dev/null || true)
# The holder is the gpioset that this script left running, if it still runs:
# a recorded process id that now names another program is not ours to kill,
# and a killed holder that lingers as a zombie has let go of the line.
holding() {
    status=$(cat "/proc/${holder:-none}/status" 2>/dev/null) || return 1
    printf '%s\n' "$status" | grep -q '^Name:[[:space:]]*gpioset$' &&
        ! printf '%s\n' "$status" | grep -q '^State:[[:space:]]*Z'
}

if holding && [ "$(cat "$STATE" 2>/dev/null)" = "$1" ]; then
    exit 0
fi
if holding; then
    kill "$holder"
    steps=0
    while holding && [ "$steps" -lt "$RELEASE_WAIT_STEPS" ]; do
        sleep 0.05
        steps=$((steps + 1))
    done
fi

# gpioset 1.x sets and exits unless told to wait; 2.x holds the line until
# it is killed.
if gpioset --version 2>/dev/null | grep -q 'v1\.'; then
    gpioset --mode=signal "$RELAY_CHIP" "$RELAY_LINE=$level" </dev/null >/dev/null 2>&1 &
else
    gpioset --chip "$RELAY_CHIP" "$RELAY_LINE=$level" </dev/null >/dev/null 2>&1 &
fi
echo $! >"$HOLDER"
echo "$1" >"$STATE"
