"""The events of a stretch of time, as the controller's lines tell them."""

import dataclasses
import datetime
from typing import Optional

from .controller import (BUILT_IN_CYCLE_S, BUILT_IN_DELAY_S, BUILT_IN_THRESHOLD, COMMAND, COMMAND_REFUSED, CYCLE_S,
                         DROPPED_LINES, HOLD_OVER, LIGHT_OFF, LIGHT_ON, MOTION_UNMEASURED, PIR_LEVEL, PROXIMITY_OFF,
                         PROXIMITY_ON, SAME_FLUSH_S, SCRIPT_FAILURE, SETTING, START_UP_ERROR)

# A LIGHT OFF followed by motion this soon means someone was still there.
STILL_THERE_S = 60
# A command switches the light in its own cycle, or, when the last switch a
# command made was less than a second before, once that second is up.
COMMAND_SWITCH_S = 1 + CYCLE_S + SAME_FLUSH_S

# What a controller process runs on until its settings file is read.
BUILT_IN = {"lux_threshold": BUILT_IN_THRESHOLD, "delay_light_off": BUILT_IN_DELAY_S,
            "light_ctrl_cycle": BUILT_IN_CYCLE_S}

# Why the controller was down, from the most telling on: systemd's lines of
# one end come one after the other, the first not always the clearest.
DOWN_REASONS = ("killed by the watchdog", "ended after a start-up failure", "killed", "stopped")


def events():
    return dataclasses.field(default_factory=list)


