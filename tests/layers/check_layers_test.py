"""scripts/check-layers: the project as it is passes; in a scratch copy of it,
an include that runs upward is refused with its file and line, and the
includes the layers may make are not."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.environ.get("HALVORY_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
CHECK = os.path.join(SOURCE, "scripts", "check-layers")
FOLDERS = ["platform", "kernel_drivers", "rpio", "drivers", "app", "check", "sim", "bench", "tests"]

# file, the include added to it, and what the refusal says (None: allowed).
CASES = [
    ("rpio/gpio.cpp", '#include "app/wiring.h"', "rpio/ may include only platform/, kernel_drivers/, rpio/"),
    ("rpio/pwm.cpp", "#include <app/wiring.h>", "rpio/ may include only platform/, kernel_drivers/, rpio/"),
    ("drivers/twi.cpp", '#include "app/settings.h"', "drivers/ may include only platform/, kernel_drivers/, rpio/, drivers/"),
    ("drivers/irps.cpp", '#include "../app/wiring.h"', "drivers/ may include only"),
    ("drivers/bh1750.h", '#include "check/report.h"', "drivers/ may include only"),
    ("platform/script_runner.cpp", '#include "rpio/rpio.h"', "platform/ may include only platform/"),
    ("kernel_drivers/gpio_chip.cpp", '#include "rpio/pin_types.h"',
     "kernel_drivers/ may include only platform/, kernel_drivers/"),
    ("platform/pi/registers.cpp", '#include "drivers/twi.h"', "platform/ may include only platform/"),
    ("app/startup.cpp", '#include "sim/room/world.h"', "app/ may include only platform/, kernel_drivers/, rpio/, drivers/, app/"),
    ("check/main.cpp", '#include "sim/room/world.h"', "check/ may include only"),
    ("bench/bare_loop.cpp", '#include "sim/outputs/trace.h"', "only the simulator and the tests include sim/"),
    ("sim/room/world.cpp", '#include "app/wiring.h"', "sim/ may include only platform/, sim/"),
    ("app/startup.cpp", '#include "rpio/rpio.h"', None),
    ("check/main.cpp", '#include "app/wiring.h"', None),
    ("sim/models/gpio_model.cpp", '#include "platform/platform.h"', None),
    ("tests/app/startup_test.cpp", '#include "sim/room/world.h"', None),
    ("drivers/twi.cpp", "#include <linux/i2c.h>", None),
]


def run(tree):
    return subprocess.run([sys.executable, CHECK, tree], capture_output=True, text=True)


class CheckLayersTest(unittest.TestCase):
    def test_the_project_has_no_upward_include(self):
        result = run(SOURCE)
        self.assertEqual((result.returncode, result.stdout), (0, ""), result.stderr)

    def test_an_upward_include_in_a_scratch_copy_is_refused(self):
        with tempfile.TemporaryDirectory() as tree:
            for folder in FOLDERS:
                shutil.copytree(os.path.join(SOURCE, folder), os.path.join(tree, folder))
            for path, include, refusal in CASES:
                with self.subTest(path=path, include=include):
                    full = os.path.join(tree, path)
                    with open(full) as f:
                        original = f.read()
                    lines = original.count("\n")
                    with open(full, "a") as f:
                        f.write(include + "\n")
                    result = run(tree)
                    with open(full, "w") as f:
                        f.write(original)
                    if refusal is None:
                        self.assertEqual((result.returncode, result.stdout), (0, ""))
                        continue
                    self.assertEqual(result.returncode, 1)
                    name = include.split()[1][1:-1]
                    refused = result.stdout.splitlines()
                    self.assertEqual(len(refused), 1, result.stdout)
                    self.assertTrue(refused[0].startswith(f"{path}:{lines + 1}: includes {name}: {refusal}"),
                                    refused[0])

if __name__ == "__main__":
    unittest.main()
