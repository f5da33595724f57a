"""Replay: a real day turned into a scenario for the simulated board, run there
with other settings."""

import datetime
import os
import re
import shutil
import subprocess
import sys
import tempfile

from .controller import BUILT_IN_CYCLE_S, BUILT_IN_DELAY_S, BUILT_IN_THRESHOLD, BURST_S, COMMAND, CYCLE_S, LIGHT_OFF, \
    LIGHT_ON, MEASUREMENT_S, MOTION_UNMEASURED, PIR_LEVEL, PROXIMITY_OFF, PROXIMITY_ON, SETTING, is_dark_motion, is_motion
from .reading import read_lines

# How long the replay runs past the stretch it replays.
REPLAY_RUNS_ON_S = 2.0

def measured_lux(level):
    """A lux value that the simulated sensor turns back into exactly level: the
    controller divides the BH1750's count by 2.4 and drops the fraction, so
    the count is the smallest one that gives level, and the lux is its own."""
    count = -(-12 * max(level, 0) // 5)
    return count / 2.4


def cycle_starts(day):
    """(time, lines, start) for each flush of console lines: when the cycle
    that wrote them began, as the loop runs. Its lines reach the log after the
    light measurement, when it saw motion (360 ms the first time in a process,
    180 ms after), and after the proximity burst (12 ms), which runs while the
    light timer does: the light was on, or this cycle's motion was dark."""
    restarts = sorted(day.restarts)
    light_on = False
    # A trace begins with its process, and a process whose first cycle is in
    # a journal echoes its settings there; otherwise the log may begin after
    # the process's first measurement, or before it.
    known = day.origin is None or (bool(day.cycles) and any(SETTING.match(x) for x in day.cycles[0][1]))
    first_measurement = known
    unsure = None  # (index, start if it was the first) of the first motion in the log
    starts = []
    for t, texts in day.cycles:
        while restarts and restarts[0] <= t:
            restarts.pop(0)
            light_on, first_measurement, known = False, True, True
        pir = next((x for x in texts if is_motion(x)), None)
        took = 0.0
        if light_on or (pir is not None and is_dark_motion(pir)):
            took += BURST_S
        if pir is not None:
            if not known and unsure is None:
                unsure = (len(starts), t - took - 2 * MEASUREMENT_S)
            took += 2 * MEASUREMENT_S if first_measurement else MEASUREMENT_S
            first_measurement = False
        starts.append((t, texts, t - took))
        for x in texts:
            if x in (LIGHT_ON, LIGHT_OFF):
                light_on = x == LIGHT_ON
    if unsure is not None:
        # Whichever start lies on the loop's grid is the right one: a first
        # measurement begins on it, as the cycles before it were short.
        phase = grid_phase(starts)
        index, other = unsure
        t, texts, start = starts[index]
        if off_grid(other, phase) < off_grid(start, phase):
            starts[index] = (t, texts, other)
    return starts


def off_grid(start, phase):
    """How far a cycle's start lies from the loop's 300 ms grid."""
    offset = (start - phase) % CYCLE_S
    return min(offset, CYCLE_S - offset)


def grid_phase(starts):
    """Where the loop's 300 ms grid lies, as most cycles show it: the grid
    keeps its phase for the life of the process."""
    counts = {}
    for _t, _texts, start in starts:
        phase = round(start % CYCLE_S, 3) % CYCLE_S
        counts[phase] = counts.get(phase, 0) + 1
    return max(counts, key=lambda phase: (counts[phase], -phase)) if counts else 0.0


def replay_zero(day, lo):
    """Second 0 of the replay: a second or more before the stretch, so that the
    first cycle's motion has room before it, and on the real loop's grid, so
    that the replayed loop samples motion when the real one did."""
    phase = grid_phase(cycle_starts(day))
    zero = lo - 1.0
    return zero - ((zero - phase) % CYCLE_S)


def replay_scenario(day, zero, lo, hi):
    """The scenario that replays a day: motion in every cycle that wrote a PIR
    line, with the light level it measured (the lamp's light included: the
    board's lamp adds nothing); someone close from PS ON to PS OFF; the
    household's commands (their COMMAND lines) sent again, each during the
    sleep before the cycle that took it.

    Each cycle's change is centred on when that cycle began, half a cycle each
    side, so the replayed loop sees it in the cycle nearest to the real one."""
    half = CYCLE_S / 2
    changes = []  # (time, order, statement)
    windows = []  # (start, end, statement that sets the light seen)
    close = False
    # A new process knows nobody close until its bursts see someone.
    restarts = sorted(r for r in day.restarts if lo <= r <= hi)

    def restart_before(t):
        nonlocal close
        while restarts and restarts[0] <= t:
            r = restarts.pop(0)
            if close:
                changes.append((r - zero, 1, "near off"))
                close = False

    for t, texts, start in cycle_starts(day):
        if not lo <= t <= hi:
            continue
        restart_before(t)
        start -= zero
        for text in texts:
            m = PIR_LEVEL.match(text)
            if m:
                windows.append((start - half, start + half, "lux %s" % fmt(measured_lux(int(m.group(1)))), start))
            elif text == MOTION_UNMEASURED:
                windows.append((start - half, start + half, "sensor off", start))
            elif text == PROXIMITY_ON and not close:
                changes.append((start - half, 1, "near on"))
                close = True
            elif text == PROXIMITY_OFF and close:
                changes.append((start - half, 1, "near off"))
                close = False
            elif COMMAND.match(text):
                changes.append((start - half, 1, "command " + COMMAND.match(text).group(1)))
    restart_before(hi)
    windows.sort()
    moving_until = None
    sensor_off = False
    light_seen = None
    for i, (start, end, sets, centre) in enumerate(windows):
        start = max(start, 0.0)
        # Cycles closer than one period (catching up after a long one): the
        # sensor changes half-way between them, so that each measurement,
        # which starts with its cycle, sees its own level.
        change = start
        if i > 0 and moving_until is not None and start <= moving_until + 1e-6:
            change = max(start, (windows[i - 1][3] + centre) / 2)
        if sets == "sensor off":
            if not sensor_off:
                changes.append((change, 0, "sensor off"))
                sensor_off = True
        else:
            if sensor_off:
                changes.append((change, 0, "sensor on"))
                sensor_off = False
            if sets != light_seen:
                changes.append((change, 0, sets))
                light_seen = sets
        if moving_until is None or start > moving_until + 1e-6:
            changes.append((start, 2, "motion on"))
        moving_until = end if moving_until is None or start > moving_until + 1e-6 else max(moving_until, end)
        following = windows[i + 1][0] if i + 1 < len(windows) else None
        if following is None or following > moving_until + 1e-6:
            changes.append((moving_until, 2, "motion off"))
            if sensor_off:
                changes.append((moving_until, 0, "sensor on"))
                sensor_off = False
    # A change that the real loop made in the stretch's last cycle may come
    # one cycle later in the replay: the replay runs on a little.
    end = hi - zero + REPLAY_RUNS_ON_S
    if day.origin is not None:
        named = (day.origin + datetime.timedelta(seconds=zero)).isoformat(timespec="microseconds")
    else:
        named = "second %s of the run" % fmt(zero)
    lines = ["# A day replayed from the controller's log by halvory-timeline.",
             "# Second 0 is %s." % named,
             "board pi4b",
             "lamp 0",
             "script takes 0"]
    for at, _order, statement in sorted(changes, key=lambda c: (round(c[0], 3), c[1])):
        if at < end:
            lines.append("at %s %s" % (fmt(max(at, 0.0), 3), statement))
    lines.append("at %s end" % fmt(end, 3))
    return "\n".join(lines) + "\n"


def fmt(value, decimals=6):
    text = ("%." + str(decimals) + "f") % value
    return text.rstrip("0").rstrip(".") if "." in text else text


def find_simulator(given):
    candidates = [given, os.environ.get("HALVORY_SIM"), shutil.which("halvory-sim"),
                  os.path.join(os.path.dirname(os.path.realpath(__file__)), "..", "..", "build", "halvory-sim")]
    for candidate in candidates:
        if candidate and os.path.isfile(candidate) and os.access(candidate, os.X_OK):
            return os.path.realpath(candidate)
    return None


def run_replay(scenario, conf, simulator, keep):
    """Runs the scenario on the simulated board with the settings file given,
    beside a light script that does nothing; returns the trace's lines."""
    work = tempfile.mkdtemp(prefix="halvory-replay-")
    try:
        os.symlink(simulator, os.path.join(work, "halvory"))
        shutil.copyfile(conf, os.path.join(work, "halvory.conf"))
        with open(os.path.join(work, "halvory.sh"), "w") as f:
            f.write("#!/bin/sh\nexit 0\n")
        os.chmod(os.path.join(work, "halvory.sh"), 0o755)
        with open(os.path.join(work, "replay.scn"), "w") as f:
            f.write(scenario)
        env = dict(os.environ, HALVORY_SIM_SCENARIO="replay.scn", HALVORY_SIM_TRACE="replay-trace.txt",
                   HALVORY_SIM_TRACE_EXTRA="out", HALVORY_SIM_CLOCK="fast")
        if keep:
            env["HALVORY_SIM_VCD"] = "replay.vcd"
        run = subprocess.run(["./halvory"], cwd=work, env=env, stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE, text=True)
        if run.returncode != 0:
            sys.stderr.write(run.stderr)
            raise SystemExit("halvory-timeline: the simulated board ended with status %d" % run.returncode)
        lines = read_lines(os.path.join(work, "replay-trace.txt"))
        if keep:
            os.makedirs(keep, exist_ok=True)
            for name in ("replay.scn", "replay-trace.txt", "replay.vcd"):
                if os.path.exists(os.path.join(work, name)):
                    shutil.copyfile(os.path.join(work, name), os.path.join(keep, name))
        return lines
    finally:
        shutil.rmtree(work, ignore_errors=True)


def conf_settings(path):
    """The three settings as the controller reads its settings file: the last
    line of each key counts, its value read as atoi does."""
    values = {"lux_threshold": BUILT_IN_THRESHOLD, "delay_light_off": BUILT_IN_DELAY_S,
              "light_ctrl_cycle": BUILT_IN_CYCLE_S}
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            key, eq, rest = line.rstrip().partition("=")
            if eq and key in values:
                m = re.match(r"^\s*([+-]?\d+)", rest)
                values[key] = int(m.group(1)) if m else 0
    return values
