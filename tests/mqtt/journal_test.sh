#!/usr/bin/env bash
# halvory-mqtt following the journal, against a real Mosquitto 2 broker:
#
#   journal_test.sh HALVORY_MQTT SOURCE_DIR
#
# The test writes the controller's entries in the journal's export format and
# makes a real journal file of them with systemd-journal-remote; the bridge
# reads it through sd-journal (-J). At its first start it takes the newest
# states, then follows what is added; restarted with entries added while it
# was away, it goes on from its cursor at once: a subscriber sees every
# entry's state once, none repeated, none lost. The controller's service
# stopping makes it unavailable. A first start on a journal with nothing of
# the controller yet takes a burst of its lines whole, and a restart after a
# kill -9 never publishes a state older than one it had published. The
# journal files are alone in their folder, as the system's are: nothing but
# a new entry wakes the bridge.
set -euo pipefail

bridge=$1
top=$2
journal_remote=/lib/systemd/systemd-journal-remote

. "$top/tests/mqtt/broker_fixture.sh"
begin_test journal_test mosquitto mosquitto_sub mosquitto_passwd openssl python3 "$journal_remote"

step "broker"
make_certificates
make_logins 'halvory:bridge-secret' 'reader:reader-secret'
acl='user halvory
topic write halvory/#
topic write homeassistant/#
user reader
topic read #'
start_broker "$acl" || fail "mosquitto did not start"
printf '%s\n' host=127.0.0.1 "port=$plain_port" username=halvory password=bridge-secret node=room >mqtt.conf
chmod 600 mqtt.conf

# ---- The controller's journal ----------------------------------------------------
boot=$(tr -d '-' </proc/sys/kernel/random/boot_id)
stamp=0
# journal LINE...: appends one entry of the controller per line (a line
# "@started" or "@stopped" is systemd's entry about its service, "@other TEXT"
# an entry of another unit) to the journal file.
journal() {
    local line
    for line in "$@"; do
        stamp=$((stamp + 1))
        # This boot's clocks, in order: the lines are seen as just written.
        printf '__REALTIME_TIMESTAMP=%s\n__MONOTONIC_TIMESTAMP=%s\n_BOOT_ID=%s\n' \
            "$(date +%s%6N)" "$(awk '{ printf "%.0f", $1 * 1000000 }' /proc/uptime)" "$boot"
        case "$line" in
        @started) printf '_PID=1\n_SYSTEMD_UNIT=init.scope\nUNIT=halvory.service\nMESSAGE_ID=39f53479d3a045ac8e11786248231fbf\nMESSAGE=Started halvory.service - Halvory light controller.\n' ;;
        @stopped) printf '_PID=1\n_SYSTEMD_UNIT=init.scope\nUNIT=halvory.service\nMESSAGE_ID=9d1aaa27d60140bd96365438aad20286\nMESSAGE=Stopped halvory.service - Halvory light controller.\n' ;;
        @other\ *) printf '_PID=99\n_SYSTEMD_UNIT=other.service\n_TRANSPORT=stdout\nMESSAGE=%s\n' "${line#@other }" ;;
        *) printf '_PID=500\n_SYSTEMD_UNIT=halvory.service\nSYSLOG_IDENTIFIER=halvory\n_TRANSPORT=stdout\nMESSAGE=%s\n' "$line" ;;
        esac
        printf '\n'
    done >entries.export
    "$journal_remote" --output="$journal_file" entries.export 2>>journal_remote.log ||
        fail "systemd-journal-remote failed: $(cat journal_remote.log)"
}

subscribe_live() {
    mosquitto_sub -h 127.0.0.1 -p "$plain_port" -u reader -P reader-secret -V mqttv5 -i live \
        -t 'halvory/#' -v -F '%t %p' >live.txt 2>&1 &
    subscriber_pid=$!
    test_pids+=($!)
    wait_for 20 grep -q "^[0-9]*: live 0 halvory/#\$" broker.log || fail "the subscriber did not subscribe"
}
# Every payload on halvory/room/TOPIC so far, in order, none folded.
node=room
messages() { awk -v topic="halvory/$node/$1" '$1 == topic { print $2 }' live.txt | tr '\n' ' '; }
messages_are() { [ "$(messages "$1")" = "$2" ]; }
expect_messages() { wait_for 20 messages_are "$1" "$2" || fail "$1: '$(messages "$1")', not '$2'"; }

mkdir state journal
journal_file=$scratch/journal/controller.journal
start_bridge() {
    STATE_DIRECTORY=$scratch/state "$bridge" -s "$no_controller" -c mqtt.conf -J "$journal_file" 2>>bridge.err &
    bridge_pid=$!
    test_pids+=($!)
}
stop_bridge() {
    kill "$bridge_pid"
    local status=0
    wait "$bridge_pid" || status=$?
    bridge_pid=
    [ "$status" -eq 0 ] || fail "the bridge ended with status $status at SIGTERM"
}

step "a journal file that cannot be opened"
# Said with the file's name and its own reason, before any connection.
mkdir folder.journal
for file in missing.journal folder.journal; do
    status=0
    "$bridge" -s "$no_controller" -c mqtt.conf -J "$scratch/$file" 2>open.err || status=$?
    case $file in
    missing.*) reason="No such file or directory" ;;
    *) reason="Is a directory" ;;
    esac
    [ "$status" -eq 1 ] && [ "$(cat open.err)" = "halvory-mqtt: cannot open the journal file $scratch/$file: $reason" ] ||
        fail "$file: status $status, $(cat open.err)"
