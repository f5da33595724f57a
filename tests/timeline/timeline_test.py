"""halvory-timeline draws a run from its trace and from the journal that the
same console lines make, and its figures are those of the board's own lines."""

import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import runs  # noqa: E402
from halvory_timeline import command, drawing, reading  # noqa: E402

# The demonstration, with a walk in the dark 20 s after the light went off (the
# person was still about) and one in daylight 18 s after it went off again.
SCENARIO = """board pi4b
lamp 200
script takes 0.2
at 0 lux 5
at 2 motion on
at 3 near on
at 3.5 motion off
at 70 near off
at 120 motion on
at 122 motion off
at 150 lux 300
at 170 motion on
at 171 motion off
at 200 end
"""
CONF = "lux_threshold=15\ndelay_light_off=30\nlight_ctrl_cycle=10\n"


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", "a PNG file"
    return int.from_bytes(head[16:20], "big"), int.from_bytes(head[20:24], "big")


def off_while_there(trace):
    """LIGHT OFF followed within 60 s by a PIR line that would have switched
    the light on, from the console lines."""
    outs = runs.trace_events(trace, "out")
    pirs = [t for t, text in outs if text.startswith("PIR (") and text.endswith(("-)", "?)"))]
    offs = [t for t, text in outs if text == "LIGHT OFF"]
    return sum(1 for off in offs if any(off < p <= off + 60 for p in pirs))


class DrawnFromARunTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.box = runs.Sandbox()
        cls.trace = cls.box.simulate_with_journal(SCENARIO, conf=CONF)
        changes = runs.light_changes(cls.trace)
        cls.expected = (runs.minutes_of_light(cls.trace), len(changes), off_while_there(cls.trace))

    def check_figures(self, output, label="timeline"):
        found = runs.summaries(output)[label]
        minutes, changes, offs = self.expected
        self.assertAlmostEqual(found[0], minutes, delta=0.006)
        self.assertEqual(found[1:], (changes, offs))

    def test_the_run_has_what_the_picture_should_show(self):
        minutes, changes, offs = self.expected
        self.assertEqual((changes, offs), (4, 1))
        self.assertGreater(minutes, 1)

    def test_from_the_trace(self):
        run = self.box.timeline("trace.txt", "-o", "from-trace.png")
        self.assertEqual(run.returncode, 0, run.stderr)
        self.check_figures(run.stdout)
        width, height = png_size(self.box.path("from-trace.png"))
        self.assertGreater(width, 1000)
        self.assertGreater(height, 400)

    def test_from_the_journal_keeps_the_controllers_lines_only(self):
        run = self.box.timeline("journal.txt", "-o", "from-journal.svg")
        self.assertEqual(run.returncode, 0, run.stderr)
        self.check_figures(run.stdout)
        with open(self.box.path("from-journal.svg")) as f:
            svg = f.read()
        self.assertIn("<svg", svg)
        self.assertIn("2026-06-01 17:30", svg)

    def test_a_stretch_of_the_journal(self):
        # From the start to 17:31:00: the light was on from the first visit on.
        run = self.box.timeline("journal.txt", "--to", "17:31", "-o", "stretch.png")
        self.assertEqual(run.returncode, 0, run.stderr)
        on = [t for t, is_on in runs.light_changes(self.trace) if is_on][0]
        found = runs.summaries(run.stdout)["timeline"]
        self.assertAlmostEqual(found[0], (60 - on) / 60, delta=0.006)
        self.assertEqual(found[1], 1)

    def test_a_stretch_of_the_trace_in_seconds(self):
        run = self.box.timeline("trace.txt", "--from", "110", "--to", "200", "-o", "late.png")
        self.assertEqual(run.returncode, 0, run.stderr)
        in_stretch = [c for c in runs.light_changes(self.trace) if 110 <= c[0] <= 200]
        self.assertEqual(runs.summaries(run.stdout)["timeline"][1], len(in_stretch))


