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
DESCRIPTION = UNIT + " - Halvory light controller"
RUNS = ("1" * 32, "2" * 32, "3" * 32)  # the service's three invocation ids
PIDS = (812, 1377, 2020)
# The first process killed by the watchdog with the light on, started again
# 30 s later; the second stopped with the light off, started by hand later.
KILLED_AT, RESTARTED_AT = 50.0, 80.0
STOPPED_AT, STARTED_AT = 210.0, 300.0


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
    return (seconds, export_entry(seconds, [
        ("_PID", "1"), ("_UID", "0"), ("_COMM", "systemd"), ("_TRANSPORT", "journal"),
        ("SYSLOG_IDENTIFIER", "systemd"), ("UNIT", UNIT), ("INVOCATION_ID", invocation), ("MESSAGE", message)]))


def service_line(seconds, invocation, pid, comm, message):
    """A line of the service's stdout stream: the controller's, or the light
    script's under the script's own process id and name."""
    return (seconds, export_entry(seconds, [
        ("_PID", str(pid)), ("_UID", "0"), ("_COMM", comm), ("_TRANSPORT", "stdout"), ("_SYSTEMD_UNIT", UNIT),
        ("_SYSTEMD_INVOCATION_ID", invocation), ("SYSLOG_IDENTIFIER", "halvory"), ("MESSAGE", message)]))


def process_lines(trace, run, shift, until, failing=False):
    """One process of the service: the run's console lines, and each of its
    light script's runs as a process of its own that prints "LIGHT ON"
    whatever its argument (a script that tells the state it found)."""
    invocation, pid = RUNS[run], PIDS[run]
    entries = [service_line(t + shift, invocation, pid, "halvory", text)
               for t, text in runs.trace_events(trace, "out") if t + shift <= until]
    for n, (t, _fields) in enumerate(runs.trace_events(trace, "script")):
        at, script = t + shift + 0.002, pid + 10 + 3 * n
        if at > until:
            continue
        entries.append(service_line(at, invocation, script, "halvory.sh", "LIGHT ON"))
        if failing:
            # A light script that cannot reach its broker: its own words and
            # those of the client it runs, one of them not text at all.
            entries += [service_line(at + 0.001, invocation, script + 1, "mosquitto_pub", "Error: Connection refused"),
                        service_line(at + 0.002, invocation, script, "mqtt.sh", "mqtt.sh: no broker at localhost:1883"),
                        service_line(at + 0.003, invocation, script, "mqtt.sh", b"mqtt.sh: \xff\x01")]
    return entries


def start(at, run):
    return [systemd(at, "Starting %s..." % DESCRIPTION, RUNS[run]),
            systemd(at + 0.3, "Started %s." % DESCRIPTION, RUNS[run])]


class RealJournalTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.box = runs.Sandbox()
        run = cls.box.simulate(runs.EVENING)
        assert run.returncode == 0, run.stderr
        cls.trace = trace = cls.box.read_lines("trace.txt")
        entries = start(-0.7, 0) + process_lines(trace, 0, 0.0, KILLED_AT)
        entries += [systemd(KILLED_AT, UNIT + ": Watchdog timeout (limit 3min)!", RUNS[0]),
                    systemd(KILLED_AT, UNIT + ": Killing process 812 (halvory) with signal SIGKILL.", RUNS[0]),
                    systemd(KILLED_AT + 0.01, UNIT + ": Main process exited, code=killed, status=9/KILL", RUNS[0]),
                    systemd(KILLED_AT + 0.01, UNIT + ": Failed with result 'watchdog'.", RUNS[0]),
                    systemd(RESTARTED_AT, UNIT + ": Scheduled restart job, restart counter is at 1.", RUNS[0]),
                    systemd(RESTARTED_AT, "Stopped %s." % DESCRIPTION, RUNS[0])]
        entries += start(RESTARTED_AT, 1) + process_lines(trace, 1, RESTARTED_AT, STOPPED_AT, failing=True)
        entries += [systemd(STOPPED_AT, "Stopping %s..." % DESCRIPTION, RUNS[1]),
                    systemd(STOPPED_AT + 0.01, UNIT + ": Deactivated successfully.", RUNS[1]),
                    systemd(STOPPED_AT + 0.01, "Stopped %s." % DESCRIPTION, RUNS[1])]
        entries += start(STARTED_AT, 2) + process_lines(trace, 2, STARTED_AT, 1e9)
        entries.append((1.5, export_entry(1.5, [("_TRANSPORT", "kernel"), ("SYSLOG_IDENTIFIER", "kernel"),
                                                ("MESSAGE", "i2c i2c-1: nothing to do with the light")])))
        cls.script_lines = sum(1 for _t, entry in entries if b"_COMM=halvory.sh\n" in entry)
        with open(cls.box.path("day.export"), "wb") as f:
            # Each entry ends with an empty line, the last one too: journal-remote
            # drops an entry that the stream ends inside.
            f.write(b"".join(entry + b"\n" for _t, entry in sorted(entries, key=lambda e: e[0])))
        with open(cls.box.path("day.export"), "rb") as f:
            subprocess.run([JOURNAL_REMOTE, "-o", cls.box.path("day.journal"), "-"], stdin=f, check=True,
                           capture_output=True)
        # The short output printed on a machine in another zone than the
        # one halvory-timeline runs in; the plain and message-only outputs,
        # which it refuses.
        for output, name, zone in (("short-iso-precise", "day.log", "America/New_York"), ("json", "day.json", None),
                                   ("short", "day.txt", None), ("cat", "day.cat", None)):
            env = dict(os.environ, TZ=zone) if zone else None
            with open(cls.box.path(name), "w") as f:
                subprocess.run(["journalctl", "--file", cls.box.path("day.journal"), "-u", "halvory", "-o", output],
                               stdout=f, check=True, env=env)
        # What the picture should show: each process's light as the trace
        # has it, but the first one's only up to the kill; the light unknown
        # while the controller is down; the second start's off of the light
        # that was on at the kill.
        changes = runs.light_changes(trace)
        cls.on, cls.off = on, off = changes[0][0], changes[1][0]
        assert [c[1] for c in changes] == [True, False] and on < KILLED_AT < off
        assert RESTARTED_AT + off < STOPPED_AT
        cls.minutes = ((KILLED_AT - on) + 2 * (off - on)) / 60

    def days(self):
        return [reading.read_log(self.box.path(name)) for name in ("day.log", "day.json")]

    @staticmethod
    def seconds(day, t):
        """A time of the day's as seconds from the journal's origin."""
        return round((day.origin + datetime.timedelta(seconds=t) - runs.JOURNAL_ORIGIN).total_seconds(), 3)

    def test_the_figures_from_both_outputs(self):
        with open(self.box.path("day.log")) as f:
            short = f.read()
        self.assertIn("halvory[1390]: LIGHT ON", short)
        self.assertIn("-0400 pi systemd[1]: Started halvory.service", short)
        for name in ("day.log", "day.json"):
            with self.subTest(log=name):
                run = self.box.timeline(name, "-o", name + ".png")
                self.assertEqual(run.returncode, 0, run.stderr)
                minutes, changes, _offs = runs.summaries(run.stdout)["timeline"]
                self.assertAlmostEqual(minutes, self.minutes, delta=0.006)
                # On, the second start's off, and on and off twice more: as
                # many as the picture's band edges.
                self.assertEqual(changes, 6)

    def test_the_controller_down_with_the_light_unknown(self):
        for day in self.days():
            self.assertEqual([self.seconds(day, t) for t in day.restarts], [RESTARTED_AT, STARTED_AT])
            self.assertEqual([(self.seconds(day, a), self.seconds(day, b), reason) for a, b, reason in day.down],
                             [(KILLED_AT, RESTARTED_AT, "killed by the watchdog"),
                              (STOPPED_AT, STARTED_AT, "stopped")])
            self.assertEqual([(self.seconds(day, a), self.seconds(day, b)) for a, b in day.light],
                             [(round(a, 3), round(b, 3)) for a, b in [
                                 (self.on, KILLED_AT), (RESTARTED_AT + self.on, RESTARTED_AT + self.off),
                                 (STARTED_AT + self.on, STARTED_AT + self.off)]])
            self.assertEqual([self.seconds(day, t) for t in day.start_offs], [RESTARTED_AT])
            self.assertEqual(day.errors, [])

    def test_the_scripts_lines_are_its_output_whatever_they_say(self):
        for day in self.days():
            said = [text for _t, text in day.script_output]
            self.assertEqual(said.count("LIGHT ON"), self.script_lines)
            self.assertIn("Error: Connection refused", said)
            self.assertIn("mqtt.sh: no broker at localhost:1883", said)

    def test_one_day_one_picture_whichever_output_and_zone(self):
        short, json = self.days()
        self.assertEqual(short.origin, json.origin)
        self.assertEqual(short.origin.utcoffset(), datetime.timedelta(hours=2))  # this machine's zone
        self.assertEqual(json.origin.utcoffset(), datetime.timedelta(hours=2))
        for field in ("light", "light_changes", "down", "restarts", "start_offs", "cycles", "motion", "presence"):
            self.assertEqual(getattr(short, field), getattr(json, field), field)
        self.assertEqual(short.begins_with_start, True)
        self.assertEqual(json.begins_with_start, True)
        # journalctl shows a line that is not text as its length in short
        # output, and gives its bytes in json.
        self.assertIn("[11B blob data]", [text for _t, text in short.script_output])
        self.assertIn("mqtt.sh: \ufffd\x01", [text for _t, text in json.script_output])
        # One picture: the same clock times drawn from either, pixel for
        # pixel (an SVG's clip ids are hashes that may differ between runs).
        for name in ("day.log", "day.json"):
            run = self.box.timeline(name, "--from", "17:31", "--to", "17:35", "-o", name + ".png")
            self.assertEqual(run.returncode, 0, run.stderr)
        with open(self.box.path("day.log.png"), "rb") as a, open(self.box.path("day.json.png"), "rb") as b:
            self.assertEqual(a.read(), b.read())

    def test_journalctls_other_outputs_refused_with_the_command(self):
        for name, what in (("day.txt", "is journalctl's plain output"),
                           ("day.cat", "holds the messages without their times")):
            with self.subTest(output=name):
                run = self.box.timeline(name, "-o", "refused.png")
                self.assertEqual((run.returncode, run.stdout), (1, ""))
                self.assertEqual(run.stderr, "halvory-timeline: %s %s; it reads the journal as journalctl "
                                 "-o short-iso-precise or -o json writes it:\n"
                                 "  journalctl -u halvory -o short-iso-precise > day.log\n" % (
                                     self.box.path(name) if os.path.isabs(name) else name,
                                     what + (", whose times have no year and whole seconds only"
                                             if name == "day.txt" else " (journalctl -o cat)")))


if __name__ == "__main__":
    unittest.main(verbosity=2)
