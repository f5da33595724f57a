#!/usr/bin/env bash
# halvory-mqtt against a real Mosquitto 2 broker, reading standard input:
#
#   bridge_test.sh HALVORY_SIM HALVORY_MQTT SOURCE_DIR
#
# A scenario under halvory-sim, on the real clock, piped into the bridge; a
# subscriber with Home Assistant's view checks the discovery documents, every
# entity's states in order, and that the bridge marks itself offline at the
# input's end. Then a bridge fed through a FIFO: its last will when killed,
# the broker restarted under it, and bad input (lines that are no console
# lines, a line of 1 MB, a flood of 100,000 lines) that publishes nothing and
# leaves its memory flat.
set -euo pipefail

sim=$1
bridge=$2
top=$3

. "$top/tests/mqtt/broker_fixture.sh"
begin_test bridge_test mosquitto mosquitto_sub mosquitto_passwd openssl python3

step "broker"
make_certificates
make_logins 'halvory:bridge secret' 'reader:reader-secret'
acl='user halvory
topic write halvory/#
topic write homeassistant/#
topic read halvory/+/light/set
topic read halvory/+/automatic/set
user reader
topic read #'
start_broker "$acl" || fail "mosquitto did not start"

node=room
printf '%s\n' host=127.0.0.1 "port=$plain_port" username=halvory 'password=bridge secret' "node=$node" >mqtt.conf
chmod 600 mqtt.conf

# The subscriber: every message as "RETAIN TOPIC PAYLOAD", from the moment the
# broker has logged its subscription.
subscribe_live() {
    mosquitto_sub -h 127.0.0.1 -p "$plain_port" -u reader -P reader-secret -V mqttv5 -i "$1" \
        -t 'halvory/#' -t 'homeassistant/#' -v --retain-as-published -F '%r %t %p' >"$2" 2>&1 &
    subscriber_pid=$!
    test_pids+=($!)
    wait_for 20 grep -q "^[0-9]*: $1 0 homeassistant/#\$" broker.log || fail "the subscriber did not subscribe"
}
stop_subscriber() {
    kill "$subscriber_pid" 2>/dev/null || true
    wait "$subscriber_pid" 2>/dev/null || true
    subscriber_pid=
}
# The retained message on TOPIC now, as "TOPIC PAYLOAD"; nothing within 1 s.
retained() {
    mosquitto_sub -h 127.0.0.1 -p "$plain_port" -u reader -P reader-secret -V mqttv5 -t "$1" -v \
        --retained-only -W 1 2>/dev/null || true
}
# The payloads on halvory/NODE/ENTITY/state in FILE, repeats folded.
states_of() { awk -v topic="halvory/$node/$1" '$2 == topic { $1 = ""; $2 = ""; print substr($0, 3) }' "$2" | uniq | tr '\n' '|'; }

# ---- A scenario through the bridge -----------------------------------------------
step "halvory-sim | halvory-mqtt -"
mkdir controller
ln -s "$sim" controller/halvory
# The light script fails: its failure line is an entity of its own.
printf '#!/bin/sh\nexit 3\n' >controller/halvory.sh
chmod 755 controller/halvory.sh
printf 'lux_threshold=15\ndelay_light_off=30\nlight_ctrl_cycle=60\n' >controller/halvory.conf
# Motion comes in two short stretches, one PIR line each, 2.6 s apart:
# motion on at each, off a second later.
cat >controller/scenario.scn <<'SCENARIO'
board pi4b
script takes 0
at 0 lux 5
at 0.5 motion on
at 0.7 motion off
at 2 near on
at 3 near off
at 3.5 sensor off
at 3.6 motion on
at 3.8 motion off
at 4 settings "lux_threshold=20\ndelay_light_off=1\nlight_ctrl_cycle=60\n"
at 6.5 end
SCENARIO
# The simulated clock makes the run the same on any machine; its lines then
# reach the bridge at the times the controller wrote them.
(cd controller && HALVORY_SIM_SCENARIO=scenario.scn HALVORY_SIM_TRACE=trace.txt HALVORY_SIM_TRACE_EXTRA=out \
    ./halvory >out.txt) || fail "the simulator failed"
subscribe_live live live.txt
python3 "$top/tests/mqtt/pace_lines.py" controller/trace.txt | "$bridge" -s "$no_controller" -c mqtt.conf - 2>bridge.err ||
    fail "the bridge ended with status $?"
# The bridge ended after its last message was acknowledged: the subscriber
# has it too, soon.
wait_for 20 grep -q "^1 halvory/$node/bridge/availability offline" live.txt ||
    fail "the bridge did not mark itself offline at the input's end: $(cat live.txt)"
stop_subscriber

