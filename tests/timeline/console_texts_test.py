"""halvory-timeline's patterns and texts (halvory_timeline/controller.py)
against the controller's own, in app/console_lines.h: every text declared
there is written here with sample arguments, as printf would, and read the
way the timeline reads it. A text changed there, or a new one, fails here
until the timeline reads it; a declaration that is not a plain list of
string literals fails too."""

import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import runs  # noqa: E402  (also puts halvory_timeline on the path)
from halvory_timeline import controller  # noqa: E402

HOME = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "app", "console_lines.h")

TOKEN = re.compile(r'\s+|//[^\n]*|#[^\n]*|"(?:[^"\\\n]|\\.)*"|\w+|\[\]|[=;]|.', re.S)
ESCAPES = {"n": "\n", "t": "\t", '"': '"', "\\": "\\"}
# The <cinttypes> macros, as Python's % reads them (it takes "l" and ignores it).
MACROS = {"PRIu64": "lu"}


def c_string(literal):
    body, text, i = literal[1:-1], "", 0
    while i < len(body):
        if body[i] == "\\":
            if body[i + 1] not in ESCAPES:
                raise ValueError("an escape this test does not read: %s" % literal)
            text += ESCAPES[body[i + 1]]
            i += 2
        else:
            text += body[i]
            i += 1
    return text


def read_home(path=HOME):
    """{name: text} of every declaration; ValueError for anything else."""
    with open(path, encoding="utf-8") as source:
        tokens = [t for t in TOKEN.findall(source.read()) if not (t.isspace() or t.startswith(("//", "#")))]
    texts, i = {}, 0
    while i < len(tokens):
        if tokens[i:i + 2] != ["constexpr", "char"] or tokens[i + 3:i + 5] != ["[]", "="]:
            raise ValueError("not a constexpr char text: %s" % " ".join(tokens[i:i + 6]))
        name, text, i = tokens[i + 2], "", i + 5
        while tokens[i] != ";":
            if tokens[i].startswith('"'):
                text += c_string(tokens[i])
            elif tokens[i] in MACROS:
                text += MACROS[tokens[i]]
            else:
                raise ValueError("%s: %s is neither a string literal nor a known macro" % (name, tokens[i]))
            i += 1
        texts[name] = text
        i += 1
    return texts


TEXTS = read_home()
ON, OFF = TEXTS["console_on"], TEXTS["console_off"]


def groups(pattern, *expected):
    return lambda line: pattern.match(line) is not None and pattern.match(line).groups() == expected


def equals(text):
    return lambda line: line == text


# For each text of the controller's: the arguments it is written with here,
# and what the timeline must make of the line.
CONSOLE_LINES = {
    "console_pir_format": [((250,), groups(controller.PIR_LEVEL, "250", "")),
                           ((-1,), groups(controller.PIR_LEVEL, "-1", ""))],
    "console_pir_dark_format": [((5,), lambda line: groups(controller.PIR_LEVEL, "5", "-")(line)
                                 and controller.is_dark_motion(line))],
    "console_pir_unmeasured": [((), lambda line: line == controller.MOTION_UNMEASURED
                                and controller.is_dark_motion(line))],
    "console_proximity_format": [((ON,), equals(controller.PROXIMITY_ON)),
                                 ((OFF,), equals(controller.PROXIMITY_OFF))],
    "console_light_format": [((ON,), equals(controller.LIGHT_ON)), ((OFF,), equals(controller.LIGHT_OFF))],
    "console_lux_threshold_format": [((-20,), groups(controller.SETTING, "lux_threshold", "-20", "lux"))],
    "console_delay_light_off_format": [((45,), groups(controller.SETTING, "delay_light_off", "45", "sec"))],
    "console_light_ctrl_cycle_format": [((60,), groups(controller.SETTING, "light_ctrl_cycle", "60", "sec"))],
    "console_script_failure_format": [(("./halvory.sh off", 256),
                                       groups(controller.SCRIPT_FAILURE, "./halvory.sh off", "256")),
                                      (("'/opt/a) = b/halvory.sh' on", -1),
                                       groups(controller.SCRIPT_FAILURE, "'/opt/a) = b/halvory.sh' on", "-1"))],
    "console_lines_dropped_format": [((1, ""), groups(controller.DROPPED_LINES, "1")),
                                     ((120, "s"), groups(controller.DROPPED_LINES, "120"))],
    "console_program_path_too_long": [((), lambda line: controller.START_UP_ERROR.match(line) is not None)],
    "console_twi_begin_failure_format": [(("/dev/i2c-1", "No such file or directory"),
                                          lambda line: controller.START_UP_ERROR.match(line) is not None)],
    "console_rpio_begin_failure_format": [(("Operation not permitted",),
                                           lambda line: controller.START_UP_ERROR.match(line) is not None)],
    "console_capset_failure_format": [(("Operation not permitted",),
                                       lambda line: controller.START_UP_ERROR.match(line) is not None)],
    "console_command_format": [((words,), groups(controller.COMMAND, words))
                               for words in ("on", "off", "auto off", "auto on")],
    "console_hold_over": [((), equals(controller.HOLD_OVER))],
    "console_command_refused_format": [((TEXTS[cause],), groups(controller.COMMAND_REFUSED, TEXTS[cause]))
                                       for cause in TEXTS if cause.startswith("console_command_cause_")],
}

