"""halvory-timeline draws the commands that the controller took through its
socket: when each came, what it set (the automation paused, the light held
off) and which light changes it made rather than the automation, from a
simulated run's trace and from the journal of the same lines."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import runs  # noqa: E402
from halvory_timeline import reading  # noqa: E402

# Dark all along. Motion switches the light on at 2 s; "off" at 5 s switches
# it off and holds it off through the motion at 6 s; the hold ends once the
# room is quiet for delay_light_off (HOLD OFF); "auto off" at 15 s pauses the
# automation through the motion at 17 s; "on" at 20 s switches the light on;
# "auto on" at 25 s; the light goes off on its own delay after that.
SCENARIO = """board pi4b
script takes 0
at 0 lux 5
at 2 motion on
at 2.3 motion off
at 5 command off
at 6 motion on
at 6.3 motion off
at 15 command auto off
at 17 motion on
at 17.3 motion off
at 20 command on
at 25 command auto on
at 40 end
"""
CONF = "lux_threshold=15\ndelay_light_off=3\nlight_ctrl_cycle=60\n"


class CommandsDrawnTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.box = runs.Sandbox()
        cls.trace = cls.box.simulate_with_journal(SCENARIO, conf=CONF)
        cls.outs = runs.trace_events(cls.trace, "out")

    def line_at(self, text):
        times = [t for t, x in self.outs if x == text]
        self.assertEqual(len(times), 1, text)
        return times[0]

    def check_day(self, day, source):
        commands = [(t, x[len("COMMAND "):]) for t, x in self.outs if x.startswith("COMMAND ")]
        self.assertEqual([w for _t, w in commands], ["off", "auto off", "on", "auto on"], source)
        self.assertEqual([w for _t, w in day.commands], ["off", "auto off", "on", "auto on"], source)
        # A journal's seconds count from its own first entry.
        shift = day.commands[0][0] - commands[0][0]
        for (t, _w), (found, _f) in zip(commands, day.commands):
            self.assertAlmostEqual(found - shift, t, delta=0.01, msg=source)
        # The command lines are the controller's, not the light script's.
        self.assertFalse([text for _t, text in day.script_output if text.startswith(("COMMAND", "HOLD"))], source)
        (paused,) = day.paused
        self.assertAlmostEqual(paused[0] - shift, self.line_at("COMMAND auto off"), delta=0.01, msg=source)
        self.assertAlmostEqual(paused[1] - shift, self.line_at("COMMAND auto on"), delta=0.01, msg=source)
        (held,) = day.held
        self.assertAlmostEqual(held[0] - shift, self.line_at("COMMAND off"), delta=0.01, msg=source)
        self.assertAlmostEqual(held[1] - shift, self.line_at("HOLD OFF"), delta=0.01, msg=source)
        # Four changes of the light: motion's on, the command's off, the
        # command's on, the delay's off; two of them the commands'.
        changes = day.changes_within(day.start, day.end)
        self.assertEqual([on for _t, on in changes], [True, False, True, False], source)
        switched = day.switched_by_command(day.start, day.end)
        self.assertEqual([(on, words) for _t, on, words in switched], [(False, "off"), (True, "on")], source)
        self.assertEqual([t for t, _on, _w in switched], [changes[1][0], changes[2][0]], source)

    def test_the_run_has_what_the_picture_should_show(self):
        texts = [x for _t, x in self.outs]
        # The motion while held and while paused switched nothing.
        self.assertEqual(texts.count("LIGHT ON"), 2)
        self.assertLess(self.line_at("COMMAND off"), self.line_at("HOLD OFF"))
        self.assertLess(self.line_at("HOLD OFF"), self.line_at("COMMAND auto off"))

    def test_from_the_trace_and_from_the_journal(self):
        for name in ("trace.txt", "journal.txt"):
            with self.subTest(source=name):
                self.check_day(reading.read_log(self.box.path(name)), name)

    def test_the_picture_shows_them(self):
        run = self.box.timeline("journal.txt", "-o", "commands.svg")
        self.assertEqual(run.returncode, 0, run.stderr)
        # The command's off, with someone still moving a second later, is
        # not the light going off on someone.
        self.assertEqual(runs.summaries(run.stdout)["timeline"][1:], (4, 0))
        with open(self.box.path("commands.svg")) as f:
            svg = f.read()
        for text in ("4 commands, 2 of them switched the light", "commands", "command: on", "command: off",
                     "command: auto off", "command: auto on", "automation paused (auto off)",
                     "light held off (off, to HOLD OFF)", "light switched by a command"):
            self.assertIn(text, svg, "not in the picture")

    def test_a_replay_sends_the_commands_again(self):
        self.box.write("same.conf", CONF)
        run = self.box.timeline("--replay", "journal.txt", "--conf", "same.conf", "--simulator", runs.SIMULATOR,
                                "--keep", "replayed", "-o", "replayed.png")
        self.assertEqual(run.returncode, 0, run.stderr)
        replayed = runs.trace_events(self.box.read_lines("replayed/replay-trace.txt"), "out")
        self.assertEqual([x for _t, x in replayed if x.startswith(("COMMAND", "HOLD", "LIGHT"))],
                         [x for _t, x in self.outs if x.startswith(("COMMAND", "HOLD", "LIGHT"))])

    def test_a_run_without_commands_has_no_lane_for_them(self):
        box = runs.Sandbox(self)
        box.simulate_with_journal(runs.EVENING)
        run = box.timeline("journal.txt", "-o", "evening.svg")
        self.assertEqual(run.returncode, 0, run.stderr)
        with open(box.path("evening.svg")) as f:
            svg = f.read()
        self.assertNotIn("command", svg)


if __name__ == "__main__":
    unittest.main()
