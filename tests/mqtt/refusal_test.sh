#!/usr/bin/env bash
# halvory-mqtt when the broker will not have it, against a real Mosquitto 2
# broker (password file, ACL, TLS listener with a test CA):
#
#   refusal_test.sh HALVORY_MQTT SOURCE_DIR
#
# A refused login, no login, a CA that did not sign the broker's certificate,
# TLS to a plain listener, a plain connection to the TLS listener (named as
# such), a closed port (plain and TLS) and a listener that never answers:
# each gives one line with its reason, however often the bridge
# tries again; it tries again ever more slowly and takes next to no CPU time
# meanwhile. A topic that the ACL refuses is said once. Standard input that
# ends with no broker to take it ends the bridge with status 1. TLS with the
# right CA works, and the password shows in no command line or environment. A
# broker of MQTT 3.1.1 alone gets MQTT 3.1.1. A message larger than the broker
# takes is said; an attempt's failure does not carry the last one's detail.
set -euo pipefail

bridge=$1
top=$2

. "$top/tests/mqtt/broker_fixture.sh"
begin_test refusal_test mosquitto mosquitto_sub mosquitto_passwd openssl python3

step "broker"
make_certificates
password='the bridge = secret'
make_logins "halvory:$password" 'reader:reader-secret'
acl='user halvory
topic write halvory/#
topic write homeassistant/#
topic read halvory/+/light/set
topic read halvory/+/automatic/set
user reader
topic read #'
start_broker "$acl" || fail "mosquitto did not start"

# A listener that takes connections and never answers.
python3 -c 'import socket, time
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen(8)
print(s.getsockname()[1], flush=True); time.sleep(120)' >silent.port &
test_pids+=($!)
wait_for 20 test -s silent.port || fail "the silent listener did not start"
silent_port=$(cat silent.port)

# run_bridge NAME KEY=VALUE...: a bridge with these settings, its standard
# error in NAME.err, reading the FIFO NAME.in, which the test holds open.
run_bridge() {
    local name=$1
    shift
    printf '%s\n' "node=$name" "$@" >"$name.conf"
    chmod 600 "$name.conf"
    mkfifo "$name.in"
    local fd
    exec {fd}<>"$name.in"
    "$bridge" -s "$no_controller" -c "$name.conf" - <"$name.in" 2>"$name.err" &
    test_pids+=($!)
    eval "pid_$name=\$!"
}
login=(username=halvory "password=$password")
plain=(host=127.0.0.1 "port=$plain_port")

step "refusals, all at once"
run_bridge wrong_password "${plain[@]}" username=halvory password=wrong
run_bridge no_login "${plain[@]}"
run_bridge wrong_ca host=localhost "port=$tls_port" "${login[@]}" tls=on "cafile=$scratch/other-ca.crt"
run_bridge tls_to_plain "${plain[@]}" "${login[@]}" tls=on "cafile=$scratch/ca.crt"
run_bridge plain_to_tls host=127.0.0.1 "port=$tls_port" "${login[@]}"
run_bridge closed_port host=127.0.0.1 "port=$(free_port)" "${login[@]}"
closed_tls_port=$(free_port)
run_bridge closed_tls_port host=127.0.0.1 "port=$closed_tls_port" "${login[@]}" tls=on "cafile=$scratch/ca.crt"
run_bridge silent host=127.0.0.1 "port=$silent_port" "${login[@]}"
run_bridge acl "${plain[@]}" "${login[@]}" discovery_prefix=elsewhere
run_bridge tls host=localhost "port=$tls_port" "${login[@]}" tls=on "cafile=$scratch/ca.crt"
started=$(date +%s)
# Standard input that ends while the broker is away: the bridge gives up
# within 10 s, with status 1.
printf '%s\n' node=gone host=127.0.0.1 "port=$(free_port)" >gone.conf
chmod 600 gone.conf
(
    status=0
    printf 'LIGHT ON\n' | "$bridge" -s "$no_controller" -c gone.conf - 2>gone.err || status=$?
    echo "$status" >gone.status
) &
test_pids+=($!)

# name:text of the one line each must say.
expected=(
    "wrong_password:refused the connection: Not authorized (username 'halvory')"
    "no_login:refused the connection: Not authorized (no username set)"
    "wrong_ca:certificate verify failed"
    "tls_to_plain:A TLS error occurred"
    "plain_to_tls:cannot connect to the broker 127.0.0.1:$tls_port: it dropped the plain connection, as a TLS port does (tls=on, or the broker's plain port): The connection was lost."
    "closed_port:Connection refused"
    "closed_tls_port:cannot connect to the broker 127.0.0.1:$closed_tls_port: The connection was lost."
    "silent:no answer from the broker 127.0.0.1:$silent_port within 10 s"
    "acl:refused a message to elsewhere/"
)
for entry in "${expected[@]}"; do
    name=${entry%%:*}
    wait_for 30 grep -qF "${entry#*:}" "$name.err" || fail "$name: expected '${entry#*:}', got: $(cat "$name.err")"
done
wait_for 20 grep -q "connected to the broker localhost:$tls_port (MQTT 5)" tls.err || fail "tls: $(cat tls.err)"

