"""The scenarios and folders that the benchmark runs halvory-sim in."""

import os

DAY_S = 86400
# Longer than any run here: the light script then runs only when the light
# changes, so a cycle without a change is an idle one.
QUIET_SETTINGS = "light_ctrl_cycle=1000000\n"


def idle(seconds):
    """A dark, empty room."""
    return "at 0 lux 5\nat %.3f end\n" % seconds


def bursts(count):
    """Someone sits close by in the dark: after the first cycles' measurements
    every cycle sends one burst, and the light stays on."""
    end = 0.5 + 0.3 * (count + 3)
    return ("at 0 lux 5\nat 0 motion on\nat 0 near on\nat 0.5 motion off\n"
            "at %.3f end\n" % end)


def busy_days(days):
    """Someone is in the dark room for the first half of every hour."""
    lines = ["at 0 lux 5"]
    for hour in range(int(round(24 * days))):
        start = hour * 3600
        lines += ["at %d motion on" % start, "at %d near on" % start,
                  "at %d motion off" % (start + 1800), "at %d near off" % (start + 1800)]
    lines.append("at %.3f end" % (days * DAY_S))
    return "\n".join(lines) + "\n"


def make_folder(path, sim, settings=None):
    """A folder with the controller as ./halvory, its light script (which does
    nothing) and, when given, its settings file."""
    os.makedirs(path, exist_ok=True)
    link = os.path.join(path, "halvory")
    if not os.path.lexists(link):
        os.symlink(sim, link)
    script = os.path.join(path, "halvory.sh")
    with open(script, "w") as f:
        f.write("#!/bin/sh\n")
    os.chmod(script, 0o755)
    if settings is not None:
        with open(os.path.join(path, "halvory.conf"), "w") as f:
            f.write(settings)
    return path


def write(path, text):
    with open(path, "w") as f:
        f.write(text)
    return path
