"""A day in the room, written as a scenario for the simulated board: the
daylight rising and falling, and people coming and going, some of them
sitting still close to the sensor for a while. The same seed gives the same
day."""

import random

DAY_S = 24 * 3600


def ambient_lux(t):
    """Night, dawn, day, dusk and evening, in lux at the sensor."""
    hour = t / 3600
    if hour < 6 or hour >= 21:
        return 1
    if hour < 8:
        return round(1 + (hour - 6) / 2 * 399, 1)
    if hour < 17:
        return 400
    return round(400 - (hour - 17) / 4 * 399, 1)


def generated_day(seed=12, lamp=180, visits=36, length=DAY_S):
    rng = random.Random(seed)
    timed = []  # (t, statement)
    for quarter in range(0, length, 900):
        timed.append((quarter, "lux %s" % ambient_lux(quarter)))
    t = 60.0
    for _ in range(visits):
        t += rng.uniform(0.4, 1.6) * length / visits
        if t > length - 1800:
            break
        walk = rng.uniform(0.5, 4)
        timed += [(t, "motion on"), (t + walk, "motion off")]
        kind = rng.random()
        if kind < 0.55:
            # Sits down close by, then gets up and walks out.
            sit = t + walk + rng.uniform(1, 5)
            stay = rng.uniform(60, 1500)
            timed += [(sit, "near on"), (sit + stay, "near off"),
                      (sit + stay + 1, "motion on"), (sit + stay + 1 + rng.uniform(0.5, 3), "motion off")]
            t = sit + stay + 5
        elif kind < 0.8:
            # Moves about now and then, out of the proximity sensor's reach.
            for _ in range(rng.randint(2, 6)):
                t += rng.uniform(8, 70)
                timed += [(t, "motion on"), (t + rng.uniform(0.3, 2), "motion off")]
        # else: walks through.
    timed.sort(key=lambda e: e[0])
    # Each run of the light script takes no time, however busy the machine.
    lines = ["# A generated day in the room.", "board pi4b", "lamp %d" % lamp, "script takes 0"]
    lines += ["at %.3f %s" % (at, what) for at, what in timed]
    lines.append("at %d end" % length)
    return "\n".join(lines) + "\n"