grep -v '^1 ' live.txt && fail "a message without the retain flag"
expect_states() {
    local states
    states=$(states_of "$1" "${3:-live.txt}")
    [ "$states" = "$2" ] || fail "$1: states '$states', not '$2'"
}
expect_states light/state 'ON|OFF|'
expect_states motion/state 'ON|OFF|ON|OFF|'
expect_states light_level/state '5|None|'
expect_states someone_close/state 'ON|OFF|'
expect_states lux_threshold/state '15|20|'
expect_states delay_light_off/state '30|1|'
expect_states light_ctrl_cycle/state '60|'
expect_states bridge/availability 'online|offline|'
expect_states controller/availability 'online|'
failure=$(states_of script_failure/state live.txt | tr '|' '\n' | tail -n 1)
python3 -c 'import json, sys, datetime
failure = json.loads(sys.argv[1])
assert failure["line"] == "system(\"./halvory.sh off\") = 768", failure
assert failure["status"] == 768, failure
datetime.datetime.fromisoformat(failure["time"])' "$failure" || fail "script failure state: $failure"
echo "ok: every entity's states in order, the bridge offline at the end"

# The light's old document, of a binary sensor, is emptied, so that Home
# Assistant drops that entity; the others, as Home Assistant reads them.
grep -qx "1 homeassistant/binary_sensor/halvory_$node/light/config " live.txt ||
    fail "the light's binary sensor was not removed: $(grep binary_sensor/halvory_$node/light live.txt)"
grep "^1 homeassistant/" live.txt | grep -v ' $' | cut -d' ' -f2- | sort -u >discovery.txt
PYTHONPATH=$top/tests/mqtt python3 "$top/tests/mqtt/check_bridge_discovery.py" discovery.txt >documents.txt ||
    fail "discovery documents rejected"
LC_ALL=C sort documents.txt >documents.sorted
cat >documents.expected <<EXPECTED
binary_sensor motion halvory_room_motion motion None None None
binary_sensor someone_close halvory_room_someone_close occupancy None None None
light light halvory_room_light None None None None
sensor delay_light_off halvory_room_delay_light_off duration s None diagnostic
sensor light_ctrl_cycle halvory_room_light_ctrl_cycle duration s None diagnostic
sensor light_level halvory_room_light_level illuminance lx measurement None
sensor lux_threshold halvory_room_lux_threshold illuminance lx None diagnostic
sensor script_failure halvory_room_script_failure timestamp None None diagnostic
switch automatic halvory_room_automatic None None None None
EXPECTED
diff -u documents.expected documents.sorted || fail "unexpected discovery documents"
python3 -c 'import json, sys
for line in open(sys.argv[1]):
    topic, document = line.rstrip("\n").split(" ", 1)
    document = json.loads(document)
    assert document["availability_mode"] == "all", topic
    assert [a["topic"] for a in document["availability"]] == [
        "halvory/room/bridge/availability", "halvory/room/controller/availability"], topic
    assert document["device"] == {"identifiers": ["halvory_room"], "name": "room",
                                  "model": "Halvory light controller"}, topic' discovery.txt ||
    fail "availability or device block wrong: $(cat discovery.txt)"
python3 -c 'import json, sys
commanded = {}
for line in open(sys.argv[1]):
    topic, document = line.rstrip("\n").split(" ", 1)
    document = json.loads(document)
    if "command_topic" in document:
        commanded[topic.split("/")[-2]] = (document["command_topic"], document["state_topic"],
                                           document["payload_on"], document["payload_off"], document["retain"])
assert commanded == {
    "light": ("halvory/room/light/set", "halvory/room/light/state", "ON", "OFF", False),
    "automatic": ("halvory/room/automatic/set", "halvory/room/automatic/state", "ON", "OFF", False)}, commanded' \
    discovery.txt || fail "command topics wrong: $(grep command_topic discovery.txt)"
echo "ok: nine entities of one device, valid discovery documents, two availability topics, two command topics"

step "halvory-sim | halvory-mqtt - as it is"
# Straight from the simulator, whose lines come all at once: the states at the
# end are the controller's at the end.
sed "s/^node=.*/node=pipe/" mqtt.conf >pipe.conf
chmod 600 pipe.conf
(cd controller && HALVORY_SIM_SCENARIO=scenario.scn ./halvory) | "$bridge" -s "$no_controller" -c pipe.conf - 2>>bridge.err ||
    fail "the bridge ended with status $?"
for expected in light/state:OFF motion/state:OFF light_level/state:None someone_close/state:OFF \
    lux_threshold/state:20 delay_light_off/state:1 light_ctrl_cycle/state:60 bridge/availability:offline; do
    topic=halvory/pipe/${expected%%:*}
    [ "$(retained "$topic")" = "$topic ${expected#*:}" ] || fail "$topic: '$(retained "$topic")', not ${expected#*:}"
