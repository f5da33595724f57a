#!/bin/sh
# Times the built-in demonstration (150 simulated seconds on the fast clock)
# as the README runs it: halvory-sim started through a link in a scratch
# folder, with a light script beside it that prints its argument.
#
#   bench/demo.sh [BUILD_DIR] [RUNS]
#
# BUILD_DIR defaults to ./build, RUNS to 20. Uses hyperfine when it is
# installed, else a loop timed with date. The demonstration should finish in
# well under a second; the script says whether it did.
set -eu

build=${1:-build}
runs=${2:-20}
sim=$(cd "$build" && pwd)/halvory-sim
if [ ! -x "$sim" ]; then
    echo "demo.sh: no halvory-sim in $build (build it first)" >&2
    exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/halvory-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
ln -s "$sim" "$work/halvory-sim"
printf '#!/bin/sh\necho "$1"\n' > "$work/halvory-sim.sh"
chmod +x "$work/halvory-sim.sh"
cd "$work"
unset HALVORY_SIM_SCENARIO HALVORY_SIM_TRACE HALVORY_SIM_CLOCK

# One run first: it must end by itself with status 0.
if ! ./halvory-sim > demo.out 2>&1; then
    echo "demo.sh: the demonstration failed:" >&2
    cat demo.out >&2
    exit 1
fi
echo "demonstration: $(wc -l < demo.out) console lines"

if command -v hyperfine > /dev/null 2>&1; then
    hyperfine --warmup 3 --runs "$runs" --export-json times.json './halvory-sim > /dev/null'
    mean=$(sed -n 's/.*"mean": *\([0-9.e-]*\).*/\1/p' times.json | head -n 1)
    worst=$(sed -n 's/.*"max": *\([0-9.e-]*\).*/\1/p' times.json | head -n 1)
    mean_ms=$(awk "BEGIN { printf \"%d\", $mean * 1000 }")
    worst_ms=$(awk "BEGIN { printf \"%d\", $worst * 1000 }")
else
    total=0
    worst_ms=0
    i=0
    while [ "$i" -lt "$runs" ]; do
        start=$(date +%s%N)
        ./halvory-sim > /dev/null 2>&1
        end=$(date +%s%N)
        took=$(( (end - start) / 1000000 ))
        total=$(( total + took ))
        [ "$took" -gt "$worst_ms" ] && worst_ms=$took
        i=$(( i + 1 ))
    done
    mean_ms=$(( total / runs ))
    echo "$runs runs: mean ${mean_ms} ms, slowest ${worst_ms} ms (hyperfine not installed)"
fi

if [ "$worst_ms" -lt 1000 ]; then
    echo "well under a second: slowest run ${worst_ms} ms"
else
    echo "too slow: slowest run ${worst_ms} ms, not under a second"
    exit 1
fi