# A journal by hand: a restart (systemd started the service again, and the new
# process drove the light off), a failed measurement, a failing script, the
# settings echo, other units' lines, and both ways journalctl writes a zone.
HANDMADE = """-- Boot 0f3c --
2026-06-02T21:00:00.000000+0200 pi systemd[1]: Started halvory.service - Halvory light controller.
2026-06-02T21:00:00.010000+0200 pi halvory[500]: lux_threshold    = 20 lux
2026-06-02T21:00:00.010000+0200 pi halvory[500]: delay_light_off  = 60 sec
2026-06-02T21:00:00.010000+0200 pi halvory[500]: light_ctrl_cycle = 10 sec
2026-06-02T21:00:00.020000+0200 pi halvory[500]: relay: off
2026-06-02T21:01:00.192000+0200 pi halvory[500]: PIR (?)
2026-06-02T21:01:00.192000+0200 pi halvory[500]: LIGHT ON
2026-06-02T21:01:00.200000+0200 pi halvory[500]: relay: on
2026-06-02T21:01:10.000000+02:00 pi halvory[500]: system("/usr/sbin/halvory.sh on") = 256
2026-06-02T21:02:00.192000+0200 pi halvory[500]: PIR (7-)
2026-06-02T21:02:00.200000+0200 pi kernel: usb 1-1: new device
-- Boot 77aa --
2026-06-02T21:04:00.000000+0200 pi systemd[1]: Started halvory.service - Halvory light controller.
2026-06-02T21:04:00.010000+0200 pi halvory[731]: lux_threshold    = 20 lux
2026-06-02T21:05:00.192000+0200 pi halvory[731]: PIR (250)
2026-06-02T21:06:00.192000+0200 pi halvory[731]: PIR (3-)
2026-06-02T21:06:00.192000+0200 pi halvory[731]: LIGHT ON
2026-06-02T21:06:30.192000+0200 pi halvory[731]: PS ON
2026-06-02T21:08:00.192000+0200 pi halvory[731]: PS OFF
2026-06-02T21:09:00.192000+0200 pi halvory[731]: LIGHT OFF
2026-06-02T21:09:30.192000+0200 pi halvory[731]: PIR (2-)
"""


class HandmadeJournalTest(unittest.TestCase):
    def test_figures_of_a_journal_with_a_restart(self):
        box = runs.Sandbox(self)
        box.write("journal.txt", HANDMADE)
        run = box.timeline("journal.txt", "-o", "day.png")
        self.assertEqual(run.returncode, 0, run.stderr)
        # On 21:01:00.192 to the restart, which systemd's line at 21:04:00.000
        # tells (a new boot: no stop in the log), and 21:06:00.192 to
        # 21:09:00.192; the restart's own off is a change too. The LIGHT OFF
        # at 21:09 is followed by motion 30 s on.
        minutes, changes, offs = runs.summaries(run.stdout)["timeline"]
        self.assertAlmostEqual(minutes, (179.808 + 180) / 60, delta=0.006)
        self.assertEqual((changes, offs), (4, 1))
        self.assertIn(", 4 light changes, light went off 1 time while someone was there\n", run.stdout)
        self.assertGreater(png_size(box.path("day.png"))[0], 1000)

    def test_refusals(self):
        box = runs.Sandbox(self)
        box.write("journal.txt", HANDMADE)
        for args, message in [(["journal.txt", "-o", "day.jpg"], r"\.png or \.svg"),
                              (["missing.txt"], r"missing\.txt"),
                              (["--replay", "journal.txt"], r"--conf"),
                              (["journal.txt", "--from", "21:09", "--to", "21:01"], r"ends before"),
                              (["journal.txt", "--from", "25:00"], r"^halvory-timeline: --from 25:00: not a time"),
                              (["journal.txt", "--to", "21:60"], r"^halvory-timeline: --to 21:60: not a time"),
                              (["journal.txt", "--to", "tonight"], r"^halvory-timeline: --to tonight: not a time")]:
            with self.subTest(args=args):
                run = box.timeline(*args)
                self.assertNotEqual(run.returncode, 0)
                self.assertRegex(run.stderr, message)
                self.assertEqual(run.stdout, "")
                if "not a time" in message:
                    self.assertEqual(run.returncode, 2)


# Two changes of the settings file while the controller runs.
EDITED = """board pi4b
lamp 200
script takes 0
at 0 lux 5
at 2 motion on
at 3 near on
at 3.5 motion off
at 40 settings "lux_threshold=15\\ndelay_light_off=10\\nlight_ctrl_cycle=10\\n"
at 70 near off
at 110 motion on
at 111 motion off
at 150 settings "lux_threshold=50\\ndelay_light_off=10\\nlight_ctrl_cycle=10\\n"
at 220 end
"""


class SettingsAndScriptTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.box = runs.Sandbox()
        cls.trace = cls.box.simulate_with_journal(EDITED, conf=CONF)

    def test_each_change_marked_and_the_heading_from_first_to_last(self):
        for log in ("trace.txt", "journal.txt"):
            with self.subTest(log=log):
                run = self.box.timeline(log, "-o", log + ".svg")
                self.assertEqual(run.returncode, 0, run.stderr)
                with open(self.box.path(log + ".svg")) as f:
                    texts = [text.strip() for text in re.findall(r"<!-- (.*?) -->", f.read())]
                heading = [text for text in texts if " with " in text]
                self.assertEqual(len(heading), 1, texts)
                self.assertTrue(heading[0].endswith(", with lux_threshold 15 → 50, delay_light_off 30 s → 10 s, "
                                                    "light_ctrl_cycle 10 s"), heading[0])
                self.assertIn("delay_light_off 10 s", texts)
                # The mark of each change, beside the threshold line's own label.
                self.assertEqual(texts.count("lux_threshold 50"), 2)

    def test_a_trace_and_its_journal_show_the_same_script_runs(self):
        from_trace = reading.read_log(self.box.path("trace.txt"))
        from_journal = reading.read_log(self.box.path("journal.txt"))
        # The trace has every periodic run; the journal the runs at a change.
        self.assertGreater(len(from_trace.script_runs), 2 * len(from_journal.script_runs))
        offset = (from_journal.origin - runs.JOURNAL_ORIGIN).total_seconds()
        drawn = [(round(t, 3), arg) for t, arg in drawing.runs_drawn(from_trace, from_trace.start, from_trace.end)]
        self.assertEqual([(round(t + offset, 3), arg) for t, arg in
                          drawing.runs_drawn(from_journal, from_journal.start, from_journal.end)], drawn)
        self.assertEqual([arg for _t, arg in drawn], ["on", "off", "on", "off"])


def svg_texts(path):
    """The texts of a picture, which matplotlib writes as comments."""
    with open(path) as f:
        return [text.strip() for text in re.findall(r"<!-- (.*?) -->", f.read())]


class SettingsEditExampleTest(unittest.TestCase):
    """examples/settings-edit.scn: the controller runs 5 s on its built-in
    values before the settings file appears; the light is on for 2.6 s."""

    def test_heading_change_line_figures_and_legend(self):
        box = runs.Sandbox(self)
        with open(os.path.join(os.environ["HALVORY_SOURCE_DIR"], "examples", "settings-edit.scn")) as f:
            run = box.simulate(f.read())
        self.assertEqual(run.returncode, 0, run.stderr)
        drawn = box.timeline("trace.txt", "-o", "edit.svg")
        self.assertEqual(drawn.returncode, 0, drawn.stderr)
        self.assertEqual(drawn.stdout, "timeline: 0.04 minutes of light, 2 light changes, light went off 0 times "
                                       "while someone was there\n")
        texts = svg_texts(box.path("edit.svg"))
        heading = [text for text in texts if " with " in text]
        self.assertEqual(len(heading), 1, texts)
        self.assertTrue(heading[0].endswith(", with lux_threshold 15, delay_light_off 30 s → 1 s, "
                                            "light_ctrl_cycle 10 s"), heading[0])
        self.assertIn("delay_light_off 1 s", texts)  # the change line's label
        self.assertTrue(any(text.startswith("2.6 s of light") for text in texts), texts)
        # The legend names what the picture has, and nothing else.
        for present in ("light on", "settings changed", "motion, dark: timer started", "lux_threshold"):
            self.assertIn(present, texts)
        for absent in ("someone close (PS ON to PS OFF)", "measurement or script failed",
                       "controller down: the light unknown", "light off at the controller's start",
                       "controller started", "motion, not dark"):
            self.assertNotIn(absent, texts)


class ProgramTest(unittest.TestCase):
    def test_it_runs_on_debians_python_whatever_python3_comes_first(self):
        with open(runs.TIMELINE) as f:
            self.assertEqual(f.readline(), "#!/usr/bin/python3\n")
        self.assertTrue(os.access(runs.TIMELINE, os.X_OK))

    def test_the_man_page_names_every_option(self):
        page = os.path.join(os.path.dirname(runs.TIMELINE), "..", "man", "halvory-timeline.1")
        with open(page) as f:
            text = f.read()
        options = [option for action in command.build_parser()._actions for option in action.option_strings]
        self.assertIn("--replay", options)
        for option in options:
            if option not in ("-h", "--help"):
                self.assertIn(option.replace("-", r"\-"), text)


if __name__ == "__main__":
    unittest.main(verbosity=2)
