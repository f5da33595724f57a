#!/bin/sh
# Halvory light script: publishes the light's state to an MQTT broker, with a
# login and optionally TLS, and announces it to Home Assistant through MQTT
# discovery: the light appears without any YAML, as a binary sensor of class
# "light" of a device named after this node (unique id halvory_NODE_script_light,
# so that it never takes the place of the light that halvory-mqtt announces).
# Other hubs (openHAB, Node-RED) read the same state topic.
#
# Install (package mosquitto-clients):
#   cp mqtt.sh /etc/halvory/halvory.sh
#   install -m 600 mqtt.conf /etc/halvory/mqtt.conf    then edit it
# The broker's settings, the password among them, live in mqtt.conf beside
# this script, readable by its owner only. Under halvory.service systemd
# hands the service a copy that only the service's user can read, in its
# credentials folder ($CREDENTIALS_DIRECTORY/mqtt.conf, the unit's
# LoadCredential=), which the script reads first: so the kernel way's
# service, which runs as a user of its own, reads a file that stays root's.
# Where the credential holds no setting (the unit's default, a comment, when
# there is no mqtt.conf), the file beside the script counts. The password reaches
# mosquitto_pub through an options file in a private temporary folder, never
# through its command line, where ps would show it.
#
# Every run publishes the discovery document (retained) and the state, "ON" or
# "OFF", retained with an MQTT 5 message expiry of three script cycles
# (light_ctrl_cycle of the controller's settings file): when the controller
# stops, the broker drops the state, and Home Assistant, told the same
# expire_after, shows the light as unavailable instead of a stale "ON".
#
# The controller waits for this script, and no sensor is read meanwhile, so
# each publish is bounded by timeout. Exit status, with a line on standard
# error saying what failed:
#   0 published         4 cannot connect to the broker   7 no answer in time
#   2 usage             5 not authorised by the broker   8 no mosquitto_pub
#   3 bad mqtt.conf     6 TLS failure (also a plain      1 another failure
#                         connection to a TLS port)
set -u

PUBLISH_TIME_LIMIT=3    # seconds for each of the two publishes
CYCLES_TO_EXPIRY=3

fail() {
    status=$1
    shift
    echo "mqtt.sh: $*" >&2
    exit "$status"
}

case "${1:-}" in
on) payload=ON ;;
off) payload=OFF ;;
*) fail 2 "usage: $0 on|off" ;;
esac

# The script is the program's path with ".sh"; the controller's settings file
# the same with ".conf".
controller_settings=${0%.sh}.conf

# ---- Settings ----------------------------------------------------------------
# The service's credential, when systemd gave one with a setting in it: its
# folder is the service's alone, whatever owner systemd gave the file.
# Otherwise mqtt.conf beside the script.
settings=${CREDENTIALS_DIRECTORY:-}/mqtt.conf
if [ -n "${CREDENTIALS_DIRECTORY:-}" ] && [ -e "$settings" ] && ! [ -r "$settings" ]; then
    fail 3 "cannot read $settings"
fi
if [ -n "${CREDENTIALS_DIRECTORY:-}" ] && grep -q '^[^#]' "$settings" 2>/dev/null; then
    :
else
    settings=$(dirname "$0")/mqtt.conf
    [ -f "$settings" ] || fail 3 "no settings file $settings (example: /usr/share/doc/halvory/examples/mqtt.conf)"
    # It holds the broker's password: its owner alone may read it.
    owner_mode=$(stat -L -c '%u %a' "$settings") || fail 3 "cannot read $settings"
    case "$owner_mode" in
    "$(id -u) "[0-7]00 | "$(id -u) "[0-7]) ;;
    *) fail 3 "$settings must belong to $(id -un) and be readable by it alone (chmod 600)" ;;
    esac
fi

host=localhost port= username= password= tls=off cafile= node= discovery_prefix=homeassistant
# key=value lines; the value is the rest of the line, spaces and "=" included.
# The file is read, never run.
line_number=0
while IFS= read -r line || [ -n "$line" ]; do
    line_number=$((line_number + 1))
    case "$line" in
    '' | '#'*) continue ;;
    *=*) ;;
    *) fail 3 "$settings:$line_number: not a key=value line" ;;
    esac
    key=${line%%=*}
    value=${line#*=}
    case "$key" in
    host) host=$value ;;
    port) port=$value ;;
    username) username=$value ;;
    password) password=$value ;;
    tls) tls=$value ;;
    cafile) cafile=$value ;;
    node) node=$value ;;
    discovery_prefix) discovery_prefix=$value ;;
    *) fail 3 "$settings:$line_number: unknown key '$key'" ;;
    esac
done <"$settings" || fail 3 "cannot read $settings"

case "$tls" in
on) port=${port:-8883} ;;
off) port=${port:-1883} ;;
*) fail 3 "$settings: tls must be on or off, not '$tls'" ;;
esac
case "$port" in
'' | *[!0-9]*) fail 3 "$settings: port must be a number, not '$port'" ;;
esac
[ -z "$cafile" ] || [ -r "$cafile" ] || fail 3 "$settings: cannot read cafile $cafile"
case "$discovery_prefix" in
'' | *[!A-Za-z0-9_/-]*) fail 3 "$settings: discovery_prefix '$discovery_prefix' is not a plain topic" ;;
esac

