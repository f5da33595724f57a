"""The picture: each day's light levels against the threshold above its
lanes, one day above the other, with one legend."""

from .controller import CYCLE_S

COLOURS = {
    "light": "#f2b705",
    "light_band": "#fff1c1",
    "presence": "#3a7dc4",
    "dark_motion": "#1d2a3a",
    "bright_motion": "#9aa5b1",
    "failed": "#d1342f",
    "threshold": "#d1342f",
    "script": "#3f9b5a",
    "output": "#8e6bbf",
    "restart": "#7f7f7f",
    "down": "#c9ccd1",
    "settings": "#b0600f",
    "command": "#c2185b",
    "paused": "#f3d3e1",
}

# How each command is marked on its lane: a marker and its face (None: filled).
COMMAND_MARKS = {"on": ("^", None), "off": ("v", None), "auto off": ("s", "white"), "auto on": ("s", None)}


SETTING_UNITS = {"lux_threshold": "", "delay_light_off": " s", "light_ctrl_cycle": " s"}


def settings_text(values, joiner=", "):
    """The settings given, in the echo's order: "lux_threshold 15, ..."."""
    return joiner.join("%s %s" % (key, "%d%s" % (values[key], unit) if isinstance(values[key], int) else values[key])
                       for key, unit in SETTING_UNITS.items() if key in values)


def settings_heading(day, lo, hi):
    """The settings that the log echoed, for a heading: those in force, and
    for each that changed in the stretch its values from first to last
    ("delay_light_off 30 s → 1 s"); "" without an echo."""
    start, changes = day.settings_changes(lo, hi)
    if not start:
        return ""
    values = {key: ["%d%s" % (value, SETTING_UNITS[key])] for key, value in start.items()}
    for _t, changed in changes:
        for key, value in changed.items():
            values.setdefault(key, []).append("%d%s" % (value, SETTING_UNITS[key]))
    return ", with " + settings_text({key: " → ".join(v) for key, v in values.items()})


def plural(count, word):
    return "%d %s%s" % (count, word, "" if count == 1 else "s")


def light_time(minutes):
    """Under a minute in seconds: 2.6 s of light is not "0.0 minutes"."""
    return "%.1f s" % (minutes * 60) if minutes < 1 else "%.1f minutes" % minutes


def down_minutes(day, lo, hi):
    return sum(max(0.0, min(b, hi) - max(a, lo)) for a, b, _reason in day.down) / 60


def summary_text(day, lo, hi):
    text = "%s of light  ·  %s  ·  light went off %s while someone was there" % (
        light_time(day.minutes_of_light(lo, hi)), plural(len(day.changes_within(lo, hi)), "light change"),
        plural(day.off_while_there(lo, hi), "time"))
    down = down_minutes(day, lo, hi)
    if down > 0:
        text += "  ·  controller down %s, the light unknown" % light_time(down)
    commands = day.commands_within(lo, hi)
    if commands:
        text += "  ·  %s, %d of them switched the light" % (plural(len(commands), "command"),
                                                         len(day.switched_by_command(lo, hi)))
    return text


def summary_line(label, day, lo, hi):
    return "%s: %.2f minutes of light, %s, light went off %s while someone was there" % (
        label, day.minutes_of_light(lo, hi), plural(len(day.changes_within(lo, hi)), "light change"),
        plural(day.off_while_there(lo, hi), "time"))


