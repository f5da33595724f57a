"""What halvory-timeline takes as known of the controller (its built-in
settings, the loop's period, how long a light measurement and a proximity
burst take) against what the controller's own code does on the simulated
board, so that a change on either side shows here."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import runs  # noqa: E402
from halvory_timeline import controller  # noqa: E402
from halvory_timeline.replay import fmt, measured_lux  # noqa: E402

MEASUREMENT_INSTRUCTION = "w 0x21"  # one-time, high resolution mode 2


class ControllerFactsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # No settings file: the built-in settings. A walk at the threshold's
        # level, then one just below it.
        threshold = controller.BUILT_IN_THRESHOLD
        scenario = "\n".join([
            "board pi4b", "script takes 0",
            "at 0 lux %s" % fmt(measured_lux(threshold)),
            "at 1 motion on", "at 1.5 motion off",
            "at 3 lux %s" % fmt(measured_lux(threshold - 1)),
            "at 4 motion on", "at 4.5 motion off",
            "at 60 end"]) + "\n"
        box = runs.Sandbox()
        run = box.simulate(scenario, script="#!/bin/sh\nexit 0\n", extra="out,sleep")
        assert run.returncode == 0, run.stderr
        cls.trace = box.read_lines("trace.txt")
        cls.outs = runs.trace_events(cls.trace, "out")

    def at(self, text):
        times = [t for t, x in self.outs if x == text]
        self.assertEqual(len(times), 1, text)
        return times[0]

    def test_the_built_in_threshold(self):
        threshold = controller.BUILT_IN_THRESHOLD
        self.assertEqual([x for _t, x in self.outs if x.startswith("PIR")],
                         ["PIR (%d)" % threshold, "PIR (%d-)" % (threshold - 1)])

    def test_the_built_in_delay_and_cadence(self):
        lit = self.at("LIGHT OFF") - self.at("PIR (%d-)" % (controller.BUILT_IN_THRESHOLD - 1))
        self.assertGreaterEqual(lit, controller.BUILT_IN_DELAY_S)
        self.assertLess(lit, controller.BUILT_IN_DELAY_S + controller.CYCLE_S)
        runs_at = [t for t, _fields in runs.trace_events(self.trace, "script")]
        gaps = [b - a for a, b in zip(runs_at, runs_at[1:]) if a > self.at("LIGHT OFF")]
        self.assertTrue(gaps)
        for gap in gaps:
            self.assertAlmostEqual(gap, controller.BUILT_IN_CYCLE_S, delta=controller.CYCLE_S)

    def test_the_loops_period(self):
        # The sleeps of the idle loop before the first motion, past start-up.
        deadlines = [float(fields.split()[0]) / 1000 for t, fields in runs.trace_events(self.trace, "sleep")
                     if 0.1 < t < 1.0]
        self.assertGreaterEqual(len(deadlines), 2)
        for a, b in zip(deadlines, deadlines[1:]):
            self.assertAlmostEqual(b - a, controller.CYCLE_S, places=6)

    def test_a_measurement_and_a_burst_before_the_cycles_lines_reach_the_log(self):
        i2c = runs.trace_events(self.trace, "i2c")
        starts = [t for t, fields in i2c if fields.endswith(MEASUREMENT_INSTRUCTION)]
        reads = [t for t, fields in i2c if " r " in fields]
        self.assertEqual(len(starts), 2)
        # The process's first measurement takes twice as long.
        self.assertAlmostEqual(reads[0] - starts[0], 2 * controller.MEASUREMENT_S, places=6)
        self.assertAlmostEqual(reads[1] - starts[1], controller.MEASUREMENT_S, places=6)
        # A bright motion sends no burst; a dark one does, before the flush.
        self.assertAlmostEqual(self.at("PIR (%d)" % controller.BUILT_IN_THRESHOLD), reads[0], places=6)
        self.assertAlmostEqual(self.at("PIR (%d-)" % (controller.BUILT_IN_THRESHOLD - 1)) - reads[1],
                               controller.BURST_S, places=6)


if __name__ == "__main__":
    unittest.main(verbosity=2)
