"""The benchmark's readers of traces and strace logs, on traces that
halvory-sim writes on the fast clock, where every sleep ends exactly at its
deadline: every lateness read from them must be 0."""

import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.environ["HALVORY_SOURCE_DIR"], "bench"))

import scenarios  # noqa: E402
import stats  # noqa: E402

SIM = os.path.abspath(os.environ["HALVORY_SIM_EXE"])


def fast_trace(scenario_text, backend="registers"):
    """The trace of one fast run in a folder of its own, with sleep lines. Its
    script runs take no simulated time, however slowly a busy machine starts
    the shell."""
    with tempfile.TemporaryDirectory(prefix="bench-test-") as folder:
        scenarios.make_folder(folder, SIM, scenarios.QUIET_SETTINGS)
        scn = scenarios.write(os.path.join(folder, "run.scn"), "script takes 0\n" + scenario_text)
        env = dict(os.environ, HALVORY_SIM_SCENARIO=scn, HALVORY_SIM_CLOCK="fast",
                   HALVORY_SIM_TRACE=os.path.join(folder, "trace.txt"),
                   HALVORY_SIM_TRACE_EXTRA="sleep", HALVORY_BACKEND=backend)
        subprocess.run(["./halvory"], cwd=folder, env=env, check=True,
                       stdout=subprocess.DEVNULL)
        with open(os.path.join(folder, "trace.txt")) as f:
            return f.read()


class TraceReaders(unittest.TestCase):
    def test_idle_cycles_are_on_time_and_do_not_drift(self):
        late, drift = stats.cycle_wakeups(fast_trace(scenarios.idle(0.3 * 20 + 0.1)), 20)
        self.assertEqual(late, [0.0] * 20)
        self.assertAlmostEqual(drift, 0.0, places=6)

    def test_burst_edges_lie_at_their_slots(self):
        for backend in ("registers", "kernel"):
            trace = fast_trace(scenarios.bursts(12), backend)
            for read in (stats.trace_burst_edges, stats.trace_burst_edges_at_sleeps):
                late = read(trace, 12)
                self.assertEqual(len(late), 12 * 7, backend)
                for value in late:
                    self.assertAlmostEqual(value, 0.0, places=6)

    def test_too_short_a_trace_is_refused(self):
        trace = fast_trace(scenarios.bursts(2))
        with self.assertRaises(ValueError):
            stats.trace_burst_edges(trace, 50)
        with self.assertRaises(ValueError):
            stats.cycle_wakeups(trace, 5000)


class StraceReader(unittest.TestCase):
    def test_counts_only_the_cycles_after_the_settings_are_read(self):
        log = "\n".join([
            "10 execve(\"./halvory\", [\"./halvory\"], 0x0 /* 1 var */) = 0",
            "10 clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, {...}, NULL) = 0",
            "10 clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, {...}, NULL) = 0",
            "10 newfstatat(AT_FDCWD, \"./halvory.conf\", {...}, 0) = 0",
            "10 openat(AT_FDCWD, \"./halvory.conf\", O_RDONLY) = 3",
            "10 read(3, \"\", 65536) = 0",
            "10 close(3) = 0",
        ] + [
            "10 newfstatat(AT_FDCWD, \"./halvory.conf\", {...}, 0) = 0\n"
            "10 clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, {...}, NULL) = 0"
        ] * 6 + ["10 exit_group(0) = ?", "10 +++ exited with 0 +++"])
        per_cycle, names = stats.strace_calls_per_cycle(log)
        self.assertEqual(per_cycle, 2.0)
        self.assertEqual(names, {"newfstatat": 1.0, "clock_nanosleep": 1.0})


if __name__ == "__main__":
    unittest.main()
