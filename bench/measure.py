"""The benchmark's measurements. Each returns the figures of one round for
halvory-sim and for its references, all taken in that round.

Programs that run at the same time are started a fraction of the 300 ms cycle
apart, so that no two of them are awake at the same moment."""

import os
import signal
import subprocess
import sys
import time

import programs
import scenarios
import stats
from programs import DEFAULT_SLACK_NS, Program, sleep_until

PYTHON = "/usr/bin/python3"


class Bench:
    def __init__(self, build, work):
        self.sim = os.path.join(build, "halvory-sim")
        self.loop = os.path.join(build, "bench", "bench-loop")
        self.burst = os.path.join(build, "bench", "bench-burst")
        self.script_runs = os.path.join(build, "bench", "bench-script-runs")
        self.keep_slack = os.path.join(build, "bench", "libbench-keep-slack.so")
        self.loop_py = os.path.join(os.path.dirname(os.path.abspath(__file__)), "loop.py")
        self.work = work
        self.round = 0

    def folder(self, name, settings=scenarios.QUIET_SETTINGS):
        return scenarios.make_folder(os.path.join(self.work, "r%d" % self.round, name),
                                     self.sim, settings)

    def sim_env(self, scenario, clock="real", trace=None):
        env = {"HALVORY_SIM_SCENARIO": scenario, "HALVORY_SIM_CLOCK": clock}
        if trace is not None:
            env["HALVORY_SIM_TRACE"] = trace
            env["HALVORY_SIM_TRACE_EXTRA"] = "sleep"
        return env

    # ---- Schedule and idle cycle cost -----------------------------------------

    def schedule(self, cycles):
        """Wake-up lateness and drift over `cycles` idle cycles; CPU per cycle
        and peak RSS of the controller, the bare loop and the Python loop."""
        d = self.folder("schedule")
        scn = scenarios.write(os.path.join(d, "idle.scn"), scenarios.idle(0.3 * cycles + 0.1))
        t0 = time.monotonic() + 0.05
        runs = {}
        starts = {"sim_traced": 0.0, "bare": 0.075, "python": 0.150, "sim": 0.225}
        for name, offset in starts.items():
            sleep_until(t0 + offset)
            if name == "sim_traced":
                runs[name] = Program(name, ["./halvory"], d, os.path.join(d, name + ".out"),
                                     self.sim_env(scn, trace=os.path.join(d, "trace.txt")))
            elif name == "sim":
                runs[name] = Program(name, ["./halvory"], d, os.path.join(d, name + ".out"),
                                     self.sim_env(scn))
            elif name == "bare":
                runs[name] = Program(name, [self.loop, "./halvory.conf", str(cycles)], d,
                                     os.path.join(d, name + ".out"))
            else:
                runs[name] = Program(name, [PYTHON, self.loop_py, "./halvory.conf", str(cycles)],
                                     d, os.path.join(d, name + ".out"))
        # CPU time between two moments halfway between wake-ups, after the
        # first cycles (the settings are read, the light script has run).
        first, last = 3, cycles - 2
        cpu = {}
        rss = {}
        for k in (first, last):
            for name in ("bare", "python", "sim"):
                sleep_until(runs[name].started + 0.15 + 0.3 * k)
                cpu.setdefault(name, []).append((time.monotonic_ns(), runs[name].cpu_ns()))
                rss[name] = runs[name].peak_rss_kib()
        for run in runs.values():
            run.check()
        with open(os.path.join(d, "trace.txt")) as f:
            sim_late, sim_drift = stats.cycle_wakeups(f.read(), cycles)
        bare_late, bare_drift = stats.program_wakeups(runs["bare"].output(), cycles)
        py_late, py_drift = stats.program_wakeups(runs["python"].output(), cycles)
        # The references tell when they woke; halvory-sim's wake-ups lie a
        # millisecond or two after its start, far from the samples.
        woke = {"sim": last - first,
                "bare": stats.wakeups_between(runs["bare"].output(), cpu["bare"]),
                "python": stats.wakeups_between(runs["python"].output(), cpu["python"])}
        per_cycle = {n: (c[1][1] - c[0][1]) / woke[n] / 1000.0 for n, c in cpu.items()}
        return {
            "sim": dict(stats.lateness_summary(sim_late), drift=sim_drift),
            "bare": dict(stats.lateness_summary(bare_late), drift=bare_drift),
            "python": dict(stats.lateness_summary(py_late), drift=py_drift),
            "cpu_us": per_cycle,
            "rss_kib": rss,
        }

    def cyclictest(self, cycles):
        """cyclictest alone, at the cycle's interval and normal policy."""
        d = self.folder("cyclictest")
        run = Program("cyclictest", ["cyclictest", "--laptop", "-q", "-i", "300000",
                                     "-l", str(cycles), "--policy=other", "-p", "0",
                                     "-h", "20000"], d, os.path.join(d, "cyclictest.out")).check()
        late, overflows = stats.cyclictest_histogram(run.output())
        # A wake-up later than the histogram's 20 ms is counted at 20 ms, a
        # lower bound of its lateness: a hiccup of the machine keeps its round.
        if overflows:
            print("cyclictest: %d wake-ups later than 20 ms, counted at 20 ms" % overflows,
                  file=sys.stderr)
        late.extend([20000] * overflows)
        if len(late) != cycles:
            raise RuntimeError("cyclictest: %d samples for %d cycles" % (len(late), cycles))
        return stats.lateness_summary(late)

    # ---- IR burst ----------------------------------------------------------------

    def bursts(self, count, loaded):
        """LED-edge lateness of the controller's bursts and of the bare burst
        loop's, at 1 ns and at the default 50 us slack, and of the bare loop
        under SCHED_FIFO; all at once, 40 ms apart in the cycle. One more run
        of the controller writes `sleep` lines too, to show their cost, and
        one runs as the unit's real-time drop-in starts it (where the machine
        allows SCHED_FIFO). With someone close all the time, every "PS" line
        after the first is a wrong answer of a burst that a user would see."""
        d = self.folder("bursts-loaded" if loaded else "bursts")
        scn = scenarios.write(os.path.join(d, "bursts.scn"), scenarios.bursts(count))
        # Its own folder: its light script tells the policy it ran under.
        d_fifo = self.folder("bursts-fifo-loaded" if loaded else "bursts-fifo")
        scenarios.write(os.path.join(d_fifo, "halvory.sh"),
                        "#!/bin/sh\nchrt -p $$ | head -n 1 > script-policy\n")
        hogs = None
        if loaded:
            hogs = subprocess.Popen(["stress-ng", "--cpu", str(os.cpu_count()), "--quiet"],
                                    stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL, start_new_session=True)
            time.sleep(1.0)
        try:
            runs = {}
            t0 = time.monotonic() + 0.05
            plan = [
                ("sim_1ns", 1, None),
                ("sim_50us", DEFAULT_SLACK_NS, self.keep_slack),
                ("sim_sleep_lines", 1, None),
                ("sim_kernel", 1, "kernel"),
                ("bare_1ns", 1, "other"),
                ("bare_50us", DEFAULT_SLACK_NS, "other"),
                ("bare_fifo", 1, "fifo"),
            ]
            if programs.realtime_allowed():
                plan.append(("sim_fifo_drop_in", 1, None))
            for i, (name, slack, how) in enumerate(plan):
                sleep_until(t0 + 0.04 * i)
                out = os.path.join(d, name + ".out")
                if name == "sim_fifo_drop_in":
                    env = self.sim_env(scn, trace=os.path.join(d, name + ".trace"))
                    del env["HALVORY_SIM_TRACE_EXTRA"]
                    runs[name] = Program(name, programs.REALTIME_DROP_IN + ["./halvory"], d_fifo,
                                         out, env, slack_ns=slack)
                elif name.startswith("sim"):
                    env = self.sim_env(scn, trace=os.path.join(d, name + ".trace"))
                    if name != "sim_sleep_lines":
                        del env["HALVORY_SIM_TRACE_EXTRA"]
                    if how == "kernel":
                        env["HALVORY_BACKEND"] = "kernel"
                    elif how is not None:
                        env["LD_PRELOAD"] = how
                    runs[name] = Program(name, ["./halvory"], d, out, env, slack_ns=slack)
                else:
                    runs[name] = Program(name, [self.burst, str(count), how], d, out,
                                         slack_ns=slack)
            fifo = runs.get("sim_fifo_drop_in")
            if fifo is not None:
                # Halfway through, as bench-burst looks at its own.
                time.sleep(0.3 * count / 2)
                fifo_policy = programs.policy_of(fifo.pid)
            for run in runs.values():
                run.check()
        finally:
            if hogs is not None:
                os.killpg(hogs.pid, signal.SIGTERM)
                hogs.wait()
        result = {}
        for name in runs:
            if name.startswith("sim"):
                with open(os.path.join(d, name + ".trace")) as f:
                    parse = (stats.trace_burst_edges_at_sleeps if name == "sim_sleep_lines"
                             else stats.trace_burst_edges)
                    late = parse(f.read(), count)
                result[name] = {"late": late,
                                "ps_changes": stats.ps_changes_per_1000(runs[name].output(), count)}
            else:
                late, policy, slack = stats.program_burst_edges(runs[name].output(), count)
                result[name] = {"late": late, "policy": policy, "slack": slack}
            result[name].update(median=stats.median(late), p99=stats.quantile(late, 0.99))
        if "sim_fifo_drop_in" in result:
            with open(os.path.join(d_fifo, "script-policy")) as f:
                script_policy = f.read().split(":")[-1].strip()
            result["sim_fifo_drop_in"].update(policy=fifo_policy, script_policy=script_policy)
        return result

    # ---- System calls and start-up ---------------------------------------------

    def syscalls(self, cycles):
        """System calls per idle cycle, counted by strace (a run of its own:
        strace slows every call down)."""
        d = self.folder("syscalls")
        scn = scenarios.write(os.path.join(d, "idle.scn"), scenarios.idle(0.3 * cycles + 0.1))
        argvs = {
            "sim": (["./halvory"], self.sim_env(scn)),
            "bare": ([self.loop, "./halvory.conf", str(cycles)], {}),
            "python": ([PYTHON, self.loop_py, "./halvory.conf", str(cycles)], {}),
        }
        runs = {}
        for i, (name, (argv, env)) in enumerate(argvs.items()):
            time.sleep(0.1)
            log = os.path.join(d, name + ".strace")
            runs[name] = (Program(name, ["strace", "-f", "-qq", "-o", log] + argv, d,
                                  os.path.join(d, name + ".out"), env), log)
        result = {}
        for name, (run, log) in runs.items():
            run.check()
            with open(log) as f:
                result[name] = stats.strace_calls_per_cycle(f.read())
        return result

    def startup(self, times):
        """Time from exec to the first cycle: to the first stat of the settings
        file, which is where a cycle begins, seen by strace stopping only at
        exec and stat calls (seccomp filter; both programs pay the same)."""
        d = self.folder("startup")
        scn = scenarios.write(os.path.join(d, "idle.scn"), scenarios.idle(0.35))
        result = {"sim": [], "bare": []}
        for i in range(times):
            for name in ("sim", "bare"):
                argv = ["./halvory"] if name == "sim" else [self.loop, "./halvory.conf", "1"]
                log = os.path.join(d, "%s-%d.strace" % (name, i))
                Program(name, ["strace", "-f", "--seccomp-bpf", "-qq", "-ttt", "-o", log,
                               "-e", "trace=execve,newfstatat,statx,stat"] + argv, d,
                        os.path.join(d, name + ".out"), self.sim_env(scn, clock="fast")).check()
                with open(log) as f:
                    result[name].append(first_stat_after_exec(f.read()))
        return {n: stats.median(v) for n, v in result.items()}

    # ---- Simulator speed -------------------------------------------------------

    def speed(self, days_list, cadence_days_list):
        """Real seconds for simulated days on the fast clock: idle, busy, and
        idle at the default 10 s script cadence, with what the script runs
        alone cost (bench-script-runs, the same command line as many times),
        run at the same time so that both see the same load: each is one
        process forking one shell at a time, on a machine with CPUs to spare."""
        result = {}
        quiet = self.folder("speed")
        cadence = self.folder("speed-cadence", settings=None)
        for days in days_list:
            for kind, text in (("idle", scenarios.idle(days * scenarios.DAY_S)),
                               ("busy", scenarios.busy_days(days))):
                scn = scenarios.write(os.path.join(quiet, "%s-%g.scn" % (kind, days)), text)
                result[(kind, days)] = timed(Program(
                    kind, ["./halvory"], quiet, os.path.join(quiet, kind + ".out"),
                    self.sim_env(scn, clock="fast")))
        for days in cadence_days_list:
            scn = scenarios.write(os.path.join(cadence, "idle-%g.scn" % days),
                                  scenarios.idle(days * scenarios.DAY_S))
            sim = Program("cadence", ["./halvory"], cadence, os.path.join(cadence, "cadence.out"),
                          self.sim_env(scn, clock="fast"))
            # One run at the start, then one every 10 s.
            runs = int(days * scenarios.DAY_S) // 10
            ref = Program("script-runs", [self.script_runs, str(runs), "./halvory.sh off"],
                          cadence, os.path.join(cadence, "script-runs.out"))
            result[("cadence", days)] = timed(sim)
            result[("scripts", days)] = float(ref.check().output().split()[1])
        return result


def timed(run):
    run.check()
    return run.ended - run.started


def first_stat_after_exec(strace_text):
    """Milliseconds from the program's execve to its first stat of
    ./halvory.conf, from `strace -ttt` lines."""
    exec_t = None
    for line in strace_text.splitlines():
        fields = line.split(None, 2)
        if len(fields) < 3:
            continue
        t, call = float(fields[1]), fields[2]
        if exec_t is None and call.startswith("execve("):
            exec_t = t
        elif exec_t is not None and '"./halvory.conf"' in call:
            return (t - exec_t) * 1000.0
    raise ValueError("no stat of the settings file after exec")
