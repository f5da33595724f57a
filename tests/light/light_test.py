"""halvory-light against a controller that runs: the simulated board on the
real clock, in a folder of its own, its command socket beside it. Each
command's exit status and output; a controller that is not running; a user
the socket's mode keeps out, and one its credentials refuse."""

import os
import shutil
import stat
import subprocess
import tempfile
import time
import unittest

SIMULATOR = os.environ["HALVORY_SIM_EXE"]
LIGHT = os.environ["HALVORY_LIGHT_EXE"]
NOBODY = 65534


def light(*args, user=None):
    def drop():
        os.setgroups([])
        os.setgid(NOBODY)
        os.setuid(NOBODY)
    return subprocess.run([LIGHT] + list(args), capture_output=True, text=True, timeout=30,
                          preexec_fn=drop if user == NOBODY else None)


class LightTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="halvory-light-")
        os.chmod(cls.folder, 0o755)
        shutil.copy(SIMULATOR, os.path.join(cls.folder, "halvory"))
        with open(os.path.join(cls.folder, "halvory.sh"), "w") as script:
            script.write("#!/bin/sh\nexit 0\n")
        os.chmod(os.path.join(cls.folder, "halvory.sh"), 0o755)
        with open(os.path.join(cls.folder, "room.scn"), "w") as scenario:
            scenario.write("clock real\nat 0 lux 5\nat 60 end\n")
        env = {"PATH": "/usr/bin:/bin", "HALVORY_SIM_SCENARIO": "room.scn"}
        # A cross build's programs run under qemu-user, which takes its
        # library tree and processor model from these.
        env.update({name: value for name, value in os.environ.items() if name.startswith("QEMU_")})
        cls.out = open(os.path.join(cls.folder, "out"), "w")
        cls.controller = subprocess.Popen(["./halvory"], cwd=cls.folder, env=env, stdout=cls.out,
                                          stderr=subprocess.STDOUT)
        cls.socket = os.path.join(cls.folder, "halvory.sock")
        for _ in range(500):
            if os.path.exists(cls.socket):
                break
            time.sleep(0.01)

    @classmethod
    def tearDownClass(cls):
        cls.controller.kill()
        cls.controller.wait()
        cls.out.close()
        shutil.rmtree(cls.folder)

    def test_each_command_and_its_status(self):
        for words, after in ((["on"], "light on auto on hold off"), (["auto", "off"], "light on auto off hold off"),
                             (["auto on"], "light on auto on hold off"), (["off"], "light off auto on hold on")):
            with self.subTest(words=words):
                done = light("--socket", self.socket, *words)
                self.assertEqual((done.returncode, done.stdout, done.stderr), (0, "", ""))
                # A command that switched the light waits for the relay's
                # second before the next one switches it again.
                time.sleep(1.1)
                shown = light("--socket", self.socket, "status")
                self.assertEqual((shown.returncode, shown.stdout, shown.stderr), (0, after + "\n", ""))

    def test_a_controller_that_is_not_running(self):
        missing = os.path.join(self.folder, "nothing.sock")
        refused = light("--socket", missing, "status")
        self.assertEqual((refused.returncode, refused.stdout), (1, ""))
        self.assertEqual(refused.stderr,
                         "halvory-light: the controller is not running (no socket at %s)\n" % missing)

    @unittest.skipIf(os.geteuid() != 0, "needs root, to run as another user")
    def test_another_user(self):
        # The socket's mode keeps another user out...
        self.assertEqual(stat.S_IMODE(os.stat(self.socket).st_mode) & 0o007, 0)
        kept_out = light("--socket", self.socket, "on", user=NOBODY)
        self.assertEqual(kept_out.returncode, 1)
        self.assertIn("not allowed to use %s: join the group halvory" % self.socket, kept_out.stderr)
        # ...and where it lets one in, the credentials refuse it.
        os.chmod(self.socket, 0o666)
        try:
            refused = light("--socket", self.socket, "on", user=NOBODY)
        finally:
            os.chmod(self.socket, 0o600)
        self.assertEqual((refused.returncode, refused.stdout, refused.stderr),
                         (1, "", "halvory-light: refused: not allowed\n"))


if __name__ == "__main__":
    unittest.main(verbosity=2)
