"""The command line: draw a day, or replay one with other settings."""

import argparse
import datetime
import re
import sys

from . import VERSION
from .controller import BUILT_IN_THRESHOLD, CYCLE_S
from .drawing import draw, settings_heading, settings_text, summary_line, summary_text
from .reading import read_log, read_trace
from .replay import conf_settings, find_simulator, replay_scenario, replay_zero, run_replay

class Parser(argparse.ArgumentParser):
    """A usage error as the other programs of the package give it: the reason
    on one line first, then the usage, and status 2."""

    def error(self, message):
        self.exit(2, "halvory-timeline: %s\n\n%s" % (message, self.format_usage()))


CLOCK = re.compile(r"^(\d\d?):(\d\d)(?::(\d\d(?:\.\d+)?))?$")


def parse_when(text, day):
    """--from/--to: seconds for a simulated run; for a journal a time of day
    (HH:MM[:SS], on the log's first day) or a full ISO date and time. None
    for a text that is none of these."""
    if day.origin is None:
        try:
            return float(text)
        except ValueError:
            return None
    m = CLOCK.match(text)
    if m:
        hours, minutes, seconds = int(m.group(1)), int(m.group(2)), float(m.group(3) or 0)
        if hours > 23 or minutes > 59 or seconds >= 60:
            return None
        midnight = day.origin.replace(hour=0, minute=0, second=0, microsecond=0)
        return (midnight - day.origin).total_seconds() + hours * 3600 + minutes * 60 + seconds
    try:
        when = datetime.datetime.fromisoformat(text)
    except ValueError:
        return None
    if when.tzinfo is None:
        when = when.replace(tzinfo=day.origin.tzinfo)
    return (when - day.origin).total_seconds()


def stretch_of(day, args, parser):
    bounds = []
    for option, text, default in (("--from", args.since, day.start), ("--to", args.until, day.end)):
        when = default if text is None else parse_when(text, day)
        if when is None:
            form = "seconds from the start of the run" if day.origin is None else \
                "HH:MM, HH:MM:SS or an ISO date and time such as 2026-06-01T17:30"
            parser.error("%s %s: not a time (give %s)" % (option, text, form))
        bounds.append(when)
    lo, hi = bounds
    if hi <= lo:
        parser.error("the stretch ends before it begins (--from %s, --to %s)" % (args.since or "the start",
                                                                               args.until or "the end"))
    return lo, hi


def describe(day, lo, hi):
    if day.origin is None:
        return "%s to %s of a simulated run" % (clock_of(lo), clock_of(hi))
    a = day.origin + datetime.timedelta(seconds=lo)
    b = day.origin + datetime.timedelta(seconds=hi)
    return "%s to %s" % (a.strftime("%Y-%m-%d %H:%M"), b.strftime("%H:%M" if a.date() == b.date() else "%Y-%m-%d %H:%M"))


def clock_of(seconds):
    seconds = int(round(seconds))
    return "%d:%02d:%02d" % (seconds // 3600, seconds % 3600 // 60, seconds % 60)


def build_parser():
    parser = Parser(
        prog="halvory-timeline",
        description="Draw the room's day from the controller's log, or replay a real day with other settings.")
    parser.add_argument("log", nargs="?", help="a journal (journalctl -u halvory -o json, or -o short-iso-precise) "
                        "or a simulated board's trace with its console lines")
    parser.add_argument("-o", "--output", default="timeline.png", help="the picture: .png or .svg (timeline.png)")
    parser.add_argument("--from", dest="since", metavar="WHEN", help="start of the stretch: HH:MM, an ISO date "
                        "and time, or seconds for a simulated run")
    parser.add_argument("--to", dest="until", metavar="WHEN", help="end of the stretch, the same way")
    parser.add_argument("--title", help="the picture's heading")
    parser.add_argument("--identifier", default="halvory", help="the journal identifier to keep (halvory)")
    parser.add_argument("--replay", metavar="LOG", help="replay this real day on the simulated board")
    parser.add_argument("--conf", metavar="FILE", help="with --replay: the settings file to try")
    parser.add_argument("--simulator", metavar="PATH", help="with --replay: halvory-sim to run")
    parser.add_argument("--keep", metavar="DIR", help="with --replay: keep the replay's scenario, trace and "
                        "waveforms in DIR")
    parser.add_argument("--version", action="version", version="halvory-timeline " + VERSION)
    return parser


def main(argv=None):
    parser = build_parser()
    args = parser.parse_args(argv)

    if not args.output.endswith((".png", ".svg")):
        parser.error("the picture must be a .png or .svg file")
    if args.replay:
        if args.log:
            parser.error("give the log either with --replay or alone")
        if not args.conf:
            parser.error("--replay needs --conf FILE, the settings to try")
        return replay(args, parser)
    if not args.log:
        parser.error("give a log to draw, or --replay LOG --conf FILE")
    day = read_log(args.log, args.identifier)
    lo, hi = stretch_of(day, args, parser)
    threshold = conf_settings(args.conf)["lux_threshold"] if args.conf else BUILT_IN_THRESHOLD
    heading = describe(day, lo, hi) + settings_heading(day, lo, hi)
    draw([(day, lo, hi, heading, summary_text(day, lo, hi), threshold)], args.output, args.title)
    print(summary_line("timeline", day, lo, hi))
    return 0


def replay(args, parser):
    simulator = find_simulator(args.simulator)
    if simulator is None:
        raise SystemExit("halvory-timeline: halvory-sim not found: give --simulator PATH")
    real = read_log(args.replay, args.identifier)
    real_lo, hi = stretch_of(real, args, parser)
    zero = replay_zero(real, real_lo)
    scenario = replay_scenario(real, zero, real_lo, hi)
    trace = run_replay(scenario, args.conf, simulator, args.keep)
    # The replay on the real day's axis: its seconds from the real day's origin.
    replayed = read_trace(trace, real.origin, offset=zero)
    replayed_lo, replayed_hi = real_lo, hi + CYCLE_S
    threshold = conf_settings(args.conf)["lux_threshold"]
    panels = [
        (real, real_lo, hi, "The real day, %s%s" % (describe(real, real_lo, hi), settings_heading(real, real_lo, hi)),
         summary_text(real, real_lo, hi), BUILT_IN_THRESHOLD),
        (replayed, replayed_lo, replayed_hi,
         "Replayed on the simulated board with %s" % settings_text(conf_settings(args.conf)),
         summary_text(replayed, replayed_lo, replayed_hi), threshold),
    ]
    draw(panels, args.output, args.title)
    print(summary_line("real", real, real_lo, hi))
    print(summary_line("replay", replayed, replayed_lo, replayed_hi))
    return 0


def run():
    """The program: main, with the errors of reading and writing as messages."""
    try:
        return main()
    except BrokenPipeError:
        return 1
    except (OSError, ValueError) as error:
        sys.exit("halvory-timeline: %s" % error)
