"""The demonstration as scripts/run makes it, and the documentation's commands
around it: each run starts from a clean folder, the example commands leave the
demonstration's files and the source tree alone, every block marked runnable
in the README and docs/ runs as it says, and the trace excerpt in
docs/simulator.md is the real trace's beginning."""

import hashlib
import os
import re
import shutil
import subprocess
import tempfile
import unittest

SOURCE = os.environ["HALVORY_SOURCE_DIR"]
SIMULATOR = os.environ["HALVORY_SIM_EXE"]
CHECK_SIMULATOR = os.environ["HALVORY_CHECK_SIM_EXE"]
DEMO = os.path.join(SOURCE, "scripts", "demo")


def page(name):
    with open(os.path.join(SOURCE, name), encoding="utf-8") as file:
        return file.read()


def readme():
    return page("README.md")


def simulator_page():
    return page(os.path.join("docs", "simulator.md"))


# A block that a reader can paste as it is is marked, on the line before its
# fence, with "<!-- runnable -->", or "<!-- runnable: exit N -->" when it ends
# with status N on purpose.
RUNNABLE = re.compile(r"^<!-- runnable(?:: exit (\d+))? -->\n```\n(.*?)^```\n", re.M | re.S)


def runnable_blocks():
    pages = ["README.md"] + [os.path.join("docs", name) for name in sorted(os.listdir(os.path.join(SOURCE, "docs")))
                             if name.endswith(".md")]
    return [(name, int(match.group(1) or 0), match.group(2)) for name in pages
            for match in RUNNABLE.finditer(page(name))]


def block_after(text, intro):
    """The code block that follows the paragraph ending in intro."""
    at = text.index(intro)
    start = text.index("```\n", at) + 4
    return text[start:text.index("```\n", start)]


def digest(path):
    with open(path, "rb") as file:
        return hashlib.sha256(file.read()).hexdigest()


class Folder(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="halvory-demo-")
        self.addCleanup(shutil.rmtree, self.scratch)

    def demo(self, folder, scenario=None, cwd=None):
        env = dict(os.environ)
        env.pop("HALVORY_SIM_SCENARIO", None)
        if scenario:
            env["HALVORY_SIM_SCENARIO"] = scenario
        return subprocess.run([DEMO, SIMULATOR, folder], capture_output=True, text=True, env=env,
                              cwd=cwd or self.scratch, timeout=300)


class CleanFolderTest(Folder):
    def test_a_run_ignores_what_an_earlier_run_left(self):
        folder = os.path.join(self.scratch, "demo")
        first = self.demo(folder)
        self.assertEqual(first.returncode, 0, first.stderr)
        # An example run there by hand: its settings file and its trace.
        with open(os.path.join(folder, "halvory.conf"), "w", encoding="utf-8") as file:
            file.write("delay_light_off=1\n")
        with open(os.path.join(folder, "trace.txt"), "w", encoding="utf-8") as file:
            file.write("0.000 scenario lux 300\n")

        again = self.demo(folder)
        self.assertEqual(again.returncode, 0, again.stderr)
        self.assertEqual(again.stdout, first.stdout)
        self.assertNotIn("delay_light_off", again.stdout)
        self.assertFalse(os.path.exists(os.path.join(folder, "halvory.conf")))
        with open(os.path.join(folder, "trace.txt"), encoding="utf-8") as file:
            trace = file.read().splitlines()
        self.assertIn("99912.016 light off", trace)
        self.assertEqual(trace[0], "0.000 scenario lux 5")

    def test_a_folder_it_did_not_make_is_kept(self):
        folder = os.path.join(self.scratch, "mine")
        os.mkdir(folder)
        with open(os.path.join(folder, "notes.txt"), "w", encoding="utf-8") as file:
            file.write("mine\n")
        run = self.demo(folder)
        self.assertNotEqual(run.returncode, 0)
        self.assertIn("not a folder that scripts/demo made", run.stderr)
        self.assertEqual(os.listdir(folder), ["notes.txt"])


