"""The parts of halvory-timeline on small logs by hand: which lines are the
controller's, the journal's two outputs, the trace, and the scenario that a
replay makes of a day."""

import json
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import runs  # noqa: E402
from halvory_timeline import controller, reading, replay  # noqa: E402
from halvory_timeline.day import Day  # noqa: E402


def json_line(seconds, message, pid="812", identifier="halvory", **fields):
    entry = {"__REALTIME_TIMESTAMP": str(1780327800000000 + int(seconds * 1e6)), "_PID": pid,
             "SYSLOG_IDENTIFIER": identifier, "MESSAGE": message}
    entry.update(fields)
    return json.dumps(entry)


class ConsoleTextTest(unittest.TestCase):
    def test_the_controllers_texts_and_the_rest(self):
        for text, its_own in [("PIR (5-)", True), ("PIR (250)", True), ("PIR (-1)", True), ("PIR (?)", True),
                              ("PS ON", True), ("LIGHT OFF", True), ("lux_threshold    = 20 lux", True),
                              ("delay_light_off  = -5 sec", True), ('system("/etc/halvory/halvory.sh on") = 256', True),
                              ("Error: TWI::begin(/dev/i2c-1) = No such file or directory", True),
                              ("Error: RPIO::begin() = Operation not permitted", True),
                              ("Error: capset() = Operation not permitted", True),
                              ("Error: program path too long for the light script command line", True),
                              ("console: 1 line dropped while standard output was blocked", True),
                              ("console: 120 lines dropped while standard output was blocked", True),
                              ("console: 120 lines dropped", False),
                              ("Error: Connection refused", False), ("mqtt.sh: Error: no broker", False),
                              ("light script: on", False), ("LIGHT ON ", False), ("PIR (5-) ", False), ("", False)]:
            with self.subTest(text=text):
                self.assertEqual(controller.is_console_text(text), its_own)
                day = Day()
                day.console(0.0, text)
                self.assertEqual(day.script_output == [], its_own)


class OffWhileThereTest(unittest.TestCase):
    def test_motion_that_would_have_switched_the_light_on(self):
        for motion, at, counted in [("PIR (3-)", 30, 1), ("PIR (?)", 30, 1), ("PIR (3-)", 60, 1),
                                    ("PIR (3-)", 60.3, 0), ("PIR (250)", 30, 0), ("PIR (15)", 5, 0)]:
            with self.subTest(motion=motion, at=at):
                day = Day()
                for t, text in [(0, "PIR (3-)"), (0, "LIGHT ON"), (100, "LIGHT OFF"), (100 + at, motion)]:
                    day.console(t, text)
                day.finish()
                self.assertEqual(day.off_while_there(0, 100), counted)


