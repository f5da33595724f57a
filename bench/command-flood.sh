#!/bin/sh
# Shows what a flood of commands costs the control loop: halvory-sim runs on
# the real clock in a bright room while a client sends 10,000 commands, "on"
# and "off" by turns, each on a connection of its own, up to 200 at once, as
# fast as the socket takes them. Prints how late the cycles' sleeps ended before and during the
# flood (the 300 ms grid), how often the light was switched and the shortest
# time between two switches (at least 1 s: the relay's wear), and how the
# clients were answered.
#
#   bench/command-flood.sh [BUILD_DIR]
set -eu

build=${1:-build}
sim=$(cd "$build" && pwd)/halvory-sim
[ -x "$sim" ] || { echo "command-flood.sh: no halvory-sim in $build (build it first)" >&2; exit 1; }

scratch=$(mktemp -d)
controller=
trap '[ -n "$controller" ] && kill "$controller" 2>/dev/null; rm -rf "$scratch"' EXIT
ln -s "$sim" "$scratch/halvory"
printf '#!/bin/sh\n' > "$scratch/halvory.sh"
chmod +x "$scratch/halvory.sh"
printf 'light_ctrl_cycle=100000\n' > "$scratch/halvory.conf"
printf 'clock real\nat 0 lux 300\nat 30 end\n' > "$scratch/flood.scn"

cd "$scratch"
HALVORY_SIM_SCENARIO=flood.scn HALVORY_SIM_TRACE=trace.txt HALVORY_SIM_TRACE_EXTRA=sleep \
    ./halvory > console.txt 2>&1 &
controller=$!
python3 - "$scratch" <<'PYTHON'
import collections, os, selectors, socket, sys, time

# Up to 200 clients at once, each waiting for its answer while the next ones
# connect: a flood, not a queue. A connect waits while the listening
# socket's backlog is full, as a client's does.
folder = sys.argv[1]
path = os.path.join(folder, "halvory.sock")
while not os.path.exists(path):
    time.sleep(0.01)
time.sleep(2)
answers = collections.Counter()
waiting = selectors.DefaultSelector()
sent = 0
start = time.monotonic()
while sent < 10000 or waiting.get_map():
    while sent < 10000 and len(waiting.get_map()) < 200:
        client = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            client.connect(path)
        except OSError as error:
            answers[type(error).__name__] += 1
            client.close()
            continue
        finally:
            sent += 1
        # A client refused at once may find the connection closed before
        # its line is sent; its answer waits all the same.
        try:
            client.send(b"on\n" if sent % 2 == 1 else b"off\n")
        except OSError:
            pass
        client.setblocking(False)
        waiting.register(client, selectors.EVENT_READ)
    # 2,000 a second, so that the flood lasts five seconds.
    time.sleep(max(0, start + sent / 2000 - time.monotonic()))
    for key, _ in waiting.select(timeout=2):
        try:
            answer = key.fileobj.recv(64).decode().strip()
        except OSError as error:
            answer = type(error).__name__
        answers[answer or "closed"] += 1
        waiting.unregister(key.fileobj)
        key.fileobj.close()
took = time.monotonic() - start
print("10000 commands in %.1f s: %s" % (took, ", ".join("%d %s" % (n, a) for a, n in answers.most_common())))
with open(os.path.join(folder, "flood.time"), "w") as f:
    f.write("%f\n" % took)
PYTHON
kill "$controller" 2>/dev/null || true
wait "$controller" 2>/dev/null || true
controller=
python3 - "$scratch" <<'PYTHON'
import collections, os, statistics, sys

folder = sys.argv[1]
late_before, late_during, lights, sleeps = [], [], [], []
with open(os.path.join(folder, "flood.time")) as f:
    flood_ms = float(f.read()) * 1000
for line in open(os.path.join(folder, "trace.txt")):
    fields = line.split()
    if fields[1] == "sleep":
        sleeps.append((round(float(fields[2]) * 1000), int(fields[3])))
    elif fields[1] == "light":
        lights.append(float(fields[0]))
# The cycles' sleeps are those on the grid: the phase most deadlines share
# (the start-up's and the bursts' waits have others).
phase = collections.Counter(d % 300000 for d, _ in sleeps).most_common(1)[0][0]
flood_from = 2000.0 + sleeps[0][0] / 1000
for deadline, late in sleeps:
    if deadline % 300000 == phase:
        ms = deadline / 1000
        (late_during if flood_from <= ms <= flood_from + flood_ms else late_before).append(late)
for name, late in (("before the flood", late_before), ("during the flood", late_during)):
    if late:
        print("cycle sleeps %s: %d, late by median %d us, at most %d us" % (name, len(late), statistics.median(late), max(late)))
gaps = [b - a for a, b in zip(lights, lights[1:])]
print("light switched %d times; shortest time between two switches %s" %
      (len(lights), "%.0f ms" % min(gaps) if gaps else "-"))
refusals = [l.strip() for l in open(os.path.join(folder, "console.txt")) if l.startswith("COMMAND refused")]
print("console: %d refusal lines (at most one per cause and second)" % len(refusals))
PYTHON
