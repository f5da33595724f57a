"""The simulated board's Value Change Dump, read back by the tools people view
it with: sigrok-cli (PulseView's library) for the one-bit signals, GTKWave's
vcd2fst and fst2vcd for the light level, a real variable. Its edges must be
those that the trace shows."""

import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import runs  # noqa: E402

LAMP = 200
SCENARIO = """board pi4b
lamp 200
script takes 0.5
at 0 lux 5
at 2 motion on
at 3 near on
at 3.5 motion off
at 20 sensor off
at 25 sensor on
at 40 near off
at 50 lux 300
at 80 motion on
at 82 motion off
at 90 end
"""
CONF = "delay_light_off=10\n"
BITS = ["motion", "light", "receiver", "ir_led_lit", "gpio13_output", "near", "sensor_present", "script_running"]

# The IR receiver module: its output falls after this much carrier and rises
# this long after the carrier it saw has gone.
RECEIVER_DETECTS_US = 200
RECEIVER_HOLDS_US = 300
FUNC_ALT0 = "4"
FUNC_OUTPUT = "1"


def us(seconds):
    return int(round(seconds * 1e6))


def changes(events, initial):
    """(us, value) in time order -> the edges: the last value in each
    microsecond, and only where it differs from the one before."""
    last_in_us = {}
    for t, v in events:
        last_in_us[t] = v
    edges, value = [], initial
    for t in sorted(last_in_us):
        if last_in_us[t] != value:
            value = last_in_us[t]
            edges.append((t, value))
    return edges


def read_vcd(text):
    """Identifier -> name, and name -> [(us, value)] for every value written,
    from a dump with one or several changes a line."""
    names, values, now = {}, {}, 0
    body = False
    for line in text.splitlines():
        words = line.split()
        if not body:
            if words[:1] == ["$var"]:
                names[words[3]] = words[4]
            if "$enddefinitions" in words:
                body = True
            continue
        i = 0
        while i < len(words):
            word = words[i]
            if word.startswith("#"):
                now = int(word[1:])
            elif word[0] in "rR":
                values.setdefault(names[words[i + 1]], []).append((now, float(word[1:])))
                i += 1
            elif word[0] in "01" and len(word) > 1:
                values.setdefault(names[word[1:]], []).append((now, int(word[0])))
            i += 1
    return names, values


def expected_bits(trace):
    """Each signal's edges as the trace's lines tell them."""
    scenario = runs.trace_events(trace, "scenario")
    def statements(word):
        return [(us(t), fields.split()[1]) for t, fields in scenario if fields.split()[0] == word]

    events = {name: [] for name in BITS}
    events["light"] = [(us(t), 1 if on else 0) for t, on in runs.light_changes(trace)]
    events["motion"] = [(t, 1 if v == "on" else 0) for t, v in statements("motion")]
    events["near"] = [(t, 1 if v == "on" else 0) for t, v in statements("near")]
    events["sensor_present"] = [(t, 1 if v == "on" else 0) for t, v in statements("sensor")]
    for t, fields in runs.trace_events(trace, "script"):
        events["script_running"] += [(us(t), 1), (us(t + 0.5), 0)]
    led = [(us(t), fields.split()[1]) for t, fields in runs.trace_events(trace, "func")
           if fields.split()[0] == "13"]
    events["ir_led_lit"] = [(t, 1 if f == FUNC_ALT0 else 0) for t, f in led]
    events["gpio13_output"] = [(t, 1 if f == FUNC_OUTPUT else 0) for t, f in led]
    # The receiver sees a lit stretch of the LED while someone is near.
    near = changes(events["near"], 0)
    def near_at(t):
        value = 0
        for at, v in near:
            if at <= t:
                value = v
        return value
    lit = changes(events["ir_led_lit"], 0)
    for (start, v), (stop, _w) in zip(lit, lit[1:]):
        if v == 1 and stop - start >= RECEIVER_DETECTS_US and near_at(start):
            events["receiver"] += [(start + RECEIVER_DETECTS_US, 0), (stop + RECEIVER_HOLDS_US, 1)]
    initial = {name: 0 for name in BITS}
    initial.update(receiver=1, sensor_present=1)
    return {name: changes(events[name], initial[name]) for name in BITS}


class WaveformTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.box = runs.Sandbox()
        run = cls.box.simulate(SCENARIO, conf=CONF, extra=None, vcd="board.vcd")
        assert run.returncode == 0, run.stderr
        cls.trace = cls.box.read_lines("trace.txt")
        with open(cls.box.path("board.vcd")) as f:
            cls.vcd = f.read()

    def test_sigrok_reads_every_one_bit_signal_with_the_edges_of_the_trace(self):
        back = subprocess.run(["sigrok-cli", "-I", "vcd:skip=0", "-i", self.box.path("board.vcd"), "-O", "vcd"],
                              capture_output=True, text=True, check=True)
        _ids, values = read_vcd(back.stdout)
        self.assertEqual(sorted(values), sorted(BITS))
        expected = expected_bits(self.trace)
        for name in BITS:
            with self.subTest(signal=name):
                initial = values[name][0][1]
                self.assertEqual(changes(values[name][1:], initial), expected[name])
                self.assertTrue(expected[name], "the scenario moves every signal")

    def test_the_dump_declares_its_signals_and_ends_at_the_end_of_the_run(self):
        names, values = read_vcd(self.vcd)
        self.assertIn("$timescale 1us $end", self.vcd)
        self.assertEqual(sorted(names.values()), sorted(BITS + ["lux_seen"]))
        self.assertIn("$var real 64 L lux_seen $end", self.vcd.splitlines())
        end = runs.trace_events(self.trace, "end")[0][0]
        self.assertEqual(self.vcd.rstrip().splitlines()[-1], "#%d" % us(end))

    def test_gtkwave_reads_the_light_at_the_sensor(self):
        fst = self.box.path("board.fst")
        subprocess.run(["vcd2fst", self.box.path("board.vcd"), fst], capture_output=True, check=True)
        back = subprocess.run(["fst2vcd", fst], capture_output=True, text=True, check=True)
        _ids, values = read_vcd(back.stdout)
        # Ambient light as the scenario sets it, and the lamp's while it shines.
        ambient = [(us(t), float(fields.split()[1])) for t, fields in runs.trace_events(self.trace, "scenario")
                   if fields.split()[0] == "lux"]
        light = [(us(t), on) for t, on in runs.light_changes(self.trace)]
        level, on, events = 0.0, False, []
        for t, kind, v in sorted([(t, "a", v) for t, v in ambient] + [(t, "l", v) for t, v in light]):
            if kind == "a":
                level = v
            else:
                on = v
            events.append((t, level + (LAMP if on else 0)))
        seen = values["lux_seen"]
        self.assertEqual(changes(seen[1:], seen[0][1]), changes(events, seen[0][1]))
        # Dusk, the lamp on at dusk, the lamp in daylight, daylight.
        self.assertEqual(sorted({v for _t, v in seen}), [5.0, 205.0, 300.0, 500.0])


class CostTest(unittest.TestCase):
    def test_the_dump_takes_no_heap_while_the_controller_runs(self):
        box = runs.Sandbox(self)
        run = box.simulate(SCENARIO, conf=CONF, extra="resources", vcd="board.vcd")
        self.assertEqual(run.returncode, 0, run.stderr)
        heaps = [fields.split()[1] for _t, fields in runs.trace_events(box.read_lines("trace.txt"), "resources")]
        self.assertEqual(len(heaps), 2)
        self.assertEqual(heaps[0], heaps[1], "heap after the first cycle and at the end")


class EndsTest(unittest.TestCase):
    def test_a_program_that_ends_by_itself_leaves_a_whole_dump(self):
        for case, scenario, args in [("no /dev/mem", "mem denied\nat 5 end\n", ()),
                                     ("no I2C device", "at 5 end\n", ("-d", "/nonexistent/i2c"))]:
            with self.subTest(case=case):
                box = runs.Sandbox(self)
                run = box.simulate(scenario, extra=None, vcd="board.vcd", args=args)
                self.assertEqual(run.returncode, 255)
                with open(box.path("board.vcd")) as f:
                    text = f.read()
                _ids, values = read_vcd(text)
                self.assertEqual(sorted(values), sorted(BITS + ["lux_seen"]))
                subprocess.run(["vcd2fst", box.path("board.vcd"), box.path("board.fst")], capture_output=True,
                               check=True)

    def test_a_dump_that_cannot_be_created_stops_the_run_before_main(self):
        box = runs.Sandbox(self)
        run = box.simulate("at 1 end\n", extra=None, vcd=box.path("no/such/folder/board.vcd"))
        self.assertEqual(run.returncode, 2)
        self.assertEqual(run.stdout, "")
        self.assertRegex(run.stderr, r"^halvory-sim: .*board\.vcd: No such file or directory\n$")


if __name__ == "__main__":
    unittest.main(verbosity=2)
