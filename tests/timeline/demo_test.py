"""The README's picture: the demonstration drawn as scripts/run draws it, made
again here so that a change that breaks it shows."""

import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import runs  # noqa: E402
from timeline_test import png_size  # noqa: E402

SOURCE = os.environ.get("HALVORY_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))


class DemonstrationPictureTest(unittest.TestCase):
    def test_scripts_demo_draws_the_picture_that_the_readme_shows(self):
        box = runs.Sandbox(self)
        run = subprocess.run([os.path.join(SOURCE, "scripts", "demo"), runs.SIMULATOR, box.path("demo")],
                             capture_output=True, text=True, timeout=300)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.stderr, "")
        self.assertIn("PIR (5-)\nLIGHT ON\nlight script: on\n", run.stdout)
        for name in ("trace.txt", "board.vcd", "timeline.png"):
            self.assertTrue(os.path.getsize(os.path.join(box.path("demo"), name)) > 0, name)
        # The committed picture is this one, made by the same command.
        self.assertEqual(png_size(os.path.join(box.path("demo"), "timeline.png")),
                         png_size(os.path.join(SOURCE, "docs", "demo-timeline.png")))


if __name__ == "__main__":
    unittest.main(verbosity=2)
