# Sourced by idle-cycle.sh and burst-cycle.sh: runs halvory-sim on the real
# clock under strace, in a scratch folder with a do-nothing light script and
# the script's cycle set long, and leaves the calls in calls.txt there (the
# current folder afterwards).
#
#   traced_run NAME BUILD_DIR SCENARIO_TEXT
traced_run() {
    name=$1
    sim=$(cd "$2" && pwd)/halvory-sim
    [ -x "$sim" ] || { echo "$name: no halvory-sim in $2 (build it first)" >&2; exit 1; }
    command -v strace > /dev/null || { echo "$name: needs strace (apt-get install strace)" >&2; exit 1; }

    scratch=$(mktemp -d)
    trap 'rm -rf "$scratch"' EXIT
    ln -s "$sim" "$scratch/halvory"
    printf '#!/bin/sh\n' > "$scratch/halvory.sh"
    chmod +x "$scratch/halvory.sh"
    printf 'light_ctrl_cycle=100000\n' > "$scratch/halvory.conf"
    printf '%s\n' "$3" > "$scratch/run.scn"

    cd "$scratch"
    HALVORY_SIM_SCENARIO=run.scn HALVORY_SIM_CLOCK=real \
        strace -f -qq -o calls.txt ./halvory > /dev/null
}
