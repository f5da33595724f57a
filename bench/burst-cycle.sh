#!/bin/sh
# Shows what a cycle with an IR burst costs the system: halvory-sim runs on
# the real clock for a few seconds with someone close in the dark (a burst in
# every cycle, the light on, the light script's cycle set long), and strace
# counts its system calls per cycle. Besides the idle cycle's stat and
# sleep, a burst cycle makes the slots' sleeps and the two changes of the
# signal mask that hold a stop back while the LED may be lit.
#
#   bench/burst-cycle.sh [BUILD_DIR] [SECONDS]
#
# BUILD_DIR defaults to ./build, SECONDS to 6. Needs strace.
set -eu

build=${1:-build}
seconds=${2:-6}
. "$(dirname "$0")/traced-run.sh"
traced_run burst-cycle.sh "$build" "$(printf 'at 0 lux 5\nat 0 motion on\nat 0 near on\nat %s end\n' "$seconds")"
# From the second cycle's stat of the settings file to the last one: the
# start-up, the first cycle (the settings read, the script's run) and the end
# make calls of their own. Console writes are left out.
grep -n 'newfstatat(.*halvory.conf\|stat(.*halvory.conf' calls.txt | cut -d: -f1 > stats.txt
first=$(sed -n 2p stats.txt)
last=$(tail -n 1 stats.txt)
cycles=$(($(wc -l < stats.txt) - 2))
sed -n "${first},$((last - 1))p" calls.txt | grep -v -e '^[0-9]* *write(1' > burst.txt
echo "$cycles burst cycles on the real clock; their system calls per cycle:"
sed 's/^[0-9]* *//; s/(.*//' burst.txt | sort | uniq -c | sort -rn |
    awk -v cycles="$cycles" '{ printf "%8.2f %s\n", $1 / cycles, $2; total += $1 }
                             END { printf "%8.2f in all\n", total / cycles }'
