"""Reading what the controller wrote: its journal, as journalctl prints it, or
a simulated board's trace with its console lines."""

import datetime
import re
import sys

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


def read_journal(lines, identifier="halvory"):
    """journalctl -o short-iso-precise: only the lines of the identifier; the
    light script's output shares the stream and is kept apart."""
    day = None
    pid = None
    for line in lines:
        m = JOURNAL_LINE.match(line)
        if not m or m.group(4) != identifier:
            continue  # "-- Boot ... --", other units' lines
        when = parse_iso(m.group(1), m.group(2))
        if day is None:
            day = Day(origin=when)
        t = (when - day.origin).total_seconds()
        if m.group(5) is not None:
            if pid is not None and m.group(5) != pid:
                day.restart(t)
            pid = m.group(5)
        day.console(t, m.group(6))
    if day is None:
        day = Day()
    day.finish()
    return day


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


