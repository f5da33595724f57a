#!/usr/bin/env bash
# The Home Assistant light script, examples/light-scripts/mqtt.sh, against a
# real Mosquitto 2 broker:
#
#   broker_test.sh HALVORY_SIM SOURCE_DIR
#
# Starts mosquitto on free loopback ports (a plain and a TLS listener, with a
# password file and an ACL; a test CA signs its certificate) and stops it at
# the end. Two simulated controllers run at once with the script, one over
# TLS, and a subscriber checks the discovery documents against Home
# Assistant's schema, the retained states in order, and that a state expires
# with its message expiry once the runs stop. Then the script alone: a
# refused login, a wrong CA, a plain connection to the TLS port, a closed
# port, a broker that never answers, a topic the ACL denies, a settings file
# that others can read.
set -euo pipefail

sim=$1
top=$2
script=$top/examples/light-scripts/mqtt.sh

for tool in mosquitto mosquitto_pub mosquitto_sub mosquitto_passwd openssl python3 timeout; do
    command -v "$tool" >/dev/null || { echo "broker_test: $tool missing (scripts/test installs it)" >&2; exit 1; }
done

scratch=$(mktemp -d)
# The script's private folders go here, to be seen gone.
export TMPDIR=$scratch/tmp
mkdir "$TMPDIR"
silent_pid=
subscriber_pid=
cleanup() {
    [ -z "$subscriber_pid" ] || kill "$subscriber_pid" 2>/dev/null || true
    stop_broker
    [ -z "$silent_pid" ] || kill "$silent_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT
fail() {
    echo "broker_test: $*" >&2
    [ ! -s "$scratch/broker.log" ] || { echo "-- broker log:" >&2; tail -n 20 "$scratch/broker.log" >&2; }
    exit 1
}
step() { printf '== %s\n' "$*"; }

. "$top/tests/mqtt/broker_fixture.sh"
# (Its fail, which replaces the one above, names the test so.)
test_name=broker_test

# ---- A test CA, the broker's certificate, and a CA that did not sign it ---------
step "certificates"
cd "$scratch"
make_certificates

# ---- The broker --------------------------------------------------------------
# halvory publishes its own topics; reader (this test, Home Assistant's role)
# reads everything. No anonymous clients, as a stock Mosquitto 2 with a
# network listener.
step "broker"
password='pass word=with spaces'
make_logins "halvory:$password" 'reader:reader-secret'
start_broker 'user halvory
topic write halvory/#
topic write homeassistant/binary_sensor/#
user reader
topic read #' || fail "mosquitto did not start"

subscribe() { mosquitto_sub -h 127.0.0.1 -p "$plain_port" -u reader -P reader-secret -V mqttv5 "$@"; }
# The retained messages on TOPIC now, as "topic payload" lines; none within 1 s.
retained() { subscribe -t "$1" -v --retained-only -W 1 2>/dev/null || true; }

# ---- Two controllers at once ---------------------------------------------------
# A node folder: the simulator as "halvory", its settings, the script as
# halvory.sh and its mqtt.conf. Motion in the dark at 1 s switches the light
# on, 2 s after the motion ends it goes off again; the script's runs take no
# simulated time, so the runs are the same whatever the machine's load.
make_node() {
    local dir=$1 cycle=$2
    mkdir -p "$dir"
    ln -s "$sim" "$dir/halvory"
    cp "$script" "$dir/halvory.sh"
    printf 'lux_threshold=15\ndelay_light_off=2\nlight_ctrl_cycle=%s\n' "$cycle" >"$dir/halvory.conf"
    cat >"$dir/scenario.scn" <<'SCENARIO'
board pi4b
script takes 0
at 0 lux 5
at 1 motion on
at 1.5 motion off
at 8 end
SCENARIO
    shift 2
    printf '%s\n' "$@" >"$dir/mqtt.conf"
    chmod 600 "$dir/mqtt.conf"
}
# room-a over TLS, with a cycle of 60 s: its state outlives this test.
make_node room-a 60 host=localhost "port=$tls_port" username=halvory "password=$password" tls=on \
    "cafile=$scratch/ca.crt" node=room-a
# "Room B.2" on the plain listener, 1 s cycles: its state expires after 3 s.
make_node room-b 1 host=127.0.0.1 "port=$plain_port" username=halvory "password=$password" \
    'node=Room B.2'

step "two simulated controllers with the script"
# Started directly, not through the function, so that $! is mosquitto_sub.
mosquitto_sub -h 127.0.0.1 -p "$plain_port" -u reader -P reader-secret -V mqttv5 -i live \
    -t 'halvory/#' -t 'homeassistant/#' -v --retain-as-published -F '%r %t %p' >live.txt 2>&1 &
subscriber_pid=$!
# The subscription is in place before the first publish: the broker has
# logged its last topic, however long a busy machine took to get there.
for _ in $(seq 200); do
    grep -q '^[0-9]*: live 0 homeassistant/#$' broker.log && break
    sleep 0.1
done
grep -q '^[0-9]*: live 0 homeassistant/#$' broker.log || fail "the subscriber did not subscribe in 20 s"
run_node() {
    (cd "$1" && HALVORY_SIM_SCENARIO=scenario.scn HALVORY_SIM_TRACE=trace.txt ./halvory >out.txt 2>err.txt)
}
run_node room-a &
node_a=$!
run_node room-b &
node_b=$!
wait "$node_a" || fail "room-a: the simulator failed: $(cat room-a/err.txt)"
wait "$node_b" || fail "room-b: the simulator failed: $(cat room-b/err.txt)"
ended=$(date +%s.%N)
for node in room-a room-b; do
    grep -q ' script [a-z]* [1-9]' "$node/trace.txt" &&
        fail "$node: script runs failed: $(grep ' script ' "$node/trace.txt" | head -n 3; cat "$node/out.txt")"
    grep -q ' script on 0' "$node/trace.txt" || fail "$node: no successful run with on"
done
# room-a's first periodic run is due after 60 s, so it publishes only at the
# two changes; room-b's first one comes at 1 s, before the light goes on.
# States in order, repeats folded.
states_of() { awk -v topic="halvory/$1/light/state" '$2 == topic { print $3 }' live.txt | uniq | tr '\n' ' '; }
# The last messages reach the subscriber, however busy the machine.
for _ in $(seq 100); do
    [ "$(states_of room-a)" = "ON OFF " ] && [ "$(states_of Room_B_2)" = "OFF ON OFF " ] && break
    sleep 0.1
done
kill "$subscriber_pid"
wait "$subscriber_pid" 2>/dev/null || true
subscriber_pid=

# Every message was retained.
grep -qv '^1 ' live.txt && fail "a message without the retain flag: $(grep -v '^1 ' live.txt | head -n 1)"
expect_states() {
    local states
    states=$(states_of "$1")
    [ "$states" = "$2" ] || fail "$1: states '$states', not '$2'"
}
expect_states room-a "ON OFF "
expect_states Room_B_2 "OFF ON OFF "
echo "ok: retained states in order from both"

# The discovery documents, as Home Assistant would read them.
retained 'homeassistant/#' >discovery.txt
python3 "$top/tests/mqtt/check_discovery.py" discovery.txt >documents.txt ||
    fail "discovery documents rejected: $(cat discovery.txt)"
LC_ALL=C sort documents.txt >documents.sorted
cat >documents.expected <<'EXPECTED'
halvory_Room_B_2_script_light Room_B_2 halvory/Room_B_2/light/state 3
halvory_room-a_script_light room-a halvory/room-a/light/state 180
EXPECTED
diff -u documents.expected documents.sorted || fail "unexpected discovery documents"
grep -c '"device_class":"light"' discovery.txt | grep -qx 2 || fail "device_class is not light: $(cat discovery.txt)"
echo "ok: two devices, valid discovery documents"

# room-a's state is retained; room-b's, 3 s after its last publish, is gone.
[ "$(retained halvory/room-a/light/state)" = "halvory/room-a/light/state OFF" ] ||
    fail "room-a: no retained OFF after the run"
python3 -c "import sys, time; time.sleep(max(0.0, $ended + 4 - time.time()))"
[ -z "$(retained halvory/Room_B_2/light/state)" ] ||
    fail "Room_B_2: the state outlived its message expiry"
echo "ok: the state expires three cycles after the runs stop"

# ---- Failures, said and told apart ----------------------------------------------
# expect_failure STATUS TEXT KEY=VALUE...: the script, run on its own with
# these settings, exits with STATUS and says TEXT on standard error.
expect_failure() {
    local status=$1 text=$2
    shift 2
    rm -rf alone && mkdir alone
    cp "$script" alone/halvory.sh
    printf '%s\n' "$@" >alone/mqtt.conf
    chmod 600 alone/mqtt.conf
    local started actual=0
    started=$(date +%s)
    alone/halvory.sh on 2>alone/err || actual=$?
    [ "$actual" -eq "$status" ] || fail "$text: status $actual, not $status: $(cat alone/err)"
    grep -q "$text" alone/err || fail "expected '$text' on standard error, got: $(cat alone/err)"
    [ $(($(date +%s) - started)) -le 6 ] || fail "$text: the run took more than 6 s"
    echo "ok: status $status, $(cat alone/err)"
}
login=(username=halvory "password=$password")
expect_failure 5 "not authorised" host=127.0.0.1 "port=$plain_port" username=halvory password=wrong
expect_failure 5 "not authorised" host=127.0.0.1 "port=$plain_port"
expect_failure 6 "TLS failure" host=localhost "port=$tls_port" "${login[@]}" tls=on "cafile=$scratch/other-ca.crt"
expect_failure 6 "TLS failure" host=127.0.0.1 "port=$plain_port" "${login[@]}" tls=on "cafile=$scratch/ca.crt"
expect_failure 6 "TLS failure.*plain connection" host=127.0.0.1 "port=$tls_port" "${login[@]}"
expect_failure 4 "cannot connect" host=127.0.0.1 "port=$(free_port)" "${login[@]}"
expect_failure 5 "not authorised" host=127.0.0.1 "port=$plain_port" "${login[@]}" discovery_prefix=elsewhere
expect_failure 3 "unknown key 'pasword'" host=127.0.0.1 pasword=x

# A listener that takes the connection and never answers.
silent_port=$(free_port)
python3 -c 'import socket, sys, time
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", int(sys.argv[1]))); s.listen(4); print("listening", flush=True); time.sleep(60)' \
    "$silent_port" >silent.out &
silent_pid=$!
for _ in $(seq 50); do grep -q listening silent.out && break; sleep 0.1; done
expect_failure 7 "no answer" host=127.0.0.1 "port=$silent_port" "${login[@]}"

# The settings file holds the password: readable by others, it is refused.
printf 'host=127.0.0.1\n' >alone/mqtt.conf
chmod 644 alone/mqtt.conf
status=0
alone/halvory.sh on 2>alone/err || status=$?
[ $status -eq 3 ] && grep -q 'chmod 600' alone/err || fail "a readable mqtt.conf: status $status, $(cat alone/err)"
echo "ok: status 3, $(cat alone/err)"

# No secret on a command line, where ps shows it: the real mosquitto_pub,
# called through a wrapper that records its arguments, logs in all the same.
mkdir -p wrapper
cat >wrapper/mosquitto_pub <<WRAPPER
#!/bin/sh
printf '%s\n' "\$*" >>"$scratch/arguments"
exec "$(command -v mosquitto_pub)" "\$@"
WRAPPER
chmod 755 wrapper/mosquitto_pub
install -m 600 room-b/mqtt.conf alone/mqtt.conf
PATH=$scratch/wrapper:$PATH alone/halvory.sh off 2>alone/err || fail "a run through the wrapper failed: $(cat alone/err)"
[ "$(wc -l <arguments)" -eq 2 ] || fail "expected two publishes: $(cat arguments)"
grep -qF -- "$password" arguments && fail "the password is on mosquitto_pub's command line: $(cat arguments)"
grep -q -- '-P\|-u ' arguments && fail "the login is on mosquitto_pub's command line: $(cat arguments)"
# Its options file lived in a private folder, gone after the run.
[ -z "$(ls -A "$TMPDIR")" ] || fail "the script left files behind: $(ls -A "$TMPDIR")"
echo "ok: the login reaches mosquitto_pub through its options file alone"

# ---- As halvory.service runs it ----------------------------------------------------
# The kernel way's service runs the controller, and so the script, as a user
# of its own (DynamicUser=), while /etc/halvory/mqtt.conf stays root's
# (mode 600). systemd hands the service a copy in its credentials folder
# (LoadCredential=), owned by the service's user on the ramfs it uses, and
# one with no setting in it where there is no mqtt.conf (SetCredential=). Here a uid of no
# account stands for the dynamic user, and the folder is made as systemd
# makes it.
step "the script as the kernel way's user of its own"
if [ "$(id -u)" -ne 0 ] || ! command -v setpriv >/dev/null; then
    echo "skipped: needs root and setpriv to run as another user"
else
    service_uid=61999
    rm -rf service && mkdir -p service/etc service/credentials service/tmp
    cp "$script" service/etc/halvory.sh
    chmod 755 service/etc/halvory.sh
    # The root-only file beside the script, which that user cannot read.
    install -m 600 room-b/mqtt.conf service/etc/mqtt.conf
    sed 's/^node=.*/node=kernel-way/' room-b/mqtt.conf >service/credentials/mqtt.conf
    chmod 400 service/credentials/mqtt.conf
    chmod 500 service/credentials
    chown -R "$service_uid:$service_uid" service/credentials service/tmp
    chmod 711 "$scratch" "$scratch/service" "$scratch/service/etc"
    as_service() {
        setpriv --reuid="$service_uid" --regid="$service_uid" --clear-groups \
            env CREDENTIALS_DIRECTORY="$scratch/service/credentials" TMPDIR="$scratch/service/tmp" "$@"
    }
    as_service service/etc/halvory.sh on 2>service/err || fail "the script as the service's user: $(cat service/err)"
    [ "$(retained halvory/kernel-way/light/state)" = "halvory/kernel-way/light/state ON" ] ||
        fail "the script as the service's user published no ON"
    echo "ok: the service's credential read, the root-only file left alone"
    # Without /etc/halvory/mqtt.conf: the unit's default credential, the
    # SetCredential= line's text, and no file beside the script either.
    rm service/etc/mqtt.conf
    default=$(sed -n 's/^SetCredential=mqtt\.conf://p' "$top/packaging/halvory.service")
    [ -n "$default" ] || fail "halvory.service has no default mqtt.conf credential"
    chmod 600 service/credentials/mqtt.conf
    printf '%b' "$default" >service/credentials/mqtt.conf
    chmod 400 service/credentials/mqtt.conf
    status=0
    as_service service/etc/halvory.sh on 2>service/err || status=$?
    [ $status -eq 3 ] && grep -q "no settings file service/etc/mqtt.conf" service/err ||
        fail "an empty credential: status $status, $(cat service/err)"
    echo "ok: status 3, $(cat service/err)"
    [ -z "$(ls -A service/tmp)" ] || fail "the script left files behind: $(ls -A service/tmp)"
fi

echo "broker_test: passed"