done
echo "ok: the journal file's own failure, with status 1"

step "the first start: the newest states"
journal @started 'lux_threshold    = 15 lux' 'delay_light_off  = 30 sec' 'light_ctrl_cycle = 10 sec' \
    'PIR (12-)' 'LIGHT ON' 'PS ON' '@other LIGHT OFF' 'not a console line'
subscribe_live
start_bridge
expect_messages controller/availability 'online '
expect_messages light/state 'ON '
expect_messages someone_close/state 'ON '
expect_messages light_level/state '12 '
expect_messages lux_threshold/state '15 '
echo "ok: the newest states, and the controller online"

step "following the journal"
journal 'LIGHT OFF' 'LIGHT ON' 'LIGHT OFF' 'PS OFF' '@other LIGHT ON'
expect_messages light/state 'ON OFF ON OFF '
expect_messages someone_close/state 'ON OFF '
echo "ok: entries added are published as they come"

step "a restart, with entries added meanwhile"
stop_bridge
[ "$(stat -c %a state/cursor)" = 600 ] || fail "the cursor file is not the bridge's alone"
journal 'LIGHT ON' 'lux_threshold    = 30 lux' 'PIR (?)' 'LIGHT OFF' @stopped
start_bridge
# Each connection says the states it knows again (here: as of the cursor);
# then every entry added comes once, with no entry after them to wake the
# bridge. A repeat of the entries before the cursor would say ON OFF once
# more, a loss would miss the last ON OFF.
expect_messages light/state 'ON OFF ON OFF OFF ON OFF '
expect_messages lux_threshold/state '15 15 30 '
expect_messages light_level/state '12 12 None '
expect_messages someone_close/state 'ON OFF OFF '
expect_messages controller/availability 'online online offline '
journal @started
expect_messages controller/availability 'online online offline online '
echo "ok: neither repeated nor lost across the restart; the service's stop and start seen"

step "a restart right after the controller's start"
stop_bridge
start_bridge
# The controller's earlier run says nothing of this one.
expect_messages controller/availability 'online online offline online online '
journal 'PS ON'
expect_messages someone_close/state 'ON OFF OFF ON '
expect_messages light/state 'ON OFF ON OFF OFF ON OFF '
echo "ok: after the controller's start, only its availability is said again"

step "a kill -9 right after a burst"
# The cursor is kept before a burst's entries are published: the restart
# says the states last published again, and nothing older. (A cursor older
# than what was published would replay ON OFF ON and the failure.)
journal 'LIGHT ON'
expect_messages light/state 'ON OFF ON OFF OFF ON OFF ON '
journal 'LIGHT OFF' 'LIGHT ON' 'system("/etc/halvory/halvory.sh on") = 256'
expect_messages light/state 'ON OFF ON OFF OFF ON OFF ON OFF ON '
wait_for 20 grep -q '^halvory/room/script_failure/state ' live.txt || fail "no script failure published"
failure=$(grep '^halvory/room/script_failure/state ' live.txt)
kill -9 "$bridge_pid"
wait "$bridge_pid" 2>/dev/null || true
connections() { grep -c 'connected to the broker' bridge.err || true; }
before=$(connections)
reconnected() { [ "$(connections)" -gt "$before" ]; }
start_bridge
wait_for 20 reconnected || fail "the bridge did not reconnect"
journal 'PS OFF'
expect_messages someone_close/state 'ON OFF OFF ON ON OFF '
expect_messages light/state 'ON OFF ON OFF OFF ON OFF ON OFF ON ON '
[ "$(grep '^halvory/room/script_failure/state ' live.txt | sort -u)" = "$failure" ] ||
    fail "the failure said anew: $(grep '^halvory/room/script_failure/state ' live.txt)"
stop_bridge
echo "ok: the restart after a kill says the last states again, nothing older"

step "the first start on a journal with nothing of the controller yet"
# A burst of the controller's lines that is in the journal before the bridge
# reads (here: while the broker is away) is taken whole, the settings as much
# as the light. (From a seek to the tail with nothing before it, sd-journal's
# next entry would be the burst's last.)
journal_file=$scratch/journal/fresh.journal
rm -rf state && mkdir state
journal '@other LIGHT ON'
stop_broker
kill "$subscriber_pid"
wait "$subscriber_pid" 2>/dev/null || true
node=fresh
sed 's/^node=.*/node=fresh/' mqtt.conf >fresh.conf
chmod 600 fresh.conf
STATE_DIRECTORY=$scratch/state "$bridge" -s "$no_controller" -c fresh.conf -J "$journal_file" 2>fresh.err &
bridge_pid=$!
test_pids+=($!)
wait_for 20 grep -q 'cannot connect to the broker' fresh.err || fail "the bridge found a broker: $(cat fresh.err)"
journal 'lux_threshold    = 20 lux' 'delay_light_off  = 40 sec' 'light_ctrl_cycle = 10 sec' 'PIR (3-)' \
    'LIGHT ON'
start_broker "$acl" || fail "mosquitto did not start again"
subscribe_live
wait_for 20 grep -q 'connected to the broker' fresh.err || fail "the bridge did not connect: $(cat fresh.err)"
expect_messages lux_threshold/state '20 '
expect_messages delay_light_off/state '40 '
expect_messages light_level/state '3 '
expect_messages light/state 'ON '
stop_bridge
echo "ok: the whole burst taken"
echo "journal_test: passed"