@dataclasses.dataclass
class Day:
    """The events of a stretch of time, in seconds from an origin.

    origin is the wall-clock time of second 0 (a journal), or None when the
    times are only elapsed (a simulated run). begins_with_start: the log
    begins with a start of the controller (a trace, or a journal with
    systemd's line of the start), so the built-in settings were in force
    until its settings file was read.

    The light is known only while a controller runs: from a stop (or kill) to
    the next start the controller is down and the light unknown (the
    register way leaves it as it was), and each start drives it off."""

    origin: Optional[datetime.datetime] = None
    begins_with_start: bool = False
    start: Optional[float] = None
    end: Optional[float] = None
    light: list = events()           # (on, off) intervals
    light_changes: list = events()   # (t, on)
    presence: list = events()        # (on, off): PS ON to PS OFF
    motion: list = events()          # (t, level or None when the measurement failed, dark)
    echoes: list = events()          # (t, {key: value}, at start): each settings echo; at start when it
                                     # is the first thing its process wrote (the file read at the start)
    script_runs: list = events()     # (t, argument, status or None when not known)
    script_failures: list = events()  # (t, argument, status)
    script_output: list = events()   # (t, text): what the light script printed
    restarts: list = events()        # t: the controller started again
    down: list = events()            # (from, to, reason): no controller ran, the light unknown
    start_offs: list = events()      # t: a start drove off a light that was (or may have been) on
    errors: list = events()          # (t, text): the controller could not start
    cycles: list = events()          # (t, [texts]): one flush of console lines each
    commands: list = events()        # (t, words): a command through the socket that changed something
    paused: list = events()          # (from, to): the automation paused, from "auto off" to "auto on"
    held: list = events()            # (from, to): the light held off, from "off" to HOLD OFF
    refusals: list = events()        # (t, cause): a client of the command socket refused
    _light_since: Optional[float] = dataclasses.field(default=None, repr=False)
    _presence_since: Optional[float] = dataclasses.field(default=None, repr=False)
    _down_since: Optional[float] = dataclasses.field(default=None, repr=False)
    _down_reason: str = dataclasses.field(default="", repr=False)
    _on_when_down: bool = dataclasses.field(default=False, repr=False)
    _process_lines: int = dataclasses.field(default=0, repr=False)  # the current process's console lines
    _paused_since: Optional[float] = dataclasses.field(default=None, repr=False)
    _held_since: Optional[float] = dataclasses.field(default=None, repr=False)

    def see(self, t):
        if self.start is None or t < self.start:
            self.start = t
        if self.end is None or t > self.end:
            self.end = t

    # ---- light and presence, as intervals

    def light_on(self, t):
        if self._light_since is None:
            self._light_since = t
            self.light_changes.append((t, True))

    def light_off(self, t):
        if self._light_since is not None:
            self.light.append((self._light_since, t))
            self._light_since = None
            self.light_changes.append((t, False))

    def presence_on(self, t):
        if self._presence_since is None:
            self._presence_since = t

    def presence_off(self, t):
        if self._presence_since is not None:
            self.presence.append((self._presence_since, t))
            self._presence_since = None

    # ---- what commands set: the automation paused, the light held off

    def pause_ends(self, t):
        if self._paused_since is not None:
            self.paused.append((self._paused_since, t))
            self._paused_since = None

    def hold_ends(self, t):
        if self._held_since is not None:
            self.held.append((self._held_since, t))
            self._held_since = None

    def command_taken(self, t, words):
        self.commands.append((t, words))
        if words == "auto off" and self._paused_since is None:
            self._paused_since = t
        elif words == "auto on":
            self.pause_ends(t)
        elif words == "off" and self._held_since is None:
            self._held_since = t
        elif words == "on":
            self.hold_ends(t)

    def commands_end(self, t):
        """Nothing a command set outlives its controller."""
        self.pause_ends(t)
        self.hold_ends(t)

    @property
    def is_down(self):
        return self._down_since is not None

    def go_down(self, t, reason):
        """The controller ended (systemd's line of a stop or a kill): the light
        is unknown from here to the next start. A later line of the same end
        may tell the reason better."""
        if self._down_since is not None:
            if DOWN_REASONS.index(reason) < DOWN_REASONS.index(self._down_reason):
                self._down_reason = reason
            return
        self.see(t)
        self._down_since, self._down_reason = t, reason
        self._on_when_down = self._light_since is not None
        if self._light_since is not None:
            self.light.append((self._light_since, t))
            self._light_since = None
        self.presence_off(t)
        self.commands_end(t)

    def restart(self, t):
        """A new controller process: it drives the light off at its start and
        knows nothing of anyone close. After a time down, the light that was
        on when the controller ended goes off here: a change of the light."""
        self.see(t)
        self.restarts.append(t)
        self._process_lines = 0
        was_on = self._light_since is not None
        if self._down_since is not None:
            self.down.append((self._down_since, t, self._down_reason))
            self._down_since, was_on = None, self._on_when_down
        if self._light_since is not None:
            self.light.append((self._light_since, t))
            self._light_since = None
        if was_on:
            self.light_changes.append((t, False))
            self.start_offs.append(t)
        self.presence_off(t)
        self.commands_end(t)

    def finish(self, end=None):
        if end is not None:
            self.see(end)
        if self.start is None:
            self.start = self.end = 0.0
        if self._down_since is not None:
            self.down.append((self._down_since, self.end, self._down_reason))
            self._down_since = None
        if self._light_since is not None:
            self.light.append((self._light_since, self.end))
            self._light_since = None
        self.presence_off(self.end)
        self.commands_end(self.end)

    # ---- console lines

    def console(self, t, text, from_trace=False):
        """One line of the controller's standard output. A trace has the light
        and every script run in lines of their own; a journal has only these.
        Returns False for a line the controller does not write (the light
        script's own output)."""
        self.see(t)
        if self.cycles and t - self.cycles[-1][0] <= SAME_FLUSH_S:
            self.cycles[-1][1].append(text)
        else:
            self.cycles.append((t, [text]))
        m = PIR_LEVEL.match(text)
        if m:
            self.motion.append((t, int(m.group(1)), m.group(2) == "-"))
        elif text == MOTION_UNMEASURED:
            self.motion.append((t, None, True))
        elif text == PROXIMITY_ON:
            self.presence_on(t)
        elif text == PROXIMITY_OFF:
            self.presence_off(t)
        elif text in (LIGHT_ON, LIGHT_OFF):
            if not from_trace:
                (self.light_on if text == LIGHT_ON else self.light_off)(t)
                # A change of the light runs the script at once.
                self.script_runs.append((t, "on" if text == LIGHT_ON else "off", None))
        elif SETTING.match(text):
            m = SETTING.match(text)
            value = int(m.group(2))
            # An echo's three lines come in one flush, lux_threshold first.
            if not self.echoes or m.group(1) in self.echoes[-1][1] or t - self.echoes[-1][0] > SAME_FLUSH_S:
                self.echoes.append((t, {}, self._process_lines == 0))
            self.echoes[-1][1][m.group(1)] = value
        elif SCRIPT_FAILURE.match(text):
            m = SCRIPT_FAILURE.match(text)
            if not from_trace:
                self.script_failures.append((t, m.group(1).rsplit(" ", 1)[-1], int(m.group(2))))
        elif START_UP_ERROR.match(text):
            self.errors.append((t, text))
        elif DROPPED_LINES.match(text):
            pass  # the controller's own word on lines the log never got
        elif COMMAND.match(text):
            self.command_taken(t, COMMAND.match(text).group(1))
        elif text == HOLD_OVER:
            self.hold_ends(t)
        elif COMMAND_REFUSED.match(text):
            self.refusals.append((t, COMMAND_REFUSED.match(text).group(1)))
        else:
            self.cycles[-1][1].pop()
            if not self.cycles[-1][1]:
                self.cycles.pop()
            self.script_output.append((t, text))
            return False
        self._process_lines += 1
        return True

    def script_said(self, t, text):
        """A line of the light script's (or of what it ran), whatever it says."""
        self.see(t)
        self.script_output.append((t, text))

    # ---- what the picture's titles say

    def settings_steps(self):
        """(t, values) from which each set of settings was in force, whole
        sets only. A process runs on the built-in values until its settings
        file is read, and an echo that is the first thing a process wrote is
        that reading. A log that does not begin with a start knows nothing
        before its first echo, which then counts from the log's start."""
        starts = ([self.start] if self.begins_with_start else []) + list(self.restarts)
        marks = sorted([(t, 0, None, True) for t in starts] +
                       [(t, 1, values, at_start) for t, values, at_start in self.echoes], key=lambda m: m[:2])
        steps, now = [], None
        start_at, before_start = None, None  # the last start, while no echo followed it
        for t, kind, values, at_start in marks:
            if kind == 0:
                start_at, before_start = t, now
                new, at = dict(BUILT_IN), t
            elif at_start and start_at is not None:
                if steps and steps[-1][0] == start_at:
                    steps.pop()
                now, new, at = before_start, dict(BUILT_IN, **values), start_at
            else:
                new, at = dict(now or BUILT_IN, **values), t if now is not None else self.start
            if kind == 1:
                start_at = None
            if new != now:
                steps.append((at, new))
                now = new
        return steps

    def threshold_at(self, t, default):
        value = default
        for at, values in self.settings_steps():
            if at <= t:
                value = values["lux_threshold"]
        return value

    def threshold_changes(self, lo, hi):
        """(t, lux_threshold) where it changed within the stretch."""
        steps = self.settings_steps()
        changes, last = [], None
        for t, values in steps:
            if lo < t <= hi and values["lux_threshold"] != last and last is not None:
                changes.append((t, values["lux_threshold"]))
            last = values["lux_threshold"]
        return changes

    def settings_changes(self, lo, hi):
        """The settings in force at lo (or, when the log knows none yet, the
        stretch's first), and (t, changed keys and their new values) for each
        change in the stretch."""
        steps = self.settings_steps()
        before = [values for t, values in steps if t <= lo]
        within = [(t, values) for t, values in steps if lo < t <= hi]
        if not before and not within:
            return {}, []
        start = dict(before[-1]) if before else dict(within.pop(0)[1])
        now, changes = dict(start), []
        for t, values in within:
            changed = {key: value for key, value in values.items() if now.get(key) != value}
            if changed:
                changes.append((t, changed))
                now.update(changed)
        return start, changes

    def minutes_of_light(self, lo, hi):
        return sum(max(0.0, min(b, hi) - max(a, lo)) for a, b in self.light) / 60

    def changes_within(self, lo, hi):
        return [c for c in self.light_changes if lo <= c[0] <= hi]

    def commands_within(self, lo, hi):
        return [c for c in self.commands if lo <= c[0] <= hi]

    def switched_by_command(self, lo, hi):
        """(t, on, words) of the light changes that a command made, not the
        automation: each follows an "on" or "off" of its own direction, with
        no other change between them."""
        switched = []
        changes = sorted(self.light_changes)
        for i, (t, on) in enumerate(changes):
            if not lo <= t <= hi:
                continue
            since = changes[i - 1][0] if i > 0 else float("-inf")
            words = "on" if on else "off"
            # In a trace the light's own change comes a little before the
            # flush of its cycle's lines.
            if any(w == words and since < at and t - COMMAND_SWITCH_S <= at <= t + CYCLE_S for at, w in self.commands):
                switched.append((t, on, words))
        return switched

    def off_while_there(self, lo, hi):
        """LIGHT OFF lines followed within 60 s by motion that would have
        switched the light on (a PIR line below the threshold, or a failed
        measurement): the light went off on someone who was still in the
        room. A walk through a bright room is not that."""
        motions = sorted(t for t, _level, dark in self.motion if dark)
        # An "off" from the household is meant for someone still there.
        commanded = {t for t, _on, _words in self.switched_by_command(lo, hi)}
        count = 0
        for t, on in self.changes_within(lo, hi):
            if not on and t not in commanded and any(t < m <= t + STILL_THERE_S for m in motions):
                count += 1
        return count
