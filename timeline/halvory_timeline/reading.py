"""Reading what the controller wrote: its journal, as journalctl prints it, or
a simulated board's trace with its console lines."""

import datetime
import json
import re
import sys

from .controller import is_console_text
from .day import Day

JOURNAL_LINE = re.compile(
    r"^(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(?:[.,]\d+)?)(Z|[+-]\d\d:?\d\d)?\s+(\S+)\s+"
    r"([^\s\[\]:]+)(?:\[(\d+)\])?: ?(.*)$")
TRACE_LINE = re.compile(r"^(\d+\.\d{3}) (\S+) ?(.*)$")


def parse_iso(stamp, zone):
    stamp = stamp.replace(",", ".")
    if zone is None or zone == "Z":
        zone = "+00:00"
    elif ":" not in zone:
        zone = zone[:3] + ":" + zone[3:]
    return datetime.datetime.fromisoformat(stamp + zone)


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
    another shape are left out. The process id in brackets is not kept: the
    light script's lines bear their own, and systemd's lines tell the
    restarts."""
    for line in lines:
        m = JOURNAL_LINE.match(line)
        if m:
            yield Entry(parse_iso(m.group(1), m.group(2)), m.group(4), None, m.group(6))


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


# systemd's lines that a service's process has ended.
STOPPED = ("Main process exited", "Deactivated successfully", "Failed with result", "Killing process")


def read_entries(entries, identifier="halvory"):
    """The day of the controller's journal. Its lines are the entries of the
    identifier; of those, the controller's console texts are its own and
    anything else is the light script's output, whatever the process id.

    A restart is told by systemd's lines that the service started again, or,
    in json, by a new invocation id of the service (by a new process id of the
    controller's lines where there is none): the light script's own process
    ids tell nothing."""
    unit = identifier + ".service"
    day = None
    seen = False         # a line of the controller's since the log began
    restarted = False    # the current process's start is already counted
    invocation = pid = None
    for entry in entries:
        event = service_event(entry, unit)
        if event is None and entry.identifier != identifier:
            continue  # other units' lines
        if event is not None and day is None:
            continue  # the day begins with the controller's first line
        if day is None:
            day = Day(origin=entry.when)
        t = (entry.when - day.origin).total_seconds()
        if event is not None:
            day.see(t)
            if event == "start":
                # Not the run whose lines came first (its start logged late).
                if seen and not restarted and (entry.invocation is None or entry.invocation != invocation):
                    day.restart(t)
                    restarted = True
                invocation = entry.invocation or invocation
            elif event == "stop":
                # Nobody is measured once the process has ended; the light
                # output keeps its level until the next start drives it off.
                day.presence_off(t)
            continue
        if entry.invocation is not None or invocation is not None:
            new = None not in (entry.invocation, invocation) and entry.invocation != invocation
        else:
            new = is_console_text(entry.text) and None not in (entry.pid, pid) and entry.pid != pid
        if new and seen and not restarted:
            day.restart(t)
        day.console(t, entry.text)
        if entry.invocation is not None:
            invocation = entry.invocation
        if is_console_text(entry.text):
            pid = entry.pid
        seen, restarted = True, False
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
    day = Day(origin=origin)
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
        raise SystemExit("halvory-timeline: %s has no lines of the %s identifier" % (path, identifier))
    return day


