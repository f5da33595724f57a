#!/usr/bin/env bash
# The hub's commands end to end: a real Mosquitto 2 broker on loopback, the
# simulated controller on the real clock serving its real command socket, and
# halvory-mqtt between them, reading the controller's console lines:
#
#   hub_commands_test.sh HALVORY_SIM HALVORY_MQTT SOURCE_DIR
#
# Home Assistant's side is mosquitto_pub on the command topics, as Home
# Assistant publishes: not retained, QoS 1. The checks follow the order of the
# controller's own lines (a command's line, then the light's), never the
# time things took: a retained command is not passed on; the light and
# "Automatic" both ways; with the controller killed, commands dropped with one
# line per cause, and never passed on once it is back; then "auto off" and
# motion: no light, until "auto on".
set -euo pipefail

sim=$1
bridge=$2
top=$3

. "$top/tests/mqtt/broker_fixture.sh"
begin_test hub_commands_test mosquitto mosquitto_sub mosquitto_pub mosquitto_passwd openssl python3

step "broker"
make_certificates
make_logins 'halvory:bridge secret' 'hass:hass-secret'
start_broker 'user halvory
topic write halvory/#
topic write homeassistant/#
topic read halvory/+/light/set
topic read halvory/+/automatic/set
user hass
topic readwrite #' || fail "mosquitto did not start"

node=room
printf '%s\n' host=127.0.0.1 "port=$plain_port" username=halvory 'password=bridge secret' "node=$node" >mqtt.conf
chmod 600 mqtt.conf
hub() { mosquitto_pub -h 127.0.0.1 -p "$plain_port" -u hass -P hass-secret -V mqttv5 -q 1 "$@"; }
# The retained message on TOPIC now, as "TOPIC PAYLOAD"; nothing within 1 s.
retained() {
    mosquitto_sub -h 127.0.0.1 -p "$plain_port" -u hass -P hass-secret -V mqttv5 -t "$1" -v \
        --retained-only -W 1 2>/dev/null || true
}
retained_is() { [ "$(retained "halvory/$node/$1")" = "halvory/$node/$1 $2" ]; }
# Whether FILE has the line LATER after its first line FIRST (or, with a
# third line, after FIRST and then SECOND).
follows() { # FILE FIRST [SECOND] LATER
    local file=$1
    shift
    python3 - "$file" "$@" <<'PYTHON'
import sys
lines = open(sys.argv[1]).read().splitlines()
at = 0
for wanted in sys.argv[2:]:
    try:
        at = lines.index(wanted, at) + 1
    except ValueError:
        sys.exit(1)
PYTHON
}
# Whether FILE has LINE after the first FIRST.
none_after() { # FILE FIRST LINE
    python3 - "$@" <<'PYTHON'
import sys
lines = open(sys.argv[1]).read().splitlines()
sys.exit(1 if sys.argv[3] in lines[lines.index(sys.argv[2]) + 1:] else 0)
PYTHON
}

# ---- The controller and the bridge -------------------------------------------------
mkdir controller
ln -s "$sim" controller/halvory
printf '#!/bin/sh\necho "$1" >>script.log\n' >controller/halvory.sh
chmod 755 controller/halvory.sh
printf 'lux_threshold=15\ndelay_light_off=1\nlight_ctrl_cycle=60\n' >controller/halvory.conf
# The room stays dark; in the second scenario someone moves every 2 s from
# 4 s on, 0.3 s each time: one PIR line, then more than delay_light_off of
# quiet.
{
    printf 'board pi4b\nat 0 lux 5\nat 300 end\n'
} >controller/still.scn
{
    printf 'board pi4b\nat 0 lux 5\n'
    for k in $(seq 0 140); do printf 'at %d motion on\nat %d.3 motion off\n' $((4 + 2 * k)) $((4 + 2 * k)); done
    printf 'at 300 end\n'
} >controller/moving.scn

# The bridge reads the controller's lines through a FIFO that the test holds
# open, so that it outlives a controller killed and started again.
mkfifo console
exec 3<>console
start_controller() { # SCENARIO OUT
    (cd controller && echo "$BASHPID" >../controller.pid &&
        HALVORY_SIM_CLOCK=real HALVORY_SIM_SCENARIO=$1 exec ./halvory 2>>../controller.err) | tee "$2" >&3 &
    test_pids+=($!)
    wait_for 20 test -s controller.pid || fail "the controller did not start"
    controller_pid=$(cat controller.pid)
    test_pids+=("$controller_pid")
}
stop_controller() {
    kill -9 "$controller_pid"
    wait_for 20 sh -c "! kill -0 $controller_pid 2>/dev/null" || fail "the controller did not end"
    rm -f controller.pid
}

step "a retained command, waiting on the broker before the bridge starts"
hub -r -t "halvory/$node/light/set" -m ON
start_controller still.scn first.txt
"$bridge" -c mqtt.conf -s controller/halvory.sock - <console 2>bridge.err &
bridge_pid=$!
test_pids+=($!)
wait_for 30 grep -q "the controller answers on controller/halvory.sock" bridge.err ||
    fail "the bridge did not reach the controller"