class ReadmeTraceTest(Folder):
    def test_the_excerpt_is_the_beginning_of_the_real_trace(self):
        text = simulator_page()
        shown = block_after(text, "the console's lines. It\nbegins so:").splitlines()
        folder = os.path.join(self.scratch, "demo")
        run = self.demo(folder)
        self.assertEqual(run.returncode, 0, run.stderr)
        with open(os.path.join(folder, "trace.txt"), encoding="utf-8") as file:
            trace = file.read().splitlines()
        # Each shown line is a trace line, then its note after two blanks or
        # more; "..." leaves lines out, elsewhere the lines follow each other.
        at = -1
        gap = False
        for number, line in enumerate(shown):
            if line == "...":
                gap = True
                continue
            entry = re.split(r" {2,}", line)[0]
            if number == 0:
                self.assertEqual(entry, trace[0], "the excerpt does not start where the trace does")
                at = 0
                continue
            following = trace.index(entry, at + 1) if entry in trace[at + 1:] else -1
            self.assertNotEqual(following, -1, f"not in the trace after line {at + 1}: {entry}")
            if not gap:
                self.assertEqual(following, at + 1, f"lines left out before {entry} without a '...'")
            at, gap = following, False


class ReadmeCommandsTest(Folder):
    """The README's commands, run from a copy of the source tree's top with
    the built programs where scripts/test leaves them."""

    def setUp(self):
        super().setUp()
        self.top = os.path.join(self.scratch, "halvory")
        os.makedirs(os.path.join(self.top, "build"))
        for name in ("examples", "scripts", "timeline"):
            os.symlink(os.path.join(SOURCE, name), os.path.join(self.top, name))
        os.symlink(SIMULATOR, os.path.join(self.top, "build", "halvory-sim"))
        os.symlink(CHECK_SIMULATOR, os.path.join(self.top, "build", "halvory-check-sim"))
        run = self.demo("build/demo", cwd=self.top)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.demonstration = {name: digest(os.path.join(self.top, "build", "demo", name))
                              for name in sorted(os.listdir(os.path.join(self.top, "build", "demo")))}

    def run_block(self, block):
        env = dict(os.environ)
        env.pop("HALVORY_SIM_SCENARIO", None)
        return subprocess.run(["bash", "-e", "-c", block], capture_output=True, text=True, env=env,
                              cwd=self.top, timeout=300)

    def assert_untouched(self):
        self.assertEqual(sorted(os.listdir(self.top)), ["build", "examples", "scripts", "timeline"])
        demo = os.path.join(self.top, "build", "demo")
        self.assertEqual({name: digest(os.path.join(demo, name)) for name in sorted(os.listdir(demo))},
                         self.demonstration)

    def test_an_example_scenario_runs_in_a_folder_of_its_own(self):
        block = block_after(simulator_page(), "as\n`settings-edit.scn` does):")
        self.assertIn("bright-room", block)
        for scenario in ("bright-room", "settings-edit"):
            run = self.run_block(block.replace("bright-room", scenario))
            self.assertEqual(run.returncode, 0, run.stderr)
            folder = os.path.join(self.top, "build", scenario)
            with open(os.path.join(folder, "trace.txt"), encoding="utf-8") as file:
                self.assertIn(" end", file.read().splitlines()[-1])
            self.assert_untouched()
        # The settings file that settings-edit.scn writes stays in its folder.
        self.assertTrue(os.path.exists(os.path.join(self.top, "build", "settings-edit", "halvory.conf")))
        self.assertFalse(os.path.exists(os.path.join(self.top, "build", "bright-room", "halvory.conf")))

    def test_the_check_example_runs_in_a_folder_of_its_own(self):
        block = block_after(readme(), "in a folder of\ntheir own:")
        run = self.run_block(block)
        self.assertEqual(run.returncode, 2, run.stdout + run.stderr)  # the settings fail
        self.assertTrue(run.stdout.startswith("ok    board "), run.stdout)
        self.assert_untouched()

    def test_every_block_marked_runnable_runs_as_it_says(self):
        blocks = runnable_blocks()
        self.assertTrue(any(name == "README.md" for name, _, _ in blocks), "the README marks no block runnable")
        for name, status, block in blocks:
            with self.subTest(page=name, block=block.splitlines()[0]):
                run = self.run_block(block)
                self.assertEqual(run.returncode, status, run.stdout + run.stderr)
                self.assert_untouched()


if __name__ == "__main__":
    unittest.main(verbosity=2)