class Axis:
    """Seconds from the day's origin to the picture's x axis: matplotlib dates
    for a journal, seconds for a simulated run."""

    def __init__(self, day, mdates):
        self.day = day
        self.mdates = mdates
        self.base = mdates.date2num(day.origin) if day.origin is not None else None

    def x(self, t):
        return t if self.base is None else self.base + t / 86400

    def width(self, seconds):
        return seconds if self.base is None else seconds / 86400

    def format(self, ax, lo, hi):
        import matplotlib.ticker as ticker
        if self.base is not None:
            tz = self.day.origin.tzinfo
            locator = self.mdates.AutoDateLocator(tz=tz, minticks=5, maxticks=12)
            ax.xaxis.set_major_locator(locator)
            ax.xaxis.set_major_formatter(self.mdates.DateFormatter(
                "%H:%M:%S" if hi - lo < 600 else "%H:%M", tz=tz))
            return
        span = hi - lo

        def elapsed(value, _pos):
            value = int(round(value))
            if span >= 3600:
                return "%d:%02d" % (value // 3600, value % 3600 // 60)
            return "%d:%02d" % (value // 60, value % 60)

        ax.xaxis.set_major_locator(ticker.MaxNLocator(nbins=10, steps=[1, 2, 3, 5, 6, 10]))
        ax.xaxis.set_major_formatter(ticker.FuncFormatter(elapsed))


def spans(axis, intervals, lo, hi):
    """Intervals clipped to the stretch, as broken_barh wants them."""
    return [(axis.x(max(a, lo)), axis.width(min(b, hi) - max(a, lo))) for a, b in intervals if b >= lo and a <= hi]


def runs_drawn(day, lo, hi):
    """(t, argument) of the script runs that a change of the light started,
    in the cycle of the change: a journal shows no others, so a trace's
    periodic runs are left out too, and a real day and its replay show the
    same kind of run."""
    changes = [t for t, _on in day.changes_within(lo - CYCLE_S, hi)]
    return [(t, arg) for t, arg, _s in day.script_runs if lo <= t <= hi and any(0 <= t - c < CYCLE_S for c in changes)]


def draw_day(panel, day, lo, hi, heading, summary, default_threshold):
    """One day: its light levels against the threshold above its lanes.
    Returns the kinds of mark it drew, for the legend."""
    import matplotlib.dates as mdates
    import matplotlib.ticker as ticker
    axis = Axis(day, mdates)
    levels, lanes = panel.subplots(2, 1, sharex=True, gridspec_kw={"height_ratios": [2.2, 1.5], "hspace": 0.05})
    panel.suptitle(heading, x=0.01, ha="left", fontsize=10.5, fontweight="bold")
    within = [(t, v, d) for t, v, d in day.motion if lo <= t <= hi]
    drawn = set()

    # Light levels against the threshold, over the light's bands.
    levels.broken_barh(spans(axis, day.light, lo, hi), (-1e9, 2e9), color=COLOURS["light_band"], lw=0, zorder=0)
    bright = [(axis.x(t), v) for t, v, d in within if v is not None and not d]
    dark = [(axis.x(t), v) for t, v, d in within if v is not None and d]
    failed = [axis.x(t) for t, v, _d in within if v is None]
    if bright:
        levels.scatter(*zip(*bright), s=24, facecolors="white", edgecolors=COLOURS["bright_motion"],
                       linewidths=1.2, zorder=3)
        drawn.update(("bright_level", "bright_motion"))
    if dark:
        levels.scatter(*zip(*dark), s=24, color=COLOURS["dark_motion"], zorder=4)
        drawn.update(("dark_level", "dark_motion"))
    if failed:
        levels.scatter(failed, [0] * len(failed), marker="x", s=40, color=COLOURS["failed"], zorder=5)
        drawn.update(("failed", "dark_motion"))
    drawn.add("threshold")
    steps_t = [lo] + [t for t, _v in day.threshold_changes(lo, hi)] + [hi]
    steps_v = [day.threshold_at(t, default_threshold) for t in steps_t]
    levels.step([axis.x(t) for t in steps_t], steps_v, where="post", color=COLOURS["threshold"], ls="--",
                lw=1.2, zorder=2)
    levels.annotate("lux_threshold %d" % steps_v[-1], (1, steps_v[-1]), xycoords=("axes fraction", "data"),
                    xytext=(-4, 4), textcoords="offset points", ha="right", va="bottom", fontsize=8,
                    color=COLOURS["threshold"])
    top = max([v for _x, v in dark + bright] + steps_v + [1])
    levels.set_yscale("symlog", linthresh=10, linscale=0.5)
    levels.set_ylim(-1.2, top * 2.5 + 5)
    levels.yaxis.set_major_formatter(ticker.FuncFormatter(lambda v, _p: "%g" % v))
    levels.yaxis.set_minor_locator(ticker.NullLocator())
    levels.set_ylabel("lux measured")
    levels.set_title(summary, loc="left", fontsize=9.5, color="#333333")
    levels.grid(axis="y", color="#e3e6ea", lw=0.6)

    # Lanes: the light, someone close, motion, the light script; and the
    # commands, when there are any.
    rows = {"light": 3, "someone close": 2, "motion": 1, "light script": 0}
    commands = day.commands_within(lo, hi)
    if commands:
        rows = {"light": 4, "commands": 3, "someone close": 2, "motion": 1, "light script": 0}
    height = 0.56
    light_spans = spans(axis, day.light, lo, hi)
    lanes.broken_barh(light_spans, (rows["light"] - height / 2, height), color=COLOURS["light"])
    presence_spans = spans(axis, day.presence, lo, hi)
    lanes.broken_barh(presence_spans, (rows["someone close"] - height / 2, height), color=COLOURS["presence"])
    if light_spans:
        drawn.add("light")
    if presence_spans:
        drawn.add("presence")
    # The controller down: no lane is known, the light least of all.
    for a, b, reason in day.down:
        if b < lo or a > hi:
            continue
        for ax in (levels, lanes):
            ax.axvspan(axis.x(max(a, lo)), axis.x(min(b, hi)), color=COLOURS["down"], alpha=0.55, lw=0,
                       hatch="//", zorder=1)
        lanes.broken_barh([(axis.x(max(a, lo)), axis.width(min(b, hi) - max(a, lo)))],
                          (rows["light"] - height / 2, height), facecolor="white", edgecolor=COLOURS["restart"],
                          hatch="xx", lw=0.6, zorder=2)
        levels.annotate(" controller " + reason, (axis.x(max(a, lo)), 0.97), xycoords=("data", "axes fraction"),
                        ha="left", va="top", fontsize=7.5, color=COLOURS["restart"])
        drawn.add("down")
    start_offs = [axis.x(t) for t in day.start_offs if lo <= t <= hi]
    if start_offs:
        lanes.scatter(start_offs, [rows["light"]] * len(start_offs), marker="v", s=30, color=COLOURS["restart"],
                      zorder=4, clip_on=False)
        drawn.add("start_off")
    for dark_motion in (False, True):
        ticks = [axis.x(t) for t, _v, d in within if d == dark_motion]
        lanes.vlines(ticks, rows["motion"] - height / 2, rows["motion"] + height / 2, lw=1.2,
                     color=COLOURS["dark_motion" if dark_motion else "bright_motion"])
    runs = [(axis.x(t), arg) for t, arg in runs_drawn(day, lo, hi)]
    for arg, marker in (("on", "^"), ("off", "v")):
        xs = [x for x, a in runs if a == arg]
        lanes.scatter(xs, [rows["light script"] + 0.12] * len(xs), marker=marker, s=16, color=COLOURS["script"],
                      zorder=3, clip_on=False)
    if runs:
        drawn.add("script")
    failures = [axis.x(t) for t, _a, _s in day.script_failures if lo <= t <= hi]
    lanes.scatter(failures, [rows["light script"] - 0.2] * len(failures), marker="x", s=36,
                  color=COLOURS["failed"], zorder=4, clip_on=False)
    if failures:
        drawn.add("failed")
    said = [axis.x(t) for t, _text in day.script_output if lo <= t <= hi]
    lanes.scatter(said, [rows["light script"] - 0.42] * len(said), marker="o", s=9, color=COLOURS["output"],
                  zorder=2, clip_on=False)
    if said:
        drawn.add("output")
    after_down = {b for _a, b, _reason in day.down}
    for t in day.restarts:
        if lo <= t <= hi:
            for ax in (levels, lanes):
                ax.axvline(axis.x(t), color=COLOURS["restart"], lw=1, ls=":")
            levels.annotate(" start" if t in after_down else " restart", (axis.x(t), 1),
                            xycoords=("data", "axes fraction"), ha="left", va="top", fontsize=7.5,
                            color=COLOURS["restart"])
            drawn.add("restart")
    for t, changed in day.settings_changes(lo, hi)[1]:
        drawn.add("settings")
        for ax in (levels, lanes):
            ax.axvline(axis.x(t), color=COLOURS["settings"], lw=1, ls="-.")
        levels.annotate(" " + settings_text(changed, "\n "), (axis.x(t), 0.8), xycoords=("data", "axes fraction"),
                        ha="left", va="top", fontsize=7.5, color=COLOURS["settings"])
    for t, text in day.errors:
        if lo <= t <= hi:
            drawn.add("failed")
            for ax in (levels, lanes):
                ax.axvline(axis.x(t), color=COLOURS["failed"], lw=1, ls=":")
            levels.annotate(" " + text, (axis.x(t), 0.9), xycoords=("data", "axes fraction"), ha="left",
                            va="top", fontsize=7.5, color=COLOURS["failed"])
    if commands:
        drawn |= draw_commands(lanes, axis, day, lo, hi, rows, height)
    lanes.set_yticks(list(rows.values()))
    lanes.set_yticklabels(list(rows.keys()))
    lanes.set_ylim(-0.6, rows["light"] + 0.55)
    lanes.grid(axis="x", color="#e3e6ea", lw=0.6)
    levels.grid(axis="x", color="#eef0f2", lw=0.6)
    # A little room at both ends, so that the marks at the stretch's edges show whole.
    margin = (hi - lo) * 0.008
    lanes.set_xlim(axis.x(lo - margin), axis.x(hi + margin))
    axis.format(lanes, lo, hi)
    lanes.set_xlabel("time of day" if day.origin is not None else
                     ("hours:minutes" if hi - lo >= 3600 else "minutes:seconds") + " from the start of the run")
    for ax in (levels, lanes):
        for side in ("top", "right"):
            ax.spines[side].set_visible(False)
    return drawn


def draw_commands(lanes, axis, day, lo, hi, rows, height):
    """The commands through the socket, each at its time on a lane of its
    own, over the stretches they set (the automation paused, the light held
    off); on the light's lane, the changes that a command made, not the
    automation. Returns the kinds of mark it drew."""
    drawn = {"command"}
    row = rows["commands"]
    paused = spans(axis, day.paused, lo, hi)
    if paused:
        lanes.broken_barh(paused, (row - height / 2, height), color=COLOURS["paused"], lw=0, zorder=1)
        drawn.add("paused")
    held = spans(axis, day.held, lo, hi)
    if held:
        lanes.broken_barh(held, (row - height / 4, height / 2), facecolor="none", edgecolor=COLOURS["command"],
                          hatch="///", lw=0.6, zorder=2)
        drawn.add("held")
    for words, (marker, face) in COMMAND_MARKS.items():
        xs = [axis.x(t) for t, w in day.commands_within(lo, hi) if w == words]
        if xs:
            lanes.scatter(xs, [row] * len(xs), marker=marker, s=30, color=COLOURS["command"],
                          facecolors=face or COLOURS["command"], zorder=4, clip_on=False)
            drawn.add("command " + words)
    switched = [axis.x(t) for t, _on, _words in day.switched_by_command(lo, hi)]
    if switched:
        lanes.scatter(switched, [rows["light"] + height / 2 + 0.12] * len(switched), marker="D", s=16,
                      color=COLOURS["command"], zorder=4, clip_on=False)
        drawn.add("switched")
    return drawn


def legend_handles(drawn):
    """The legend of the marks that the picture has, and only those."""
    from matplotlib.lines import Line2D
    from matplotlib.patches import Patch

    def mark(marker, colour, label, face=None, size=6):
        return Line2D([], [], ls="", marker=marker, markersize=size, color=colour,
                      markerfacecolor=face or colour, label=label)

    handles = [("light", Patch(color=COLOURS["light"], label="light on")),
               ("presence", Patch(color=COLOURS["presence"], label="someone close (PS ON to PS OFF)")),
               ("dark_motion", mark("|", COLOURS["dark_motion"], "motion, dark: timer started", size=9)),
               ("bright_motion", mark("|", COLOURS["bright_motion"], "motion, not dark", size=9)),
               ("dark_level", mark("o", COLOURS["dark_motion"], "light level, dark")),
               ("bright_level", mark("o", COLOURS["bright_motion"], "light level, not dark", face="white")),
               ("failed", mark("x", COLOURS["failed"], "measurement or script failed")),
               ("threshold", Line2D([], [], ls="--", color=COLOURS["threshold"], label="lux_threshold")),
               ("script", mark("^", COLOURS["script"], "script run at a light change: on / off")),
               ("output", mark("o", COLOURS["output"], "script output", size=4)),
               ("settings", Line2D([], [], ls="-.", color=COLOURS["settings"], label="settings changed")),
               ("down", Patch(facecolor="white", edgecolor=COLOURS["restart"], hatch="xx",
                              label="controller down: the light unknown")),
               ("restart", Line2D([], [], ls=":", color=COLOURS["restart"], label="controller started")),
               ("start_off", mark("v", COLOURS["restart"], "light off at the controller's start")),
               ("command on", mark("^", COLOURS["command"], "command: on")),
               ("command off", mark("v", COLOURS["command"], "command: off")),
               ("command auto off", mark("s", COLOURS["command"], "command: auto off", face="white")),
               ("command auto on", mark("s", COLOURS["command"], "command: auto on")),
               ("paused", Patch(color=COLOURS["paused"], label="automation paused (auto off)")),
               ("held", Patch(facecolor="white", edgecolor=COLOURS["command"], hatch="///",
                              label="light held off (off, to HOLD OFF)")),
               ("switched", mark("D", COLOURS["command"], "light switched by a command", size=4))]
    return [handle for kind, handle in handles if kind in drawn]


def draw(panels, output, heading=None):
    """panels: (day, lo, hi, heading, summary, default threshold), drawn one
    above the other, with one legend for all of them."""
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    plt.rcParams.update({"font.size": 9, "svg.hashsalt": "halvory", "font.family": "DejaVu Sans"})
    fig = plt.figure(figsize=(12, 4.6 * len(panels) + 0.6 + (0.3 if heading else 0)), layout="constrained")
    parts = fig.subfigures(len(panels) + 1, 1, height_ratios=[4.6] * len(panels) + [0.6])
    drawn = set()
    for part, (day, lo, hi, title, summary, default_threshold) in zip(parts, panels):
        drawn |= draw_day(part, day, lo, hi, title, summary, default_threshold)
    handles = legend_handles(drawn)
    parts[-1].legend(handles=handles, loc="center", ncol=4 if len(handles) <= 12 else 5, frameon=False,
                     fontsize=8.5)
    if heading:
        fig.suptitle(heading, x=0.01, ha="left", fontsize=12, fontweight="bold")
    metadata = {"Software": None} if output.endswith(".png") else {"Date": None}
    fig.savefig(output, dpi=110, metadata=metadata)
    plt.close(fig)