wait_for 30 retained_is automatic/state ON || fail "Automatic was not published: $(retained "halvory/$node/automatic/state")"
wait_for 30 retained_is light/state OFF || fail "the light was not published"
# A command that the hub publishes now is passed on after anything that came
# before it: a retained ON passed on would be there first.
hub -t "halvory/$node/automatic/set" -m OFF
wait_for 30 grep -qx "COMMAND auto off" first.txt || fail "Automatic OFF did not reach the controller"
grep -qx "COMMAND on" first.txt && fail "the retained ON was passed on: $(cat first.txt)"
hub -r -n -t "halvory/$node/light/set"
wait_for 30 retained_is automatic/state OFF || fail "Automatic did not go OFF on the broker"
echo "ok: the retained command ignored, Automatic OFF passed on and published"

step "the light and Automatic from the hub"
hub -t "halvory/$node/automatic/set" -m ON
wait_for 30 follows first.txt "COMMAND auto off" "COMMAND auto on" || fail "Automatic ON did not reach the controller"
wait_for 30 retained_is automatic/state ON || fail "Automatic did not go ON on the broker"
hub -t "halvory/$node/light/set" -m ON
wait_for 30 follows first.txt "COMMAND on" "LIGHT ON" || fail "no LIGHT ON after the hub's ON: $(cat first.txt)"
wait_for 30 retained_is light/state ON || fail "the light did not go ON on the broker"
hub -t "halvory/$node/light/set" -m OFF
wait_for 30 follows first.txt "COMMAND on" "COMMAND off" "LIGHT OFF" || fail "no LIGHT OFF after the hub's OFF"
wait_for 30 retained_is light/state OFF || fail "the light did not go OFF on the broker"
[ "$(cat controller/script.log)" = "$(printf 'on\noff')" ] || fail "the light script ran: $(cat controller/script.log)"
echo "ok: ON and OFF switch the light, its script follows, the states come back"

# Automatic OFF before the end: the controller's next start is a fresh one.
hub -t "halvory/$node/automatic/set" -m OFF
wait_for 30 retained_is automatic/state OFF || fail "Automatic did not go OFF on the broker"

step "the controller killed: commands dropped, one line per cause"
stop_controller
# Its socket is left behind: the first command finds nobody serving it, and
# the controller is down from then on.
for _ in 1 2 3; do hub -t "halvory/$node/light/set" -m ON; done
hub -t "halvory/$node/automatic/set" -m ON
wait_for 30 grep -q "the controller is down (nothing serves the command socket controller/halvory.sock" bridge.err ||
    fail "no line of the controller down: $(cat bridge.err)"
wait_for 30 sh -c "[ \$(grep -c 'dropped the command' bridge.err) -eq 2 ]" ||
    fail "not one line for each of the two causes: $(cat bridge.err)"
grep -q "dropped the command 'on': nothing serves the command socket controller/halvory.sock" bridge.err ||
    fail "no line of the command that found the controller gone: $(cat bridge.err)"
grep -q "dropped the command '[ONF]*' on halvory/$node/[a-z]*/set: the controller is down" bridge.err ||
    fail "no line of a command dropped while the controller is down: $(cat bridge.err)"
echo "ok: 4 commands dropped, said in 2 lines, one per cause"

step "the controller back: nothing that was dropped is passed on"
start_controller moving.scn second.txt
wait_for 30 sh -c "grep -c 'the controller answers on' bridge.err | grep -qx 2" ||
    fail "the bridge did not reach the controller again: $(cat bridge.err)"
wait_for 30 retained_is automatic/state ON || fail "Automatic of the fresh start was not published"
[ "$(grep -c 'dropped the command' bridge.err)" -eq 2 ] || fail "more lines of dropped commands: $(cat bridge.err)"

step "auto off from the hub, then motion: no light"
hub -t "halvory/$node/automatic/set" -m OFF
wait_for 30 grep -qx "COMMAND auto off" second.txt || fail "Automatic OFF did not reach the controller"
grep -qx "COMMAND on" second.txt && fail "a dropped ON was passed on: $(cat second.txt)"
# Whatever motion did before, the light goes off and is held off; the hold
# ends once the room is quiet for delay_light_off, and then motion, which
# the automation would follow, switches nothing.
hub -t "halvory/$node/light/set" -m OFF
wait_for 30 follows second.txt "COMMAND auto off" "COMMAND off" "HOLD OFF" || fail "no end of the hold: $(cat second.txt)"
wait_for 30 python3 -c 'import sys
lines = open(sys.argv[1]).read().splitlines()
sys.exit(0 if sum(line.startswith("PIR (") for line in lines[lines.index("HOLD OFF"):]) >= 3 else 1)' second.txt ||
    fail "no motion after the hold: $(cat second.txt)"
none_after second.txt "COMMAND off" "LIGHT ON" || fail "motion switched the light on with Automatic OFF: $(cat second.txt)"
retained_is light/state OFF || fail "the light is not OFF on the broker"
hub -t "halvory/$node/automatic/set" -m ON
wait_for 30 follows second.txt "HOLD OFF" "COMMAND auto on" "LIGHT ON" ||
    fail "motion did not switch the light after Automatic ON: $(cat second.txt)"
echo "ok: with Automatic OFF three motions switch nothing; with Automatic ON again the next one does"

kill "$bridge_pid"
stop_controller
sed 's/^/  /' bridge.err
echo "hub_commands_test: passed"
