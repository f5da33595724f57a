"""halvory-timeline on journals that journald's own tools wrote: entries in
journald's export format, made into a journal file by systemd-journal-remote
and printed by journalctl as a user's system prints them, in both outputs
halvory-timeline reads. The light script's output is logged under the
script's own process ids, as Debian 12's journald does; a restart of the
service shows as systemd's lines and a new invocation id."""

import datetime
import os
import struct
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import runs  # noqa: E402
from halvory_timeline import reading  # noqa: E402

# journalctl and the program print and read local time.
os.environ["TZ"] = "Europe/Berlin"
time.tzset()

JOURNAL_REMOTE = "/lib/systemd/systemd-journal-remote"
BOOT = "6e1f0c8a2b4d4c0e9d1b2a3c4d5e6f70"
UNIT = "halvory.service"
FIRST, SECOND = "1" * 32, "2" * 32  # the service's two invocation ids
STOPPED_AT, STARTED_AT = 50.0, 60.0  # the first process killed, the service started again


def export_entry(seconds, fields):
    """One entry of journald's export format; a value with a line feed or a
    byte that is not text in the binary form."""
    when = runs.JOURNAL_ORIGIN + datetime.timedelta(seconds=seconds)
    microseconds = int(round(when.timestamp() * 1e6))
    out = b"__REALTIME_TIMESTAMP=%d\n__MONOTONIC_TIMESTAMP=%d\n_BOOT_ID=%s\n_HOSTNAME=pi\n" % (
        microseconds, 4000900000 + int(seconds * 1e6), BOOT.encode())
    for name, value in fields:
        value = value if isinstance(value, bytes) else value.encode()
        if b"\n" in value or any(byte >= 0x80 or byte < 0x20 for byte in value):
            out += name.encode() + b"\n" + struct.pack("<Q", len(value)) + value + b"\n"
        else:
            out += name.encode() + b"=" + value + b"\n"
    return out


def systemd(seconds, message, invocation):
    """systemd's line about the unit, naming the run of it that it is about."""
    return export_entry(seconds, [("_PID", "1"), ("_UID", "0"), ("_COMM", "systemd"), ("_TRANSPORT", "journal"),
                                  ("SYSLOG_IDENTIFIER", "systemd"), ("UNIT", UNIT), ("INVOCATION_ID", invocation),
                                  ("MESSAGE", message)])


def service_line(seconds, invocation, pid, comm, message):
    """A line of the service's stdout stream: the controller's, or the light
    script's under the script's own process id and name."""
    return export_entry(seconds, [("_PID", str(pid)), ("_UID", "0"), ("_COMM", comm), ("_TRANSPORT", "stdout"),
                                  ("_SYSTEMD_UNIT", UNIT), ("_SYSTEMD_INVOCATION_ID", invocation),
                                  ("SYSLOG_IDENTIFIER", "halvory"), ("MESSAGE", message)])


def process_lines(trace, invocation, pid, shift, until, failing=False):
    """The run's console lines and the script's output, as one process of the
    service logged them; lines of the script's, each run under a new pid."""
    entries = [(t + shift, service_line(t + shift, invocation, pid, "halvory", text))
               for t, text in runs.trace_events(trace, "out") if t <= until]
    for n, (t, fields) in enumerate(runs.trace_events(trace, "script")):
        if t > until:
            continue
        script = pid + 10 + 3 * n
        entries.append((t + shift + 0.002, service_line(t + shift + 0.002, invocation, script, "halvory.sh",
                                                        "light script: " + fields.split()[0])))
        if failing:
            # A light script that cannot reach its broker: its own words and
            # those of the client it runs, one of them not text at all.
            entries += [(t + shift + 0.003, service_line(t + shift + 0.003, invocation, script + 1,
                                                         "mosquitto_pub", "Error: Connection refused")),
                        (t + shift + 0.004, service_line(t + shift + 0.004, invocation, script,
                                                         "mqtt.sh", "mqtt.sh: no broker at localhost:1883")),
                        (t + shift + 0.005, service_line(t + shift + 0.005, invocation, script,
                                                         "mqtt.sh", b"mqtt.sh: \xff\x01"))]
    return entries


class RealJournalTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.box = runs.Sandbox()
        run = cls.box.simulate(runs.EVENING)
        assert run.returncode == 0, run.stderr
        cls.trace = trace = cls.box.read_lines("trace.txt")
        # The first process from 0 s, killed at 50 s with the light on; the
        # service started again at 60 s and ran the evening once more.
        entries = [(-0.4, systemd(-0.4, "Started %s - Halvory light controller." % UNIT, FIRST))]
        entries += process_lines(trace, FIRST, 812, 0.0, STOPPED_AT)
        for at, message, invocation in [
                (STOPPED_AT, "%s: Main process exited, code=killed, status=9/KILL" % UNIT, FIRST),
                (STOPPED_AT + 0.01, "Stopped %s - Halvory light controller." % UNIT, FIRST),
                (STARTED_AT, "Started %s - Halvory light controller." % UNIT, SECOND)]:
            entries.append((at, systemd(at, message, invocation)))
        entries += process_lines(trace, SECOND, 1377, STARTED_AT, 1e9, failing=True)
        entries.append((1.5, export_entry(1.5, [("_TRANSPORT", "kernel"), ("SYSLOG_IDENTIFIER", "kernel"),
                                                ("MESSAGE", "i2c i2c-1: nothing to do with the light")])))
        with open(cls.box.path("day.export"), "wb") as f:
            f.write(b"\n".join(entry for _t, entry in sorted(entries, key=lambda e: e[0])))
        with open(cls.box.path("day.export"), "rb") as f:
            subprocess.run([JOURNAL_REMOTE, "-o", cls.box.path("day.journal"), "-"], stdin=f, check=True,
                           capture_output=True)
        for output, name in (("short-iso-precise", "day.log"), ("json", "day.json")):
            with open(cls.box.path(name), "w") as f:
                subprocess.run(["journalctl", "--file", cls.box.path("day.journal"), "-u", "halvory", "-o", output],
                               stdout=f, check=True)
        # What the picture should show: the first process's light from its
        # LIGHT ON to the restart, the second process's as the trace has it.
        changes = runs.light_changes(trace)
        on, off = changes[0][0], changes[1][0]
        assert [c[1] for c in changes] == [True, False] and on < STOPPED_AT < off
        cls.minutes = ((STARTED_AT - on) + (off - on)) / 60

    def test_the_figures_from_both_outputs(self):
        with open(self.box.path("day.log")) as f:
            short = f.read()
        self.assertIn("halvory[1390]: light script: on", short)
        self.assertIn("systemd[1]: Started halvory.service", short)
        for name in ("day.log", "day.json"):
            with self.subTest(log=name):
                run = self.box.timeline(name, "-o", name + ".png")
                self.assertEqual(run.returncode, 0, run.stderr)
                minutes, changes, _offs = runs.summaries(run.stdout)["timeline"]
                self.assertAlmostEqual(minutes, self.minutes, delta=0.006)
                self.assertEqual(changes, 3)

    def test_one_restart_and_the_scripts_lines_as_its_output(self):
        days = [reading.read_log(self.box.path(name)) for name in ("day.log", "day.json")]
        for day in days:
            self.assertEqual([day.origin + datetime.timedelta(seconds=t) for t in day.restarts],
                             [runs.JOURNAL_ORIGIN + datetime.timedelta(seconds=STARTED_AT)])
            self.assertEqual(day.errors, [])
            said = [text for _t, text in day.script_output]
            self.assertIn("light script: on", said)
            self.assertIn("Error: Connection refused", said)
            self.assertIn("mqtt.sh: no broker at localhost:1883", said)
        short, json = days
        self.assertEqual(short.light, json.light)
        self.assertEqual(short.cycles, json.cycles)
        # journalctl shows a line that is not text as its length in short
        # output, and gives its bytes in json.
        self.assertIn("[11B blob data]", [text for _t, text in short.script_output])
        self.assertIn("mqtt.sh: \ufffd\x01", [text for _t, text in json.script_output])


if __name__ == "__main__":
    unittest.main(verbosity=2)