class JsonTest(unittest.TestCase):
    def test_restarts_by_process_id_without_invocation_ids(self):
        # No unit, no invocation ids: a new process that echoes its settings
        # is a new controller; one that prints a console text once is the
        # light script.
        day = reading.read_journal([json_line(0, "PIR (3-)"), json_line(0, "LIGHT ON"),
                                    json_line(1, "light script: on", pid="820"),
                                    json_line(1.1, "LIGHT ON", pid="820"),
                                    json_line(10, "PIR (4-)"),
                                    json_line(20, "lux_threshold    = 15 lux", pid="900"),
                                    json_line(20, "delay_light_off  = 30 sec", pid="900"),
                                    json_line(20, "light_ctrl_cycle = 10 sec", pid="900"),
                                    json_line(30, "light script: off", pid="905")])
        self.assertEqual(day.restarts, [20.0])
        self.assertEqual(day.light, [(0.0, 20.0)])
        self.assertEqual(day.start_offs, [20.0])
        self.assertEqual([text for _t, text in day.script_output],
                         ["light script: on", "LIGHT ON", "light script: off"])

    def test_one_restart_whichever_comes_first_systemds_line_or_the_new_run(self):
        started = dict(identifier="systemd", pid="1", UNIT="halvory.service", INVOCATION_ID="b" * 32)
        first = [json_line(0, "PIR (3-)", _SYSTEMD_INVOCATION_ID="a" * 32),
                 json_line(0, "LIGHT ON", _SYSTEMD_INVOCATION_ID="a" * 32)]
        new_run = [json_line(20, "lux_threshold    = 15 lux", pid="900", _SYSTEMD_INVOCATION_ID="b" * 32)]
        for case, lines, restart in [
                ("systemd's line first", first + [json_line(19.9, "Started halvory.service.", **started)] + new_run,
                 19.9),
                ("the new run's line first", first + new_run + [json_line(20.1, "Started halvory.service.",
                                                                          **started)], 20.0)]:
            with self.subTest(case=case):
                day = reading.read_journal(lines)
                self.assertEqual(day.restarts, [restart])
                self.assertEqual(day.light, [(0.0, restart)])

    def test_messages_as_journalctl_gives_them(self):
        day = reading.read_journal([
            json_line(0, "LIGHT ON"),
            json_line(1, list(b"caf\xc3\xa9 \x1b[1m")),      # bytes, valid UTF-8 with a control character
            json_line(2, list(b"\xff")),                     # bytes that are not UTF-8
            json_line(3, None),                              # no text at all: left out
            json_line(4, ["LIGHT OFF", "LIGHT OFF"]),        # a field given twice
            json_line(5, "PIR (3-)", identifier="other"),    # another program's
            json_line(6, "LIGHT ON", identifier="systemd", pid="1")])
        self.assertEqual(day.light, [(0.0, 4.0)])
        self.assertEqual(day.script_output, [(1.0, "caf\u00e9 \x1b[1m"), (2.0, "\ufffd")])
        self.assertEqual(day.end, 4.0)

    def test_a_line_that_is_no_entry(self):
        box = runs.Sandbox(self)
        box.write("day.json", json_line(0, "LIGHT ON") + "\n{\"MESSAGE\": \"LIGHT OFF\"}\n")
        run = box.timeline("day.json", "-o", "day.png")
        self.assertEqual(run.returncode, 1)
        self.assertRegex(run.stderr, r"^halvory-timeline: line 2 is not a journal entry of journalctl -o json")


class UnitHintTest(unittest.TestCase):
    def test_the_units_line_after_a_failed_start_is_neither_the_controllers_nor_the_scripts(self):
        # The very line that the unit's ExecStopPost= helper prints.
        with open(os.path.join(os.environ["HALVORY_SOURCE_DIR"], "packaging", "halvory-start-failed")) as f:
            hint = re.search(r"^echo '(.*)'$", f.read(), re.M).group(1)
        self.assertTrue(controller.UNIT_HINT.match(hint), hint)
        day = reading.read_journal([json_line(0, "Error: TWI::begin(/dev/i2c-3) = No such file or directory"),
                                    json_line(0.01, hint, pid="813")])
        self.assertEqual(day.errors, [(0.0, "Error: TWI::begin(/dev/i2c-3) = No such file or directory")])
        self.assertEqual(day.script_output, [])


