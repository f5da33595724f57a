"""A generated day, run on the simulated board and written as the journal a Pi
would keep, replayed by halvory-timeline: with the same settings the replay
switches the light as the day did, each change within one cycle of the loop."""

import datetime
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import runs  # noqa: E402
from generated_day import generated_day  # noqa: E402

CONF = "lux_threshold=30\ndelay_light_off=60\nlight_ctrl_cycle=3600\n"
LONGER_DELAY = "lux_threshold=30\ndelay_light_off=600\nlight_ctrl_cycle=3600\n"
CYCLE_S = 0.3


def second_zero(scenario_lines):
    """The wall-clock time that the replay's second 0 stands for, as the
    replayed scenario says."""
    for line in scenario_lines:
        m = re.match(r"^# Second 0 is (\S+)\.$", line)
        if m:
            return datetime.datetime.fromisoformat(m.group(1))
    raise AssertionError("the replay's scenario names its second 0")


class ReplayTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.box = runs.Sandbox()
        run = cls.box.simulate(generated_day(), conf=CONF)
        assert run.returncode == 0, run.stderr
        cls.trace = cls.box.read_lines("trace.txt")
        cls.box.write("journal.txt", runs.journal_from_trace(cls.trace))
        cls.box.write("same.conf", CONF)
        cls.box.write("longer.conf", LONGER_DELAY)

    def replay(self, conf, keep, journal="journal.txt"):
        run = self.box.timeline("--replay", journal, "--conf", conf, "--simulator", runs.SIMULATOR,
                                "--keep", keep, "-o", keep + ".png")
        self.assertEqual(run.returncode, 0, run.stderr)
        zero = second_zero(self.box.read_lines(keep + "/replay.scn"))
        # The replay's times, in seconds of the generated day.
        offset = (zero - runs.JOURNAL_ORIGIN).total_seconds()
        replayed = [(t + offset, on) for t, on in runs.light_changes(self.box.read_lines(keep + "/replay-trace.txt"))]
        return run, replayed

    def test_the_same_settings_switch_the_light_as_the_day_did(self):
        run, replayed = self.replay("same.conf", "same")
        real = runs.light_changes(self.trace)
        self.assertGreater(len(real), 20, "a day with many visits")
        self.check_same_changes(run, self.trace, replayed)

    def test_a_log_that_does_not_show_the_controllers_start(self):
        # Without a settings file the first cycle echoes nothing: whether the
        # first motion was the process's first, slow, measurement is told by
        # the loop's grid.
        box = runs.Sandbox(self)
        run = box.simulate(runs.EVENING)
        self.assertEqual(run.returncode, 0, run.stderr)
        trace = box.read_lines("trace.txt")
        self.box.write("evening.journal", runs.journal_from_trace(trace))
        self.box.write("built-in.conf", "lux_threshold=15\ndelay_light_off=30\nlight_ctrl_cycle=10\n")
        run, replayed = self.replay("built-in.conf", "evening", journal="evening.journal")
        self.check_same_changes(run, trace, replayed)

    def check_same_changes(self, run, trace, replayed):
        """Every change of the light, on or off, within one cycle of the real
        one, and the figures of both days alike."""
        real = runs.light_changes(trace)
        self.assertEqual([on for _t, on in replayed], [on for _t, on in real])
        for (t_real, on), (t_replayed, _on) in zip(real, replayed):
            with self.subTest(at=t_real, on=on):
                self.assertLessEqual(abs(t_replayed - t_real), CYCLE_S + 0.001)
        figures = runs.summaries(run.stdout)
        self.assertEqual(figures["real"][1:], figures["replay"][1:])
        self.assertAlmostEqual(figures["real"][0], runs.minutes_of_light(trace), delta=0.01)
        self.assertAlmostEqual(figures["replay"][0], figures["real"][0], delta=len(real) * CYCLE_S / 60)

    def test_a_longer_delay_keeps_the_light_on_longer_and_off_less_often_on_someone(self):
        run, replayed = self.replay("longer.conf", "longer")
        figures = runs.summaries(run.stdout)
        self.assertGreater(figures["replay"][0], figures["real"][0])
        self.assertLess(figures["replay"][1], figures["real"][1])
        self.assertLessEqual(figures["replay"][2], figures["real"][2])
        self.assertTrue(replayed)

    def test_the_replayed_scenario_gives_each_cycle_its_measured_level(self):
        self.replay("same.conf", "levels")
        real = [text for _t, text in runs.trace_events(self.trace, "out") if text.startswith("PIR (")]
        replayed = [text for _t, text in runs.trace_events(self.box.read_lines("levels/replay-trace.txt"), "out")
                    if text.startswith("PIR (")]
        self.assertEqual(replayed, real)


if __name__ == "__main__":
    unittest.main(verbosity=2)
