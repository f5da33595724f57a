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
# process that requested it lives. So "on" leaves a gpioset running in the
# background that holds the line high; "off" ends that holder, sets the line
# low and lets go of it, so that nothing of this script holds the line while
# the light is off. A run with an unchanged state changes nothing. The script
# is done within about a second: the controller waits for it, and no sensor
# is read meanwhile.
#
# Its state (the holder's process id) lives in $RUNTIME_DIRECTORY, the unit's
# /run/halvory; run by hand, in $XDG_RUNTIME_DIR/halvory or /run/halvory.
#
# Exit status, with a line on standard error saying what failed:
#   0 done   2 usage   3 no folder for the state   4 gpioset failed
#   8 no gpioset
set -u

RELAY_CHIP=${RELAY_CHIP:-gpiochip0}
RELAY_LINE=${RELAY_LINE:-20}
STATE_DIR=${RUNTIME_DIRECTORY:-${XDG_RUNTIME_DIR:-/run}/halvory}
HOLDER="$STATE_DIR/relay.pid"
RELEASE_WAIT_STEPS=20   # 20 x 50 ms: the earlier holder lets go of the line
START_WAIT=0.2          # a holder still running after this has the line
SET_TIME_LIMIT=2        # seconds for a gpioset that sets the line and exits

fail() {
    status=$1
    shift
    echo "relay.sh: $*" >&2
    exit "$status"
}

case "${1:-}" in
on | off) ;;
*) fail 2 "usage: $0 on|off" ;;
esac
command -v gpioset >/dev/null 2>&1 || fail 8 "gpioset not found (package gpiod)"
[ -d "$STATE_DIR" ] || (umask 077 && mkdir -p "$STATE_DIR") 2>/dev/null ||
    fail 3 "cannot make the state folder $STATE_DIR"

holder=$(cat "$HOLDER" 2>/dev/null || true)
# The holder is the gpioset that this script left running, if it still runs:
# a recorded process id that now names another program is not ours to kill,
# and a killed holder that lingers as a zombie has let go of the line.
holding() {
    status=$(cat "/proc/${holder:-none}/status" 2>/dev/null) || return 1
    printf '%s\n' "$status" | grep -q '^Name:[[:space:]]*gpioset$' &&
        ! printf '%s\n' "$status" | grep -q '^State:[[:space:]]*Z'
}

if [ "$1" = on ] && holding; then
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
rm -f "$HOLDER"

# gpioset 1.x sets and exits unless told to wait (--mode=signal); 2.x holds
# the line until it is killed unless told to exit (-t 0).
v1=
gpioset --version 2>/dev/null | grep -q 'v1\.' && v1=yes

if [ "$1" = off ]; then
    if [ -n "$v1" ]; then
        set -- "$RELAY_CHIP" "$RELAY_LINE=0"
    else
        set -- --chip "$RELAY_CHIP" -t 0 "$RELAY_LINE=0"
    fi
    error=$(timeout -k 1 "$SET_TIME_LIMIT" gpioset "$@" 2>&1 </dev/null) ||
        fail 4 "gpioset could not set $RELAY_CHIP line $RELAY_LINE low: ${error:-timed out}"
    exit 0
fi

if [ -n "$v1" ]; then
    set -- --mode=signal "$RELAY_CHIP" "$RELAY_LINE=1"
else
    set -- --chip "$RELAY_CHIP" "$RELAY_LINE=1"
fi
errors="$STATE_DIR/relay.err"
gpioset "$@" </dev/null >/dev/null 2>"$errors" &
holder=$!
# A gpioset that cannot have the line (another process holds it, no such
# chip) ends at once with its reason.
sleep "$START_WAIT"
if ! holding; then
    fail 4 "gpioset could not hold $RELAY_CHIP line $RELAY_LINE high: $(tr '\n' ' ' <"$errors")"
fi
echo "$holder" >"$HOLDER"
rm -f "$errors"