class ShortTest(unittest.TestCase):
    STARTED = "2026-06-02T21:04:00.000000+0200 pi systemd[1]: Started halvory.service - Halvory light controller."

    def lines(self, *middle):
        return ["2026-06-02T21:00:00.000000+0200 pi halvory[500]: PIR (3-)",
                "2026-06-02T21:00:00.000000+0200 pi halvory[500]: LIGHT ON",
                "2026-06-02T21:00:00.002000+0200 pi halvory[510]: light script: on",
                *middle,
                "2026-06-02T21:05:00.000000+0200 pi halvory[731]: PIR (250)"]

    def test_restarts_from_systemds_lines_only(self):
        for case, middle, restarts, stopped in [
                ("the script's own process ids", [], [], None),
                ("a start of the service", [self.STARTED], [240.0], None),
                ("a stop and a start", ["2026-06-02T21:03:00.000000+0200 pi systemd[1]: Stopping halvory.service - "
                                        "Halvory light controller...",
                                        "2026-06-02T21:03:00.100000+0200 pi systemd[1]: halvory.service: "
                                        "Deactivated successfully.",
                                        "2026-06-02T21:03:00.100000+0200 pi systemd[1]: Stopped halvory.service - "
                                        "Halvory light controller.",
                                        "2026-06-02T21:03:59.990000+0200 pi systemd[1]: Starting halvory.service - "
                                        "Halvory light controller...", self.STARTED], [239.99], 180.0),
                ("another unit's start", ["2026-06-02T21:04:00.000000+0200 pi systemd[1]: Started "
                                          "halvory-mqtt.service - Halvory over MQTT."], [], None)]:
            with self.subTest(case=case):
                day = reading.read_journal(self.lines(*middle))
                self.assertEqual(day.restarts, restarts)
                # The light is known to a stop, or else to the restart.
                self.assertEqual(day.light, [(0.0, stopped or (restarts[0] if restarts else 300.0))])
                self.assertEqual(day.down, [(stopped, restarts[0], "stopped")] if stopped else [])

    def test_a_start_before_the_first_line_is_no_restart(self):
        day = reading.read_journal(["2026-06-02T20:59:59.000000+0200 pi systemd[1]: Started halvory.service - "
                                    "Halvory light controller."] + self.lines())
        self.assertEqual((day.restarts, day.start), ([], 0.0))


class TraceTest(unittest.TestCase):
    def test_times_moved_onto_another_day(self):
        lines = ["0.016 script off 0", "2472.016 light on", "2472.016 out PIR (5-)", "2472.016 script on 256",
                 "9000.000 end"]
        day = reading.read_trace(lines, offset=100.0)
        self.assertEqual(day.light, [(102.472016, 109.0)])
        self.assertEqual(day.script_failures, [(102.472016, "on", 256)])
        self.assertEqual((day.start, day.end), (100.000016, 109.0))


class ReplayScenarioTest(unittest.TestCase):
    def test_each_cycle_on_the_loops_grid_with_its_level(self):
        # A trace's first motion: the process's first measurement (360 ms)
        # and a burst (12 ms) before its lines; the next cycle's 180 ms.
        day = Day()
        for t, text in [(10.372, "PIR (5-)"), (10.372, "LIGHT ON"), (10.492, "PIR (205)"), (10.492, "PS ON"),
                        (40.012, "PS OFF")]:
            day.console(t, text)
        day.finish(50.0)
        self.assertEqual([start for _t, _texts, start in replay.cycle_starts(day)], [10.0, 10.3, 40.0])
        scenario = replay.replay_scenario(day, 0.0, 0.0, 50.0).splitlines()
        self.assertEqual(scenario[2:], ["board pi4b", "lamp 0", "script takes 0",
                                        "at 9.85 lux %s" % replay.fmt(replay.measured_lux(5)), "at 9.85 motion on",
                                        "at 10.15 lux %s" % replay.fmt(replay.measured_lux(205)),
                                        "at 10.15 near on", "at 10.45 motion off", "at 39.85 near off",
                                        "at 52 end"])


    def test_nobody_close_from_a_restart_on(self):
        day = Day(origin=None)
        for t, text in [(10.372, "PIR (5-)"), (10.372, "LIGHT ON"), (10.672, "PS ON")]:
            day.console(t, text)
        day.restart(20.0)
        for t, text in [(30.372, "PIR (5-)"), (30.372, "LIGHT ON"), (30.672, "PS ON"), (40.012, "PS OFF")]:
            day.console(t, text)
        day.finish(50.0)
        near = [line for line in replay.replay_scenario(day, 0.0, 0.0, 50.0).splitlines() if " near " in line]
        self.assertEqual(near, ["at 10.51 near on", "at 20 near off", "at 30.51 near on", "at 39.85 near off"])


if __name__ == "__main__":
    unittest.main(verbosity=2)
