"""Reading what the controller wrote: its journal, as journalctl prints it, or
a simulated board's trace with its console lines."""

import datetime
import json
import re
import sys

from .controller import SAME_FLUSH_S, SETTING, UNIT_HINT, is_console_text
from .day import Day

JOURNAL_LINE = re.compile(
    r"^(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(?:[.,]\d+)?)(Z|[+-]\d\d:?\d\d)?\s+(\S+)\s+"
    r"([^\s\[\]:]+)(?:\[(\d+)\])?: ?(.*)$")
TRACE_LINE = re.compile(r"^(\d+\.\d{3}) (\S+) ?(.*)$")


def parse_iso(stamp, zone):
    """A stamp of journalctl's, in this machine's time zone (TZ), as json's
    times are: one day gives one picture whichever output it was written in,
    and on whichever machine."""
    stamp = stamp.replace(",", ".")
    if zone is None or zone == "Z":
        zone = "+00:00"
    elif ":" not in zone:
        zone = zone[:3] + ":" + zone[3:]
    return datetime.datetime.fromisoformat(stamp + zone).astimezone()


def read_lines(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return [line.rstrip("\n") for line in f]


def looks_like_trace(lines):
    for line in lines:
        if line.strip():
            return TRACE_LINE.match(line) is not None
    return False


class Entry:
    """One journal entry, as either of journalctl's outputs gives it."""

    __slots__ = ("when", "identifier", "pid", "text", "invocation", "unit")

    def __init__(self, when, identifier, pid, text, invocation=None, unit=None):
        self.when = when              # aware datetime
        self.identifier = identifier  # SYSLOG_IDENTIFIER
        self.pid = pid                # _PID, as text; None when not given
        self.text = text              # MESSAGE
        self.invocation = invocation  # _SYSTEMD_INVOCATION_ID, or systemd's INVOCATION_ID (json only)
        self.unit = unit              # UNIT: the unit a message of systemd's is about (json only)


def short_entries(lines):
    """journalctl -o short-iso-precise: "-- Boot ... --" lines and lines of
    another shape are left out. The process id in brackets tells the
    controller's lines from the light script's, as _PID does in json."""
    for line in lines:
        m = JOURNAL_LINE.match(line)
        if m:
            yield Entry(parse_iso(m.group(1), m.group(2)), m.group(4), m.group(5), m.group(6))


def json_text(value):
    """MESSAGE as journalctl -o json gives it: a string, an array of byte values
    (text that is not valid UTF-8, or has control characters), or null; a
    field given more than once is an array of those, of which the first
    counts."""
    if isinstance(value, list) and value and isinstance(value[0], (list, str)):
        value = value[0]
    if isinstance(value, list):
        return bytes(value).decode("utf-8", errors="replace")
    return value if isinstance(value, str) else None


def json_field(entry, name):
    value = entry.get(name)
    if isinstance(value, list):
        value = value[0] if value else None
    return value if isinstance(value, str) else None


EPOCH = datetime.datetime(1970, 1, 1, tzinfo=datetime.timezone.utc)


def json_entries(lines):
    """journalctl -o json: one object a line. Times are shown in this machine's
    time zone, as journalctl shows them."""
    for number, line in enumerate(lines, 1):
        if not line.strip():
            continue
        try:
            entry = json.loads(line)
            microseconds = int(entry["__REALTIME_TIMESTAMP"])
        except (ValueError, KeyError, TypeError) as error:
            raise ValueError("line %d is not a journal entry of journalctl -o json (%s)" % (number, error))
        text = json_text(entry.get("MESSAGE"))
        if text is None:
            continue
        when = EPOCH + datetime.timedelta(microseconds=microseconds)
        # systemd's own lines about a unit name the run they are about.
        invocation = json_field(entry, "_SYSTEMD_INVOCATION_ID") or json_field(entry, "INVOCATION_ID")
        yield Entry(when.astimezone(), json_field(entry, "SYSLOG_IDENTIFIER") or json_field(entry, "_COMM"),
                    json_field(entry, "_PID"), text, invocation, json_field(entry, "UNIT"))


def service_event(entry, unit):
    """"start" or "stop" for systemd's own lines about the unit, else None."""
    if entry.identifier != "systemd":
        return None
    if entry.unit is not None and entry.unit != unit:
        return None
    text = entry.text
    named = entry.unit == unit
    for word, event in (("Starting ", "start"), ("Started ", "start"), ("Stopping ", "stop"), ("Stopped ", "stop")):
        if text.startswith(word) and (named or text[len(word):].startswith(unit + " ")
                                      or text[len(word):] in (unit, unit + ".")):
            return event
    if text.startswith(unit + ": ") and any(text.startswith(unit + ": " + ended) for ended in STOPPED):
        return "stop"
    return None


# systemd's lines that a service's process has ended (or is being ended).
STOPPED = ("Main process exited", "Deactivated successfully", "Failed with result", "Killing process",
           "Watchdog timeout")


def down_reason(text):
    """Why the controller ended, as one of systemd's lines of its end says."""
    if "Watchdog timeout" in text or "Failed with result 'watchdog'" in text:
        return "killed by the watchdog"
    if "code=exited, status=255" in text or "Failed with result 'exit-code'" in text:
        return "ended after a start-up failure"
    if "code=killed" in text or "Killing process" in text or "Failed with result 'signal'" in text:
        return "killed"
    return "stopped"


def is_echo_flush(lines):
    """Three lines of a settings echo in one flush: only the controller
    writes them so."""
    settings = [(t, SETTING.match(text).group(1)) for t, text in lines if SETTING.match(text)]
    for i in range(len(settings) - 2):
        (t0, a), (_t1, b), (t2, c) = settings[i:i + 3]
        if (a, b, c) == ("lux_threshold", "delay_light_off", "light_ctrl_cycle") and t2 - t0 <= SAME_FLUSH_S:
            return True
    return False


def controller_lines(kept):
    """Which of the identifier's lines are the controller's: its console
    texts, from the process that wrote most of them between two of systemd's
    lines about the unit (or two runs of it: invocation ids), and from any
    other process that wrote them in more than one flush or wrote a whole
    settings echo. The light script runs as a new process each time and
    writes at once: a script that prints "LIGHT ON" is not the controller."""
    segments, segment, invocation = {}, 0, None
    previous = None  # systemd's last line about the unit: "stop", "Starting" or "Started"
    for index, (entry, event) in enumerate(kept):
        if event is not None:
            # One end and the next start are one gap between two processes;
            # the light script may write between "Starting" and "Started".
            kind = "stop" if event == "stop" else entry.text.split(" ", 1)[0]
            if previous in (None, "Started") or (kind == "stop" and previous == "Starting"):
                segment += 1
            previous = kind
            continue
        if entry.invocation is not None:
            if invocation is not None and entry.invocation != invocation:
                segment += 1
            invocation = entry.invocation
        if is_console_text(entry.text):
            segments.setdefault(segment, {}).setdefault(entry.pid, []).append(index)
    mine = set()
    for by_pid in segments.values():
        most = max(by_pid.values(), key=lambda indices: (len(indices), -indices[0]))
        for indices in by_pid.values():
            first = kept[indices[0]][0].when
            seconds = [((kept[i][0].when - first).total_seconds(), kept[i][0].text) for i in indices]
            flushes = 1 + sum(1 for (a, _), (b, _) in zip(seconds, seconds[1:]) if b - a > SAME_FLUSH_S)
            if indices is most or flushes > 1 or is_echo_flush(seconds):
                mine.update(indices)
    return mine

def read_entries(entries, identifier="halvory"):
    """The day of the controller's journal: the lines of the identifier and
    systemd's own lines about its unit. Of the identifier's lines the
    controller's are its console texts from its own process (controller_lines);
    anything else is the light script's output, whatever it says.

    The controller is down from systemd's first line of a stop or a kill to
    the next start (systemd's "Starting" or "Started", or the first line of a
    new process where the log has none); a new process without a stop in the
    log is a restart too. A new process is a new invocation id (json), or a
    new process id of the controller's lines."""
    unit = identifier + ".service"
    kept = []
    for entry in entries:
        event = service_event(entry, unit)
        if event is not None or (entry.identifier == identifier and not UNIT_HINT.match(entry.text)):
            kept.append((entry, event))
    mine = controller_lines(kept)
    day = None
    started = False      # systemd's start before the log's first line
    lines_since = False  # the controller wrote since its last start
    adopt = False        # a start was drawn from systemd's line: the next process is its
    absorb = False       # a start was drawn: systemd's "Started" of it is no other start
    invocation = pid = None
    for index, (entry, event) in enumerate(kept):
        if day is None:
            if event is not None:
                started = started or event == "start"
                continue  # the day begins with the controller's first line
            day = Day(origin=entry.when, begins_with_start=started)
        t = (entry.when - day.origin).total_seconds()
        if event == "stop":
            day.go_down(t, down_reason(entry.text))
            absorb = False
            continue
        if event == "start":
            same_run = entry.invocation is not None and entry.invocation == invocation
            if absorb and entry.text.startswith("Started "):
                absorb = False
            elif day.is_down or (lines_since and not same_run):
                day.restart(t)
                adopt, absorb, lines_since = True, entry.text.startswith("Starting "), False
            invocation = entry.invocation or invocation
            continue
        if index not in mine:
            day.script_said(t, entry.text)
            continue
        if entry.invocation is not None and invocation is not None:
            new = entry.invocation != invocation
        else:
            new = None not in (entry.pid, pid) and entry.pid != pid
        if not adopt and (day.is_down or (new and lines_since)):
            day.restart(t)
            absorb = True
        day.console(t, entry.text)
        adopt, lines_since = False, True
        invocation = entry.invocation or invocation
        pid = entry.pid
    if day is None:
        day = Day()
    day.finish()
    return day


def read_journal(lines, identifier="halvory"):
    """journalctl -o short-iso-precise or -o json, told by the first line."""
    first = next((line for line in lines if line.strip()), "")
    return read_entries(json_entries(lines) if first.lstrip().startswith("{") else short_entries(lines), identifier)


def read_trace(lines, origin=None, offset=0.0):
    """A simulated board's trace: the light and script runs from the board's
    own lines, the rest from the console lines (`out`). Its times are moved
    by offset seconds: a replay's second 0 is that second of the real day."""
    day = Day(origin=origin, begins_with_start=True)  # a trace begins with its process
    for line in lines:
        m = TRACE_LINE.match(line)
        if not m:
            continue
        t = float(m.group(1)) / 1000 + offset
        kind, rest = m.group(2), m.group(3)
        day.see(t)
        if kind == "out":
            day.console(t, rest, from_trace=True)
        elif kind == "light":
            (day.light_on if rest == "on" else day.light_off)(t)
        elif kind == "script":
            argument, _, status = rest.rpartition(" ")
            status = int(status)
            day.script_runs.append((t, argument, status))
            if status != 0:
                day.script_failures.append((t, argument, status))
        elif kind == "end":
            day.end = t
    day.finish()
    return day


def read_log(path, identifier="halvory"):
    lines = read_lines(path)
    if looks_like_trace(lines):
        if not any(TRACE_LINE.match(line) and line.split(" ", 2)[1] == "out" for line in lines):
            sys.stderr.write("halvory-timeline: %s has no console lines (run the simulated board with "
                             "HALVORY_SIM_TRACE_EXTRA=out): only the light and the script are drawn\n" % path)
        return read_trace(lines)
    day = read_journal(lines, identifier)
    if day.origin is None:
        raise SystemExit("halvory-timeline: %s %s; it reads the journal as journalctl -o short-iso-precise or "
                         "-o json writes it:\n  journalctl -u %s -o short-iso-precise > day.log"
                         % (path, what_it_is(lines, identifier), identifier))
    return day


# journalctl's plain output ("short"): no year, whole seconds.
PLAIN_LINE = re.compile(r"^[A-Z][a-z]{2} [ \d]\d \d\d:\d\d:\d\d \S+ [^\s\[\]:]+(\[\d+\])?: ")


def what_it_is(lines, identifier):
    """Why a log gave no day, for the message."""
    texts = [line for line in lines if line.strip() and not line.startswith("-- ")]
    if any(PLAIN_LINE.match(line) for line in texts):
        return "is journalctl's plain output, whose times have no year and whole seconds only"
    if texts and not any(JOURNAL_LINE.match(line) or line.lstrip().startswith("{") for line in texts):
        if any(is_console_text(line) for line in texts):
            return "holds the messages without their times (journalctl -o cat)"
        return "is no journal that halvory-timeline reads"
    return "has no lines of the %s identifier" % identifier