# The node name goes into topics, unique ids and JSON: only [A-Za-z0-9_-].
node=$(printf '%s' "${node:-$(uname -n)}" | tr -c 'A-Za-z0-9_-' '_')
node=${node:-halvory}

# The controller's cycle, read as the controller reads it: the last
# light_ctrl_cycle line counts, its leading whole number in seconds; 10
# without one. A cycle under a second is counted as one.
cycle=$(awk -F= '$1 == "light_ctrl_cycle" {
        value = substr($0, index($0, "=") + 1)
        sub(/^[ \t]+/, "", value)
        cycle = match(value, /^[+-]?[0-9]+/) ? substr(value, 1, RLENGTH) + 0 : 0
    }
    END { print (cycle == "" ? 10 : cycle) }' "$controller_settings" 2>/dev/null) || cycle=10
[ "$cycle" -ge 1 ] 2>/dev/null || cycle=1
expiry=$((CYCLES_TO_EXPIRY * cycle))

command -v mosquitto_pub >/dev/null 2>&1 || fail 8 "mosquitto_pub not found (package mosquitto-clients)"

# ---- The login, in a private options file ------------------------------------
umask 077
scratch=$(mktemp -d "${TMPDIR:-/tmp}/halvory-mqtt.XXXXXX") || fail 1 "cannot make a temporary folder"
trap 'rm -rf "$scratch"' EXIT
trap 'exit 143' HUP INT TERM
# mosquitto_pub reads default options from $XDG_CONFIG_HOME/mosquitto_pub, one
# "-option value" a line, the value being the rest of the line.
{
    [ -z "$username" ] || printf -- '-u %s\n' "$username"
    [ -z "$password" ] || printf -- '-P %s\n' "$password"
} >"$scratch/mosquitto_pub" || fail 1 "cannot write the options file"

set -- -h "$host" -p "$port" -V mqttv5 -i "halvory-$node" -q 1 -r
if [ "$tls" = on ]; then
    if [ -n "$cafile" ]; then
        set -- "$@" --cafile "$cafile"
    else
        set -- "$@" --capath /etc/ssl/certs
    fi
fi

broker="$host:$port"
# publish TOPIC MESSAGE [OPTION...]: one bounded publish; on failure, says
# what failed and ends the script with its status.
publish() {
    topic=$1 message=$2
    shift 2
    XDG_CONFIG_HOME=$scratch timeout -k 1 "$PUBLISH_TIME_LIMIT" \
        mosquitto_pub "$@" -t "$topic" -m "$message" </dev/null >/dev/null 2>"$scratch/error"
    status=$?
    error=$(tr '\n' ' ' <"$scratch/error")
    # A publish that the broker refuses (its ACL) is only a warning to
    # mosquitto_pub, with status 0.
    case "$error" in
    *"Publish "*" failed"*) [ $status -ne 0 ] || status=1 ;;
    esac
    [ $status -eq 0 ] && return 0
    [ $status -eq 124 ] || [ $status -eq 137 ] &&
        fail 7 "no answer from the broker $broker within ${PUBLISH_TIME_LIMIT}s"
    case "$error" in
    *[Nn]"ot authori"[sz]ed* | *"ad user name or password"* | *"Bad username or password"*)
        fail 5 "not authorised by the broker $broker (user '${username:-none}', topic $topic): $error" ;;
    *TLS* | *SSL* | *[Cc]ertificate* | *"Protocol error"*)
        fail 6 "TLS failure with the broker $broker: $error" ;;
    # A TLS listener drops a plain client's connection as soon as its first
    # bytes are no TLS handshake.
    *"onnection was lost"*)
        [ "$tls" = off ] && fail 6 "TLS failure with the broker $broker: it dropped the plain connection," \
            "as a TLS port does (tls=on, or the broker's plain port): $error"
        fail 1 "publishing to $topic on $broker failed (status $status): $error" ;;
    *"onnection refused"* | *"nable to connect"* | *"ookup error"* | *"ame or service not known"* | \
        *"etwork is unreachable"* | *"o route to host"* | *"emporary failure in name resolution"*)
        fail 4 "cannot connect to the broker $broker: $error" ;;
    *) fail 1 "publishing to $topic on $broker failed (status $status): $error" ;;
    esac
}

# ---- Home Assistant discovery, then the state ---------------------------------
id=halvory_$node
state_topic=halvory/$node/light/state
discovery=$(printf '{"name":"Light","unique_id":"%s_script_light","state_topic":"%s",%s,%s,%s}' \
    "$id" "$state_topic" \
    '"device_class":"light","payload_on":"ON","payload_off":"OFF","qos":1' \
    "\"expire_after\":$expiry" \
    "\"device\":{\"identifiers\":[\"$id\"],\"name\":\"$node\",\"model\":\"Halvory light controller\"},\"origin\":{\"name\":\"halvory\"}")

publish "$discovery_prefix/binary_sensor/$id/script_light/config" "$discovery" "$@"
publish "$state_topic" "$payload" "$@" -D publish message-expiry-interval "$expiry"
exit 0
