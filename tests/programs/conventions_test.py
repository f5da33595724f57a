"""The programs around the controller speak one way: --help on standard
output with status 0, --version with the packages' version, and a usage error
as its reason on the first line of standard error, then the usage, status 2.
The controller keeps its own usage text and status 255 for every option."""

import os
import re
import subprocess
import unittest

VERSION = os.environ["HALVORY_VERSION"]
SOURCE = os.environ["HALVORY_SOURCE_DIR"]
PROGRAMS = {name: os.environ.get(variable, "") for name, variable in (
    ("halvory", "HALVORY_EXE"), ("halvory-check", "HALVORY_CHECK_EXE"), ("halvory-mqtt", "HALVORY_MQTT_EXE"),
    ("halvory-timeline", "HALVORY_TIMELINE"), ("halvory-light", "HALVORY_LIGHT_EXE"))}

# program, arguments, what the usage error is about
USAGE_ERRORS = [
    ("halvory-check", ["-x"], "invalid option: -x"),
    ("halvory-check", ["--light"], "option needs an argument: --light"),
    ("halvory-check", ["a", "b"], "one program path only: b"),
    ("halvory-mqtt", ["-x"], "invalid option: -x"),
    ("halvory-mqtt", ["-c"], "option needs an argument: -c"),
    ("halvory-mqtt", ["extra"], "extra"),
    ("halvory-timeline", ["-x"], "-x"),
    ("halvory-timeline", ["--from"], "--from"),
    ("halvory-timeline", ["a.log", "b.log"], "b.log"),
    ("halvory-light", [], "no command given"),
    ("halvory-light", ["-x"], "unknown option: -x"),
    ("halvory-light", ["auto"], "not a command: auto"),
    ("halvory-light", ["on", "off"], "not a command: on off"),
    ("halvory-light", ["--socket"], "--socket: no path given"),
]


def run(name, args):
    return subprocess.run([PROGRAMS[name]] + args, capture_output=True, text=True, timeout=60,
                          stdin=subprocess.DEVNULL)


class ConventionsTest(unittest.TestCase):
    def programs(self):
        for name in ("halvory-check", "halvory-mqtt", "halvory-timeline", "halvory-light"):
            if not PROGRAMS[name]:
                continue  # halvory-mqtt is left out of a build without its libraries
            yield name

    def test_help_and_version_on_standard_output(self):
        for name in self.programs():
            with self.subTest(program=name):
                shown = run(name, ["--help"])
                self.assertEqual((shown.returncode, shown.stderr), (0, ""))
                self.assertTrue(shown.stdout.startswith("usage: " + name), shown.stdout)
                self.assertIn("--version", shown.stdout)
                version = run(name, ["--version"])
                self.assertEqual((version.returncode, version.stdout, version.stderr),
                                 (0, "%s %s\n" % (name, VERSION), ""))

    def test_a_usage_error_is_its_reason_first_then_the_usage(self):
        for name, args, reason in USAGE_ERRORS:
            if not PROGRAMS[name]:
                continue
            with self.subTest(program=name, args=args):
                refused = run(name, args)
                self.assertEqual((refused.returncode, refused.stdout), (2, ""))
                first, _, rest = refused.stderr.partition("\n")
                self.assertTrue(first.startswith(name + ": "), refused.stderr)
                self.assertIn(reason, first)
                self.assertIn("usage: " + name, rest)

    def test_the_controller_keeps_its_usage_text_and_255(self):
        for args in (["-x"], ["--help"], ["--version"]):
            with self.subTest(args=args):
                refused = run("halvory", args)
                self.assertEqual((refused.returncode, refused.stdout), (255, ""))
                self.assertTrue(refused.stderr.startswith("Halvory, Version 1.00\n"), refused.stderr)

    def test_the_version_is_the_packages(self):
        with open(os.path.join(SOURCE, "debian", "changelog")) as f:
            self.assertEqual(re.match(r"halvory \(([^)]+)\)", f.readline()).group(1), VERSION)


if __name__ == "__main__":
    unittest.main(verbosity=2)