done
echo "ok: the states at the end of a run straight from the simulator"

# ---- A bridge fed through a FIFO ----------------------------------------------------
mkfifo input
# The test holds the FIFO open for writing, so the bridge sees no end.
exec 3<>input
start_bridge() {
    "$bridge" -s "$no_controller" -c mqtt.conf - <input 2>>bridge.err &
    bridge_pid=$!
    test_pids+=($!)
}
retained_is() { [ "$(retained "halvory/$node/$1")" = "halvory/$node/$1 $2" ]; }

step "the last will"
start_bridge
printf 'LIGHT ON\n' >&3
wait_for 20 retained_is light/state ON || fail "no light state ON"
retained_is bridge/availability online || fail "the bridge is not online"
kill -9 "$bridge_pid"
wait "$bridge_pid" 2>/dev/null || true
wait_for 20 retained_is bridge/availability offline || fail "no last will after the bridge was killed"
echo "ok: the last will marks the bridge offline"

step "the broker restarted"
start_bridge
wait_for 20 retained_is bridge/availability online || fail "the bridge did not come back online"
stop_broker
# While the broker is away the light goes off; with no persistence, the
# restarted broker has no retained message at all until the bridge is back.
printf 'LIGHT OFF\nPS ON\n' >&3
start_broker "$acl" || fail "mosquitto did not start again"
wait_for 30 retained_is light/state OFF || fail "the light state was not published again after the restart"
retained_is someone_close/state ON || fail "someone close was not published again"
retained_is bridge/availability online || fail "the bridge is not online after the restart"
retained_is controller/availability online || fail "the controller is not online after the restart"
[ -n "$(retained "homeassistant/light/halvory_$node/light/config")" ] ||
    fail "no discovery document after the restart"
echo "ok: reconnected, discovery and retained states right again"

step "bad input"
rss_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$bridge_pid/status"; }
# bad_input BYTES LINES: lines that are no console lines, two lines of BYTES
# bytes, one starting like a console line, and LINES lines of noise.
bad_input() {
    printf 'LIGHT on\nPIR (05)\nPS maybe\nlux_threshold = 20 lux\nsystem("x") =\n'
    head -c "$1" /dev/zero | tr '\0' 'P'
    printf '\n'
    printf 'LIGHT O'
    head -c "$1" /dev/zero | tr '\0' 'N'
    printf '\n'
    python3 -c 'import sys
sys.stdout.write("".join(f"PIR ({i}x)\nnoise {i}\n" for i in range(int(sys.argv[1]) // 2)))' "$2"
}
# The same input, smaller, first: every path it takes has run once before
# the memory is measured (under qemu-user the size also counts the code that
# qemu translates at a path's first run).
subscribe_live warm warm.txt
{
    bad_input 65536 2000
    printf 'PS OFF\nPS ON\n'
} >&3
warmed_up() { sed -n '/someone_close\/state OFF/,$p' warm.txt | grep -q "someone_close/state ON"; }
wait_for 60 warmed_up ||
    fail "the warm-up input did not come through: $(grep someone_close warm.txt)"
stop_subscriber
subscribe_live bad bad.txt
before=$(rss_kib)
{
    # Lines of 1 MB, one of them starting like a console line.
    bad_input 1048576 100000
    # The one console line: it comes through once the rest is read.
    printf 'PS OFF\n'
} >&3
wait_for 60 grep -q "someone_close/state OFF" bad.txt || fail "the line after the bad input did not come through"
after=$(rss_kib)
stop_subscriber
# The subscriber's first messages are the retained ones of its subscription.
new=$(grep -v "^1 homeassistant/" bad.txt | grep -v -e "^1 halvory/$node/[a-z_]*/state " \
    -e "^1 halvory/$node/[a-z]*/availability " || true)
[ -z "$new" ] || fail "unexpected messages: $new"
[ "$(states_of someone_close/state bad.txt)" = 'ON|OFF|' ] ||
    fail "expected the retained ON and the new OFF: $(grep someone_close/state bad.txt)"
[ $((after - before)) -lt 2048 ] || fail "the bridge grew from $before KiB to $after KiB"
echo "ok: nothing published for bad input; memory $before KiB before, $after KiB after"

kill "$bridge_pid"
status=0
wait "$bridge_pid" || status=$?
bridge_pid=
[ "$status" -eq 0 ] || fail "the bridge ended with status $status at SIGTERM"
retained_is bridge/availability offline || fail "the bridge is not offline after SIGTERM"
echo "ok: SIGTERM ends the bridge with status 0, offline"

echo "bridge_test: passed"
