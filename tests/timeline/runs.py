"""Runs halvory-sim and halvory-timeline as a user would, in a fresh folder,
and reads back what they left: the trace, the console lines with their times,
a journal made from them."""

import datetime
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

# journalctl and halvory-timeline show times in the machine's zone: one zone
# for every test, that of the journals made here, whatever the machine's.
os.environ["TZ"] = "Europe/Berlin"
time.tzset()

SIMULATOR = os.environ.get("HALVORY_SIM_EXE", "")
TIMELINE = os.environ.get("HALVORY_TIMELINE", "")

# The package beside the program, for the tests of its parts.
sys.dont_write_bytecode = True
if TIMELINE:
    sys.path.insert(0, os.path.dirname(os.path.realpath(TIMELINE)))

# The demonstration, as examples/evening.scn has it, with light script runs that
# take no time whatever the machine's load.
EVENING = """board pi4b
lamp 200
script takes 0
at 0 lux 5
at 2 motion on
at 3 near on
at 3.5 motion off
at 70 near off
at 120 lux 300
at 120 motion on
at 122 motion off
at 150 end
"""

# A light script that prints its argument, as the README's demonstration has.
PRINTING_SCRIPT = '#!/bin/sh\necho "light script: $1"\n'

# The wall-clock time that the journals made from a run start at.
JOURNAL_ORIGIN = datetime.datetime(2026, 6, 1, 17, 30, 0, tzinfo=datetime.timezone(datetime.timedelta(hours=2)))


class Sandbox:
    """A temporary folder with the simulator linked as ./halvory, removed at
    the end of the test."""

    def __init__(self, test=None):
        """Removed with the test, or with the module's tests without one."""
        assert SIMULATOR and TIMELINE, "HALVORY_SIM_EXE and HALVORY_TIMELINE name the programs"
        self.dir = tempfile.mkdtemp(prefix="halvory-timeline-test-")
        (test.addCleanup if test else unittest.addModuleCleanup)(shutil.rmtree, self.dir, True)
        os.symlink(SIMULATOR, self.path("halvory"))

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, text, mode=0o644):
        with open(self.path(name), "w") as f:
            f.write(text)
        os.chmod(self.path(name), mode)
        return self.path(name)

    def read_lines(self, name):
        with open(self.path(name)) as f:
            return f.read().splitlines()

    def simulate(self, scenario, conf=None, script=PRINTING_SCRIPT, extra="out", vcd=None, args=()):
        """One run of halvory-sim on the scenario text; returns the process."""
        self.write("run.scn", scenario)
        if conf is not None:
            self.write("halvory.conf", conf)
        if script is not None:
            self.write("halvory.sh", script, 0o755)
        env = dict(os.environ, HALVORY_SIM_SCENARIO="run.scn", HALVORY_SIM_TRACE="trace.txt",
                   HALVORY_SIM_CLOCK="fast")
        env.pop("HALVORY_SIM_TRACE_EXTRA", None)
        env.pop("HALVORY_SIM_VCD", None)
        if extra:
            env["HALVORY_SIM_TRACE_EXTRA"] = extra
        if vcd:
            env["HALVORY_SIM_VCD"] = vcd
        return subprocess.run(["./halvory", *args], cwd=self.dir, env=env, capture_output=True, text=True,
                              timeout=600)

    def simulate_with_journal(self, scenario, conf=None):
        """One run that must succeed; its trace's lines, and the journal of
        its console lines written as journal.txt."""
        run = self.simulate(scenario, conf=conf)
        assert run.returncode == 0, run.stderr
        trace = self.read_lines("trace.txt")
        self.write("journal.txt", journal_from_trace(trace))
        return trace

    def timeline(self, *args):
        """halvory-timeline itself, by its own #! line."""
        return subprocess.run([TIMELINE, *args], cwd=self.dir, capture_output=True, text=True, timeout=600)


def trace_events(lines, kind):
    """(seconds, rest of the line) of every trace line of that kind."""
    events = []
    for line in lines:
        t, _, rest = line.partition(" ")
        k, _, fields = rest.partition(" ")
        if k == kind:
            events.append((float(t) / 1000, fields))
    return events


def light_changes(trace):
    return [(t, fields == "on") for t, fields in trace_events(trace, "light")]


def minutes_of_light(trace):
    """From the board's own light lines, up to the end of the run."""
    end = trace_events(trace, "end")[-1][0]
    total, since = 0.0, None
    for t, on in light_changes(trace):
        if on and since is None:
            since = t
        elif not on and since is not None:
            total += t - since
            since = None
    if since is not None:
        total += end - since
    return total / 60


def journal_from_trace(trace, pid=812, origin=JOURNAL_ORIGIN):
    """The run's console lines as `journalctl -u halvory -o short-iso-precise`
    prints them, with what a real journal holds besides: a boot line, the
    service manager's lines and the light script's own output, which shares
    the controller's stream and is logged under the script's own process id
    (a new one each run)."""
    def stamp(seconds):
        return (origin + datetime.timedelta(seconds=seconds)).strftime("%Y-%m-%dT%H:%M:%S.%f%z")

    lines = ["-- Boot 6e1f0c8a2b4d4c0e9d1b2a3c4d5e6f70 --",
             stamp(-0.4) + " pi systemd[1]: Started halvory.service - Halvory light controller."]
    outs = trace_events(trace, "out")
    runs = trace_events(trace, "script")
    merged = [(t, 0, "halvory[%d]: %s" % (pid, text)) for t, text in outs]
    merged += [(t + 0.002, 1, "halvory[%d]: light script: %s" % (pid + 2 + 2 * n, fields.split()[0]))
               for n, (t, fields) in enumerate(runs)]
    merged.append((1.5, 2, "kernel: i2c i2c-1: nothing to do with the light"))
    for t, _order, text in sorted(merged):
        lines.append("%s pi %s" % (stamp(t), text))
    return "\n".join(lines) + "\n"


SUMMARY = re.compile(r"^(\w[\w ]*): (\d+\.\d\d) minutes of light, (\d+) light changes?, "
                     r"light went off (\d+) times? while someone was there$")


def summaries(output):
    """label -> (minutes of light, light changes, times off while someone was there)."""
    found = {}
    for line in output.splitlines():
        m = SUMMARY.match(line)
        if m:
            found[m.group(1)] = (float(m.group(2)), int(m.group(3)), int(m.group(4)))
    return found
