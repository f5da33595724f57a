"""Turns the rounds' figures into the table's sections and rows."""

from table import Row


def per_round(rounds, *keys):
    values = []
    for figures in rounds:
        value = figures
        for key in keys:
            value = value[key]
        values.append(value)
    return values


def at_most(limit):
    return lambda x: x <= limit


def schedule_section(rounds, plan):
    s = lambda who, what: per_round(rounds, "schedule", who, what)  # noqa: E731
    rows = ["%d cycles of 300 ms on the real clock, normal policy, 1 ns timer slack; "
            "lateness of each wake-up against its deadline" % plan["cycles"]]
    rows += [
        Row("wake-up lateness min", s("sim", "min"), "bare loop", s("bare", "min"), unit="us"),
        Row("wake-up lateness median", s("sim", "median"), "bare loop", s("bare", "median"),
            "<= 1.1x", at_most(1.1), "us"),
        Row("wake-up lateness p99", s("sim", "p99"), "bare loop", s("bare", "p99"),
            "<= 1.1x", at_most(1.1), "us"),
        Row("wake-up lateness max", s("sim", "max"), "bare loop", s("bare", "max"), unit="us"),
    ]
    if "cyclictest" in rounds[0]:
        c = lambda what: per_round(rounds, "cyclictest", what)  # noqa: E731
        rows += [
            Row("wake-up lateness median", s("sim", "median"), "cyclictest", c("median"), unit="us"),
            Row("wake-up lateness p99", s("sim", "p99"), "cyclictest", c("p99"), unit="us"),
        ]
    rows.append(Row("wake-up lateness median", s("sim", "median"), "Python loop",
                    s("python", "median"), unit="us"))
    # Drift: where the last wake-up lies against the grid of the first; with
    # no drift at all that is only its own lateness.
    drift_over_max = [d / m if m else 0 for d, m in zip(s("sim", "drift"), s("sim", "max"))]
    rows.append(Row("drift at the end", s("sim", "drift"), "bare loop", s("bare", "drift"),
                    unit="us"))
    rows.append(Row("drift / max wake-up lateness", drift_over_max, "", None,
                    "<= 1", at_most(1.0)))
    return ("Schedule", rows)


def burst_section(rounds, plan, key, title):
    b = lambda who, what: per_round(rounds, key, who, what)  # noqa: E731
    policy = sorted(set(b("bare_fifo", "policy")))
    rows = ["%d bursts, one a cycle; lateness of each LED edge against its absolute deadline" %
            plan["bursts"]]
    rows += [
        Row("LED edge lateness median", b("sim_1ns", "median"), "bare burst, 1 ns",
            b("bare_1ns", "median"), "<= 1.2x", at_most(1.2), "us"),
        Row("LED edge lateness p99", b("sim_1ns", "p99"), "bare burst, 1 ns",
            b("bare_1ns", "p99"), "<= 1.2x", at_most(1.2), "us"),
        Row("with sleep lines: median", b("sim_sleep_lines", "median"), "halvory-sim 1 ns",
            b("sim_1ns", "median"), unit="us"),
        Row("kernel's drivers: median", b("sim_kernel", "median"), "registers, 1 ns",
            b("sim_1ns", "median"), unit="us"),
        Row("kernel's drivers: p99", b("sim_kernel", "p99"), "registers, 1 ns",
            b("sim_1ns", "p99"), unit="us"),
        "  (the kernel's drivers are the simulator's models here: on a Pi each edge is one more "
        "write(2) of duty_cycle)",
        Row("default slack: median", b("sim_50us", "median"), "bare burst, 50 us",
            b("bare_50us", "median"), unit="us"),
        Row("slack gain: median at 50 us", b("sim_50us", "median"), "halvory-sim 1 ns",
            b("sim_1ns", "median"), unit="us"),
        Row("slack gain: p99 at 50 us", b("sim_50us", "p99"), "halvory-sim 1 ns",
            b("sim_1ns", "p99"), unit="us"),
        Row("LED edge lateness median", b("sim_1ns", "median"),
            "bare burst, " + "/".join(policy), b("bare_fifo", "median"), unit="us"),
        Row("LED edge lateness p99", b("sim_1ns", "p99"),
            "bare burst, " + "/".join(policy), b("bare_fifo", "p99"), unit="us"),
        Row("PS changes per 1000 bursts, normal policy", b("sim_1ns", "ps_changes"), "", None),
    ]
    if "sim_fifo_drop_in" not in rounds[0][key]:
        rows.append("  no SCHED_FIFO for this user here: the real-time drop-in's run was left out")
        return (title, rows)
    drop_in = sorted(set(b("sim_fifo_drop_in", "policy")))
    script = sorted(set(b("sim_fifo_drop_in", "script_policy")))
    rows += [
        "  the real-time drop-in (packaging/realtime.conf): the controller under %s, "
        "its light script under %s" % ("/".join(drop_in), "/".join(script)),
        Row("PS changes per 1000 bursts, drop-in", b("sim_fifo_drop_in", "ps_changes"), "", None),
        Row("drop-in: LED edge lateness median", b("sim_fifo_drop_in", "median"), "halvory-sim 1 ns",
            b("sim_1ns", "median"), unit="us"),
        Row("drop-in: LED edge lateness p99", b("sim_fifo_drop_in", "p99"), "halvory-sim 1 ns",
            b("sim_1ns", "p99"), unit="us"),
        Row("drop-in: LED edge lateness max", [max(x) for x in b("sim_fifo_drop_in", "late")],
            "halvory-sim 1 ns", [max(x) for x in b("sim_1ns", "late")], unit="us"),
    ]
    return (title, rows)