# Long enough for several attempts of each: the first retries come after
# 1, 2 and 4 s.
while [ $(($(date +%s) - started)) -lt 20 ]; do sleep 1; done
cpu_ms() { awk -v hz="$(getconf CLK_TCK)" '{ print int(($14 + $15) * 1000 / hz) }' "/proc/$1/stat"; }
for entry in "${expected[@]}"; do
    name=${entry%%:*}
    eval "pid=\$pid_$name"
    kill -0 "$pid" 2>/dev/null || fail "$name: the bridge ended: $(cat "$name.err")"
    lines=$(grep -vc "connected to the broker" "$name.err" || true)
    [ "$lines" -eq 1 ] || fail "$name: $lines lines, not one: $(cat "$name.err")"
    cpu=$(cpu_ms "$pid")
    [ "$cpu" -lt 1000 ] || fail "$name: $cpu ms of CPU time in 20 s"
    echo "ok: $name: $(cat "$name.err" | grep -v 'connected to'), $cpu ms of CPU"
done
[ "$(cat gone.status 2>/dev/null)" = 1 ] && grep -q "did not take the states within 10 s" gone.err ||
    fail "gone: status $(cat gone.status 2>/dev/null), $(cat gone.err)"
echo "ok: the input's end with no broker: status 1, $(tail -n 1 gone.err)"
# The refused logins were tried again, and ever more slowly: each at 0, 1, 3,
# 7 and 15 s, not once a second. The broker logs no client id for them.
attempts=$(grep -c "disconnected, not authorised" broker.log || true)
[ "$attempts" -ge 6 ] && [ "$attempts" -le 12 ] || fail "$attempts refused logins of two bridges in 20 s"
echo "ok: $attempts refused logins of two bridges in 20 s"
# The messages that the ACL lets through still arrive.
retained_of() {
    mosquitto_sub -h 127.0.0.1 -p "$plain_port" -u reader -P reader-secret -t "$1" -v --retained-only -W 1 \
        2>/dev/null || true
}
[ "$(retained_of halvory/acl/bridge/availability)" = "halvory/acl/bridge/availability online" ] ||
    fail "acl: the bridge's own topics were refused too"
[ "$(retained_of halvory/tls/bridge/availability)" = "halvory/tls/bridge/availability online" ] ||
    fail "tls: not online"
for where in cmdline environ; do
    grep -qaF "$password" "/proc/$pid_tls/$where" && fail "the password is in the bridge's $where"
done
echo "ok: TLS with the test CA, the password in no command line or environment"

step "a broker of MQTT 3.1.1"
python3 "$top/tests/mqtt/mqtt311_broker.py" >old_broker.out &
test_pids+=($!)
wait_for 20 grep -q '^port ' old_broker.out || fail "the MQTT 3.1.1 broker did not start"
old_port=$(awk '/^port / { print $2; exit }' old_broker.out)
run_bridge old host=127.0.0.1 "port=$old_port"
printf 'LIGHT ON\n' >old.in
wait_for 30 grep -q "^halvory/old/light/state ON" old_broker.out ||
    fail "no light state through MQTT 3.1.1: $(cat old_broker.out; cat old.err)"
grep -q "refuses MQTT 5: using MQTT 3.1.1" old.err || fail "old: $(cat old.err)"
grep -q "connected to the broker 127.0.0.1:$old_port (MQTT 3.1.1)" old.err || fail "old: $(cat old.err)"
[ "$(grep -c '^connect ' old_broker.out)" -eq 2 ] || fail "expected one attempt of each version: $(grep '^connect' old_broker.out)"
echo "ok: MQTT 3.1.1 where the broker refuses 5"

step "a message larger than the broker takes"
# The broker's limit comes with its acceptance of the connection, and the
# discovery documents exceed it: each publish fails on the bridge's side.
stop_broker
start_broker "$acl" "max_packet_size 256" || fail "mosquitto did not start again"
run_bridge small "${plain[@]}" "${login[@]}"
printf 'LIGHT ON\n' >small.in
small_light_on() { [ "$(retained_of halvory/small/light/state)" = "halvory/small/light/state ON" ]; }
wait_for 20 small_light_on || fail "small: no light state: $(cat small.err)"
grep -qxF "halvory-mqtt: cannot publish to homeassistant/light/halvory_small/light/config: Packet larger than supported by the server." small.err ||
    fail "small: the failed publish was not said: $(cat small.err)"
echo "ok: a failed publish said with its topic and reason; the states within the limit published"

step "an attempt's failure without the last attempt's detail"
# The first attempt fails in TLS, with libmosquitto's detail; the next finds
# no broker, and says only that.
run_bridge detail host=localhost "port=$tls_port" "${login[@]}" tls=on "cafile=$scratch/other-ca.crt"
wait_for 30 grep -q "certificate verify failed" detail.err || fail "detail: $(cat detail.err)"
stop_broker
wait_for 30 grep -q "connection was lost" detail.err || fail "detail: no failure after the broker stopped: $(cat detail.err)"
[ "$(grep "connection was lost" detail.err)" = "halvory-mqtt: cannot connect to the broker localhost:$tls_port: The connection was lost." ] ||
    fail "detail: $(cat detail.err)"
echo "ok: $(tail -n 1 detail.err)"

echo "refusal_test: passed"
