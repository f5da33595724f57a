"""Order statistics and the parsing of the programs' outputs and traces."""


def quantile(values, q):
    """The value below which a fraction q of the sorted values lies (nearest rank)."""
    ordered = sorted(values)
    if not ordered:
        return float("nan")
    rank = min(len(ordered) - 1, max(0, int(round(q * len(ordered) + 0.5)) - 1))
    return ordered[rank]


def median(values):
    ordered = sorted(values)
    n = len(ordered)
    if n == 0:
        return float("nan")
    return ordered[n // 2] if n % 2 else (ordered[n // 2 - 1] + ordered[n // 2]) / 2


def lateness_summary(late_us):
    return {
        "min": min(late_us),
        "median": median(late_us),
        "p99": quantile(late_us, 0.99),
        "max": max(late_us),
    }


def trace_sleeps(trace_text):
    """(time_ms, deadline_ms, late_us) of every `sleep` line of a trace."""
    sleeps = []
    for line in trace_text.splitlines():
        fields = line.split()
        if len(fields) == 4 and fields[1] == "sleep":
            sleeps.append((float(fields[0]), float(fields[2]), float(fields[3])))
    return sleeps


def cycle_wakeups(trace_text, cycles):
    """Lateness (us) of the first `cycles` wake-ups on the 300 ms grid, and the
    drift (us) of the last one from the grid that the first one sets.

    The start-up's own short waits end before the first cycle; every later sleep
    of an idle run is a cycle's."""
    sleeps = [s for s in trace_sleeps(trace_text) if s[1] >= 100.0][:cycles]
    if len(sleeps) < cycles:
        raise ValueError("trace has %d cycle sleeps, not %d" % (len(sleeps), cycles))
    late = [s[2] for s in sleeps]
    first, last = sleeps[0][1], sleeps[-1][1]
    grid_error_us = (last - first - 300.0 * (cycles - 1)) * 1000.0
    return late, grid_error_us + late[-1]


def program_wakeups(output, cycles):
    """Lateness (us) and drift (us) from the `wake DEADLINE_NS LATE_NS` lines of
    bench-loop and loop.py."""
    wakes = []
    for line in output.splitlines():
        fields = line.split()
        if len(fields) == 3 and fields[0] == "wake":
            wakes.append((int(fields[1]), int(fields[2])))
    wakes = wakes[:cycles]
    if len(wakes) < cycles:
        raise ValueError("%d wake-ups, not %d" % (len(wakes), cycles))
    late = [w[1] / 1000.0 for w in wakes]
    grid_error_us = (wakes[-1][0] - wakes[0][0] - 300_000_000 * (cycles - 1)) / 1000.0
    return late, grid_error_us + late[-1]


def wakeups_between(output, samples):
    """How many of the `wake DEADLINE_NS LATE_NS` wake-ups fell between the
    times of the first and the last (time_ns, value) sample."""
    start, end = samples[0][0], samples[-1][0]
    count = 0
    for line in output.splitlines():
        fields = line.split()
        if len(fields) == 3 and fields[0] == "wake":
            if start < int(fields[1]) + int(fields[2]) <= end:
                count += 1
    if count == 0:
        raise ValueError("no wake-up between the CPU samples")
    return count


# The LED edges of a burst for the code 0xA5, as offsets from its anchor in us:
# slot k lights at 1500 k when bit k is 1 and goes dark 600 us later. The edge
# at the anchor itself (slot 0) has no deadline to be late for and is left out.
BURST_EDGE_OFFSETS_US = (600, 3000, 3600, 7500, 8100, 10500, 11100)


def led_edge(fields):
    """Whether a trace line is an LED edge, and whether it lights the LED: a
    `func 13` line of the register way (4, the carrier's function, lights it)
    or a duty write to GPIO13's channel of the kernel way (not 0 lights it).
    None for any other line."""
    if len(fields) == 4 and fields[1] == "func" and fields[2] == "13":
        return fields[3] == "4"
    if len(fields) == 6 and fields[1] == "pwmchip" and fields[3] == "1" and fields[4] == "duty_cycle":
        return fields[5] != "0"
    return None


def trace_burst_edges(trace_text, bursts):
    """Lateness (us) of each LED edge of the first `bursts` bursts in a trace
    without `sleep` lines.

    An edge is a `func 13` line (the LED pin switched between the carrier and a
    plain output) or, with the kernel's drivers, a duty write. A burst's first edge lights the LED right after the
    controller reads its clock for the burst's anchor; each of its 7 later
    edges is due at its slot's offset from there (BURST_EDGE_OFFSETS_US)."""
    late = []
    found = 0
    first = None
    edges = []
    for line in trace_text.splitlines():
        fields = line.split()
        lit = led_edge(fields)
        if lit is None:
            continue
        t = float(fields[0])
        if first is None:
            # The start-up's set-up of the pin is no burst.
            if lit:
                first, edges = t, []
            continue
        edges.append(t)
        if len(edges) < len(BURST_EDGE_OFFSETS_US):
            continue
        # Lateness can be anything on a loaded machine: a burst whose
        # process waited for a CPU catches up, its edges close together.
        late += [(edge - first) * 1000.0 - offset
                 for edge, offset in zip(edges, BURST_EDGE_OFFSETS_US)]
        found += 1
        first = None
        if found == bursts:
            return late
    raise ValueError("trace has %d bursts, not %d" % (found, bursts))


def trace_burst_edges_at_sleeps(trace_text, bursts):
    """The same from a trace with `sleep` lines, each edge against the deadline
    of the sleep before it. Writing that line is part of what these edges wait
    for."""
    late = []
    found = 0
    edges = None
    last_deadline = None
    for line in trace_text.splitlines():
        fields = line.split()
        if len(fields) == 4 and fields[1] == "sleep":
            last_deadline = float(fields[2])
        elif led_edge(fields) is not None:
            if edges is None:
                if led_edge(fields):
                    edges = []
                continue
            edges.append((float(fields[0]) - last_deadline) * 1000.0)
            if len(edges) == len(BURST_EDGE_OFFSETS_US):
                late += edges
                found += 1
                edges = None
                if found == bursts:
                    return late
    raise ValueError("trace has %d bursts, not %d" % (found, bursts))


def ps_changes_per_1000(console, bursts):
    """Changes of the proximity state per 1000 bursts, from the controller's
    console, in a run where someone is close all the time: the first "PS ON"
    is the right answer; every "PS" line after it is a burst that came back
    wrong (a PS OFF, and the PS ON that follows it)."""
    lines = [line for line in console.splitlines() if line.startswith("PS ")]
    wrong = len(lines) - 1 if lines[:1] == ["PS ON"] else len(lines)
    return 1000.0 * wrong / bursts


def program_burst_edges(output, bursts):
    """Lateness (us) of the edges of bench-burst, its policy and its slack."""
    late, policy, slack = [], "?", None
    for line in output.splitlines():
        fields = line.split()
        if fields[:1] == ["edge"]:
            late.append(int(fields[2]) / 1000.0)
        elif fields[:1] == ["policy"]:
            policy = fields[1]
        elif fields[:1] == ["slack"]:
            slack = int(fields[1])
    expected = bursts * len(BURST_EDGE_OFFSETS_US)
    if len(late) != expected:
        raise ValueError("bench-burst gave %d edges, not %d" % (len(late), expected))
    return late, policy, slack


def cyclictest_histogram(output):
    """Latencies (us) from cyclictest's histogram, one value per sample, and
    how many fell beyond it."""
    late, overflows = [], 0
    for line in output.splitlines():
        fields = line.split()
        if len(fields) == 2 and fields[0].isdigit() and fields[1].isdigit():
            late.extend([int(fields[0])] * int(fields[1]))
        elif line.startswith("# Histogram Overflows:"):
            overflows = int(fields[-1])
    return late, overflows


def strace_calls_per_cycle(strace_text, skip_cycles=2):
    """System calls per cycle after the first `skip_cycles` cycles: the calls
    after the skip_cycles-th cycle's sleep up to the last one, per sleep. The
    sleep is a clock_nanosleep, or the ppoll that also waits on the command
    socket."""
    calls = [line.split(None, 1)[1] if line[:1].isdigit() else line
             for line in strace_text.splitlines()]
    calls = [c for c in calls if c and not c.startswith(("+++", "---", "<..."))]
    # The cycles begin after the settings file is read (the start-up's own
    # short waits come before that).
    reads = [i for i, c in enumerate(calls) if c.startswith("openat(") and "halvory.conf" in c]
    begin = reads[-1] if reads else 0
    sleeps = [i for i, c in enumerate(calls) if c.startswith(("clock_nanosleep", "ppoll")) and i > begin]
    if len(sleeps) <= skip_cycles + 1:
        raise ValueError("strace saw only %d sleeps" % len(sleeps))
    window = calls[sleeps[skip_cycles - 1] + 1:sleeps[-1] + 1]
    cycles = len(sleeps) - skip_cycles
    names = {}
    for c in window:
        name = c.split("(", 1)[0]
        names[name] = names.get(name, 0) + 1
    return len(window) / cycles, {n: k / cycles for n, k in names.items()}