def cost_section(rounds):
    cpu = lambda who: per_round(rounds, "schedule", "cpu_us", who)  # noqa: E731
    rss = lambda who: per_round(rounds, "schedule", "rss_kib", who)  # noqa: E731
    calls = lambda who: [c[0] for c in per_round(rounds, "syscalls", who)]  # noqa: E731
    names = per_round(rounds, "syscalls", "sim")[0][1]
    start = lambda who: per_round(rounds, "startup", who)  # noqa: E731
    rows = ["an idle cycle: the settings file's stat, the motion input, the sleep"]
    rows += [
        Row("CPU per idle cycle", cpu("sim"), "bare loop", cpu("bare"), "<= 1.1x",
            at_most(1.1), "us"),
        Row("CPU per idle cycle", cpu("sim"), "Python loop", cpu("python"), "<= 0.67x (1.5x below)",
            at_most(1 / 1.5), "us"),
        Row("system calls per idle cycle", calls("sim"), "", None, "2", lambda x: x == 2),
        Row("system calls per idle cycle", calls("sim"), "bare loop", calls("bare")),
        Row("system calls per idle cycle", calls("sim"), "Python loop", calls("python")),
        "halvory-sim's calls per cycle: " + ", ".join(
            "%s %.2f" % (n, k) for n, k in sorted(names.items())),
        "  with the kernel's drivers an idle cycle also reads GPIO10 with one GPIO_V2_LINE_GET_VALUES "
        "ioctl; the simulator answers it in its models, so strace cannot count it here",
        Row("peak RSS", rss("sim"), "bare loop", rss("bare"), unit="KiB"),
        Row("peak RSS", rss("sim"), "Python loop", rss("python"), "<= 0.33x (3x below)",
            at_most(1 / 3), "KiB"),
        Row("start-up to the first cycle", start("sim"), "bare loop", start("bare"), unit="ms"),
    ]
    return ("Idle cycle cost", rows)


def speed_section(rounds, plan):
    speed = per_round(rounds, "speed")
    d1, d7 = plan["days"]
    rows = ["fast clock, no trace; real seconds per simulated day, and simulated hours "
            "per real second"]

    def seconds(kind, days):
        return [r[(kind, days)] for r in speed if (kind, days) in r]

    def hours_per_s(kind, days):
        return [days * 24 / t for t in seconds(kind, days)]

    scale = 1 / d1
    for kind, what, limit in (("idle", "idle day", 1.0), ("busy", "busy day (someone in half the time)", 3.0)):
        rows.append(Row("%s, %g day" % (what, d1), [t * scale for t in seconds(kind, d1)], "", None,
                        "< %g s a day" % limit, lambda x, lim=limit: x < lim, "s"))
        rows.append(Row("  simulated hours per second", hours_per_s(kind, d1), "", None))
        rows.append(Row("  %g days against %g x %g day" % (d7, d7 / d1, d1), seconds(kind, d7),
                        "%g x %g day" % (d7 / d1, d1), [t * d7 / d1 for t in seconds(kind, d1)],
                        "~1 (linear)", lambda x: 0.8 <= x <= 1.25, "s"))
    for days in sorted({k[1] for r in speed for k in r if k[0] == "cadence"}):
        day = seconds("cadence", days)
        scripts = seconds("scripts", days)
        idle = [t * days / d1 for t in seconds("idle", d1)][:len(day)]
        extra = [c - i for c, i in zip(day, idle)]
        rows.append(Row("default 10 s cadence, %g day" % days, day, "script runs alone",
                        scripts, unit="s"))
        rows.append(Row("  cost beyond an idle day", extra, "script runs alone", scripts,
                        "<= 1.05x", at_most(1.05), "s"))
        share = [s / c for s, c in zip(scripts, day)]
        rows.append("  the script runs' share of the %g-day run: %s" % (
            days, ", ".join("%.0f%%" % (100 * x) for x in share)))
    return ("Simulator speed", rows)


def build_sections(rounds, plan):
    """The sections of the measurements made (all but with --only)."""
    if "schedule" not in rounds[0]:
        return [speed_section(rounds, plan)]
    sections = [schedule_section(rounds, plan),
                burst_section(rounds, plan, "bursts", "IR burst, idle machine")]
    if "bursts_loaded" in rounds[0]:
        sections.append(burst_section(rounds, plan, "bursts_loaded",
                                      "IR burst, one stress-ng CPU hog per core"))
    sections += [cost_section(rounds), speed_section(rounds, plan)]
    return sections
