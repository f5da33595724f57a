# A real Mosquitto 2 broker for the MQTT tests, on free loopback ports: a
# plain and a TLS listener, a password file, an ACL, and a test CA that signs
# the broker's certificate (and another CA that did not). Sourced by the
# tests, with $scratch set to their private folder; they call stop_broker (or
# their own clean-up) at the end.
#
#   begin_test NAME TOOL...        for a test of halvory-mqtt: checks its
#                                  tools, makes $scratch its working folder
#                                  ($no_controller: a command socket path
#                                  with nothing there),
#                                  and at its end stops the broker and the
#                                  processes in test_pids; fail TEXT says why
#                                  it failed, with the logs
#   step TEXT                      a heading
#   make_certificates              ca.crt, other-ca.crt, broker.crt in $scratch
#   make_logins NAME:PASSWORD...   the password file
#   start_broker ACL_TEXT [CONF]   starts the broker, with more settings CONF
#                                  if given; sets plain_port, tls_port and
#                                  broker_pid; the same ports again when they
#                                  are set (a restart)
#   stop_broker
#   wait_for SECONDS COMMAND...    until COMMAND succeeds; false after SECONDS

test_pids=()
begin_test() {
    test_name=$1
    shift
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null || { echo "$test_name: $tool missing (scripts/test installs it)" >&2; exit 1; }
    done
    scratch=$(mktemp -d)
    # A command socket that is not there: a bridge under test never reaches
    # a controller that runs on this machine.
    no_controller=$scratch/no-controller.sock
    trap end_test EXIT
    cd "$scratch"
}
end_test() {
    local pid
    for pid in "${test_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    stop_broker
    wait 2>/dev/null || true
    rm -rf "$scratch"
}
fail() {
    echo "$test_name: $*" >&2
    local log
    for log in "$scratch"/broker.log "$scratch"/*.err; do
        [ ! -s "$log" ] || { echo "-- $(basename "$log"):" >&2; tail -n 20 "$log" >&2; }
    done
    exit 1
}
step() { printf '== %s\n' "$*"; }

free_port() {
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

wait_for() {
    local seconds=$1
    shift
    local tries=$((seconds * 10))
    while [ "$tries" -gt 0 ]; do
        "$@" && return 0
        sleep 0.1
        tries=$((tries - 1))
    done
    return 1
}

make_certificates() {
    (
        cd "$scratch"
        make_ca() { openssl req -x509 -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.crt" -days 2 -subj "/CN=$2" 2>/dev/null; }
        make_ca ca "Halvory test CA"
        make_ca other-ca "Another CA"
        openssl req -newkey rsa:2048 -nodes -keyout broker.key -out broker.csr -subj "/CN=localhost" 2>/dev/null
        printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\n' >broker.ext
        openssl x509 -req -in broker.csr -CA ca.crt -CAkey ca.key -CAcreateserial -out broker.crt -days 2 \
            -extfile broker.ext 2>/dev/null
    )
}

make_logins() {
    printf '%s\n' "$@" >"$scratch/passwords"
    mosquitto_passwd -U "$scratch/passwords"
}

broker_pid=
start_broker() {
    printf '%s\n' "$1" >"$scratch/acl"
    local restart=${plain_port:+yes}
    local attempt
    for attempt in 1 2 3; do
        if [ -z "$restart" ]; then
            plain_port=$(free_port)
            tls_port=$(free_port)
        fi
        cat >"$scratch/mosquitto.conf" <<CONF
user $(id -un)
per_listener_settings false
allow_anonymous false
password_file $scratch/passwords
acl_file $scratch/acl
persistence false
log_dest stderr
log_type error
log_type warning
log_type notice
log_type information
log_type subscribe
listener $plain_port 127.0.0.1
listener $tls_port 127.0.0.1
certfile $scratch/broker.crt
keyfile $scratch/broker.key
${2:-}
CONF
        # Each start logs to the end of the same file: its own "running"
        # line comes after the lines there now.
        local before
        before=$(cat "$scratch/broker.log" 2>/dev/null | wc -l)
        mosquitto -c "$scratch/mosquitto.conf" 2>>"$scratch/broker.log" &
        broker_pid=$!
        for _ in $(seq 100); do
            tail -n +"$((before + 1))" "$scratch/broker.log" | grep -q " running" && return 0
            kill -0 "$broker_pid" 2>/dev/null || break
            sleep 0.1
        done
        kill "$broker_pid" 2>/dev/null || true
        wait "$broker_pid" 2>/dev/null || true
        broker_pid=
        # A free port can be taken between the check and the broker's bind;
        # a restart keeps its ports, which the bridge knows.
        [ -z "$restart" ] || sleep 1
    done
    return 1
}

stop_broker() {
    [ -n "$broker_pid" ] || return 0
    kill "$broker_pid" 2>/dev/null || true
    wait "$broker_pid" 2>/dev/null || true
    broker_pid=
}
