"""The events of a stretch of time, as the controller's lines tell them."""

import dataclasses
import datetime
from typing import Optional

from .controller import (DROPPED_LINES, LIGHT_OFF, LIGHT_ON, MOTION_UNMEASURED, PIR_LEVEL, PROXIMITY_OFF, PROXIMITY_ON,
                         SAME_FLUSH_S, SCRIPT_FAILURE, SETTING, START_UP_ERROR)

# A LIGHT OFF followed by motion this soon means someone was still there.
STILL_THERE_S = 60


def events():
    return dataclasses.field(default_factory=list)


@dataclasses.dataclass
class Day:
    """The events of a stretch of time, in seconds from an origin.

    origin is the wall-clock time of second 0 (a journal), or None when the
    times are only elapsed (a simulated run)."""

    origin: Optional[datetime.datetime] = None
    start: Optional[float] = None
    end: Optional[float] = None
    light: list = events()           # (on, off) intervals
    light_changes: list = events()   # (t, on)
    presence: list = events()        # (on, off): PS ON to PS OFF
    motion: list = events()          # (t, level or None when the measurement failed, dark)
    thresholds: list = events()      # (t, lux_threshold) from the settings echo
    echoes: list = events()          # (t, {key: value}): each settings echo
    script_runs: list = events()     # (t, argument, status or None when not known)
    script_failures: list = events()  # (t, argument, status)
    script_output: list = events()   # (t, text): what the light script printed
    restarts: list = events()        # t: the controller started again
    errors: list = events()          # (t, text): the controller could not start
    cycles: list = events()          # (t, [texts]): one flush of console lines each
    _light_since: Optional[float] = dataclasses.field(default=None, repr=False)
    _presence_since: Optional[float] = dataclasses.field(default=None, repr=False)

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

    def restart(self, t):
        """A new controller process: it drives the light off at its start and
        knows nothing of anyone close."""
        self.restarts.append(t)
        if self._light_since is not None:
            self.light.append((self._light_since, t))
            self._light_since = None
        self.presence_off(t)

    def finish(self, end=None):
        if end is not None:
            self.see(end)
        if self.start is None:
            self.start = self.end = 0.0
        if self._light_since is not None:
            self.light.append((self._light_since, self.end))
            self._light_since = None
        self.presence_off(self.end)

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
                self.echoes.append((t, {}))
            self.echoes[-1][1][m.group(1)] = value
            if m.group(1) == "lux_threshold":
                self.thresholds.append((t, value))
        elif SCRIPT_FAILURE.match(text):
            m = SCRIPT_FAILURE.match(text)
            if not from_trace:
                self.script_failures.append((t, m.group(1).rsplit(" ", 1)[-1], int(m.group(2))))
        elif START_UP_ERROR.match(text):
            self.errors.append((t, text))
        elif DROPPED_LINES.match(text):
            pass  # the controller's own word on lines the log never got
        else:
            self.cycles[-1][1].pop()
            if not self.cycles[-1][1]:
                self.cycles.pop()
            self.script_output.append((t, text))
            return False
        return True

    # ---- what the picture's titles say

    def threshold_at(self, t, default):
        value = default
        for at, v in self.thresholds:
            if at <= t:
                value = v
        return value

    def settings_changes(self, lo, hi):
        """The settings in force at lo as the echoes before it tell them (or
        the stretch's first echo), and (t, changed keys and their new values)
        for each echo in the stretch that changed any."""
        before = [values for t, values in self.echoes if t <= lo]
        within = [(t, values) for t, values in self.echoes if lo < t <= hi]
        if not before and not within:
            return {}, []
        start = dict(before[-1]) if before else dict(within[0][1])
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

    def off_while_there(self, lo, hi):
        """LIGHT OFF lines followed within 60 s by motion that would have
        switched the light on (a PIR line below the threshold, or a failed
        measurement): the light went off on someone who was still in the
        room. A walk through a bright room is not that."""
        motions = sorted(t for t, _level, dark in self.motion if dark)
        count = 0
        for t, on in self.changes_within(lo, hi):
            if not on and any(t < m <= t + STILL_THERE_S for m in motions):
                count += 1
        return count
