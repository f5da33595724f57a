#!/bin/sh
# Shows what an idle control cycle costs the system: halvory-sim runs on the
# real clock for a few seconds in a quiet room (no motion, the light off, the
# light script's cycle set long), and strace counts its system calls. An idle
# cycle should make one stat of the settings file and one sleep (a ppoll that
# waits on the command socket too, to the cycle's deadline), nothing else.
#
#   bench/idle-cycle.sh [BUILD_DIR] [SECONDS]
#
# BUILD_DIR defaults to ./build, SECONDS to 6. Needs strace.
set -eu

build=${1:-build}
seconds=${2:-6}
. "$(dirname "$0")/traced-run.sh"
traced_run idle-cycle.sh "$build" "$(printf 'at 0 lux 5\nat %s end\n' "$seconds")"
# Only the cycles after the first: the start-up and the first cycle, which
# reads the settings file, make calls of their own, and so does the end.
reading=$(grep -n 'halvory.conf' calls.txt | grep -v stat | tail -n 1 | cut -d: -f1)
first_sleep=$(tail -n +"$reading" calls.txt | grep -n -e 'clock_nanosleep' -e 'ppoll' | head -n 1 | cut -d: -f1)
tail -n +"$((reading + first_sleep))" calls.txt | grep -v -e 'exit_group' -e '^[0-9]* *write(1' \
    > idle.txt
cycles=$(grep -c -e 'clock_nanosleep' -e 'ppoll' idle.txt)
echo "$cycles idle cycles on the real clock; their system calls:"
sed 's/^[0-9]* *//; s/(.*//' idle.txt | sort | uniq -c | sort -rn
