"""What the controller writes to its console, and when in its cycle. Its
texts are those of app/console_lines.h, without their line ends;
tests/timeline/console_texts_test.py holds these against that file."""

import re

MOTION_UNMEASURED = "PIR (?)"
PROXIMITY_ON = "PS ON"
PROXIMITY_OFF = "PS OFF"
LIGHT_ON = "LIGHT ON"
LIGHT_OFF = "LIGHT OFF"
# A measured level, and "-" when it was below the threshold.
PIR_LEVEL = re.compile(r"^PIR \((-?\d+)(-?)\)$")
SETTING = re.compile(r"^(lux_threshold|delay_light_off|light_ctrl_cycle) +=\s*(-?\d+) (lux|sec)$")
SCRIPT_FAILURE = re.compile(r'^system\("(.*)"\) = (-?\d+)$')
START_UP_ERROR = re.compile(r"^Error: ((TWI::begin\(.*\)|RPIO::begin\(\)|capset\(\)) = .*"
                            r"|program path too long for the light script command line)$")
# Lines that a stalled reader of standard output cost; the loop went on.
DROPPED_LINES = re.compile(r"^console: (\d+) lines? dropped while standard output was blocked$")
# Commands through the command socket: one that changed something, the end
# of the hold that "off" starts, and a client refused (by cause).
COMMAND = re.compile(r"^COMMAND (on|off|auto off|auto on)$")
HOLD_OVER = "HOLD OFF"
COMMAND_REFUSED = re.compile(r"^COMMAND refused: (.+)$")
EVENTS = (MOTION_UNMEASURED, PROXIMITY_ON, PROXIMITY_OFF, LIGHT_ON, LIGHT_OFF)
# The unit's own line after a start-up failure (its ExecStopPost= helper),
# under the controller's identifier but neither its line nor the script's.
UNIT_HINT = re.compile(r'^halvory could not start \(exit status 255\): "sudo halvory-check" tells why$')

# The settings the controller starts with, before its settings file is read.
BUILT_IN_THRESHOLD = 15
BUILT_IN_DELAY_S = 30
BUILT_IN_CYCLE_S = 10

# The loop's period, and where in its cycle the console lines are written:
# all of a cycle's lines reach the log together, at the flush that follows the
# light measurement (180 ms) and the proximity burst (12 ms).
CYCLE_S = 0.3
MEASUREMENT_S = 0.18
BURST_S = 0.012
SAME_FLUSH_S = 0.05


def is_motion(text):
    """A motion line, measured or not."""
    return text == MOTION_UNMEASURED or PIR_LEVEL.match(text) is not None


def is_dark_motion(text):
    """A motion line that restarted the light timer: below the threshold, or
    unmeasured."""
    m = PIR_LEVEL.match(text)
    return text == MOTION_UNMEASURED or (m is not None and m.group(2) == "-")


def is_console_text(text):
    """A line the controller writes; anything else in its stream is the light
    script's output."""
    return (text in EVENTS or PIR_LEVEL.match(text) is not None or SETTING.match(text) is not None
            or SCRIPT_FAILURE.match(text) is not None or START_UP_ERROR.match(text) is not None
            or DROPPED_LINES.match(text) is not None or COMMAND.match(text) is not None or text == HOLD_OVER
            or COMMAND_REFUSED.match(text) is not None)