# Texts that are no line of the controller's console, with the reason.
NOT_CONSOLE_LINES = {
    "console_on": "a part of the PS and LIGHT lines",
    "console_off": "a part of the PS and LIGHT lines",
    "console_usage_format": "standard error, at a refused start only",
    "console_invalid_option_format": "standard error, at a refused start only",
    "console_invalid_word_format": "standard error, at a refused start only",
    "console_command_socket_missing_format": "standard error, at the start, when there is no command socket",
    "console_command_socket_path_too_long": "a part of the missing socket's line",
    "console_command_socket_in_use": "a part of the missing socket's line",
    "console_status_line_format": "the answer to status, on the command socket",
    "console_status_on": "a part of the status answer",
    "console_status_off": "a part of the status answer",
}
NOT_CONSOLE_LINES.update({name: "a part of the COMMAND refused line" for name in TEXTS
                          if name.startswith("console_command_cause_")})


def written(name, arguments):
    """The line as the controller writes it, without its line end."""
    text = TEXTS[name] % arguments if arguments else TEXTS[name]
    assert text.endswith("\n") and text.count("\n") == 1, name
    return text[:-1]


class ConsoleTextsTest(unittest.TestCase):
    def test_every_text_of_the_controller_is_known_here(self):
        known = set(CONSOLE_LINES) | set(NOT_CONSOLE_LINES)
        self.assertEqual(sorted(set(TEXTS) - known), [], "texts in app/console_lines.h that this test does not know: "
                         "add how the timeline reads each, or why it does not")
        self.assertEqual(sorted(known - set(TEXTS)), [], "texts that app/console_lines.h no longer has")

    def test_the_timeline_reads_each_line_as_the_controller_writes_it(self):
        for name, samples in CONSOLE_LINES.items():
            for arguments, read_right in samples:
                line = written(name, arguments)
                with self.subTest(line=line):
                    self.assertTrue(controller.is_console_text(line))
                    self.assertTrue(read_right(line))

    def test_the_timelines_fixed_texts_are_the_controllers(self):
        lines = {written(name, arguments) for name, samples in CONSOLE_LINES.items() for arguments, _ in samples}
        for text in controller.EVENTS:
            self.assertIn(text, lines)

    def test_a_declaration_that_is_no_plain_text_is_refused(self):
        box = runs.Sandbox(self)
        for declaration in ['constexpr char console_x[] = "a" SOME_MACRO;\n',
                            'constexpr const char* console_x = "a";\n',
                            'constexpr char console_x[] = "\\x41";\n']:
            path = box.write("lines.h", "// a text\n#pragma once\n" + declaration)
            with self.subTest(declaration=declaration), self.assertRaises(ValueError):
                read_home(path)
        path = box.write("lines.h", '// x\nconstexpr char console_x[] =\n    "a %" PRIu64 "\\n"  // y\n    "\\"b\\"";\n')
        self.assertEqual(read_home(path), {"console_x": 'a %lu\n"b"'})


if __name__ == "__main__":
    unittest.main(verbosity=2)
