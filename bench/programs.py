"""Starting the measured programs: each with the timer slack it should
inherit, its output in a file, its CPU time readable while it runs, and its
peak memory from the kernel when it ends."""

import ctypes
import os
import subprocess
import time

PR_SET_TIMERSLACK = 29
DEFAULT_SLACK_NS = 50_000

# How systemd starts the controller under packaging/realtime.conf
# (CPUSchedulingPolicy=fifo, CPUSchedulingPriority=50,
# CPUSchedulingResetOnFork=yes): the same sched_setscheduler call before the
# exec, so that the controller runs under SCHED_FIFO and its children do not.
REALTIME_DROP_IN = ["chrt", "--fifo", "--reset-on-fork", "50"]

_libc = ctypes.CDLL(None, use_errno=True)


def _set_slack(ns):
    def preexec():
        _libc.prctl(PR_SET_TIMERSLACK, ctypes.c_ulong(ns), 0, 0, 0)
    return preexec


class Program:
    """One run of a program in folder `cwd`; its standard output goes to OUT."""

    def __init__(self, name, argv, cwd, out, env=None, slack_ns=1, new_session=False):
        self.name = name
        self.out = out
        full_env = dict(os.environ)
        for key in [k for k in full_env if k.startswith("HALVORY_SIM_")]:
            del full_env[key]
        full_env.update(env or {})
        self.started = time.monotonic()
        with open(out, "wb") as sink:
            self.process = subprocess.Popen(
                argv, cwd=cwd, env=full_env, stdout=sink, stderr=subprocess.STDOUT,
                stdin=subprocess.DEVNULL, preexec_fn=_set_slack(slack_ns),
                start_new_session=new_session)
        self.pid = self.process.pid
        self.status = None
        self.rusage = None
        self.ended = None

    def cpu_ns(self):
        """CPU time used so far by the whole process (the kernel's exact sum)."""
        return time.clock_gettime_ns(((~self.pid) << 3) | 2)

    def wait(self):
        if self.status is None:
            _, status, self.rusage = os.wait4(self.pid, 0)
            self.ended = time.monotonic()
            self.status = os.waitstatus_to_exitcode(status)
            self.process.returncode = self.status
        return self.status

    def output(self):
        with open(self.out, errors="replace") as f:
            return f.read()

    def peak_rss_kib(self):
        """The peak resident set since exec, read while the program still runs
        (the kernel's ru_maxrss at exit would count the harness's own memory,
        which the child had before exec)."""
        with open("/proc/%d/status" % self.pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
        raise RuntimeError("no VmHWM for " + self.name)

    def check(self):
        if self.wait() != 0:
            raise RuntimeError("%s ended with status %d:\n%s" %
                               (self.name, self.status, self.output()[-2000:]))
        return self


def realtime_allowed():
    """Whether this user may start a program under SCHED_FIFO (root, or an
    RLIMIT_RTPRIO of 50 or more, outside a container that forbids it)."""
    return subprocess.run(REALTIME_DROP_IN + ["true"], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0


_POLICY_NAMES = {os.SCHED_OTHER: "SCHED_OTHER", os.SCHED_FIFO: "SCHED_FIFO",
                 os.SCHED_RR: "SCHED_RR", os.SCHED_BATCH: "SCHED_BATCH",
                 os.SCHED_IDLE: "SCHED_IDLE"}


def policy_of(pid):
    """The policy of a running process as chrt names it, reset-on-fork flag
    included."""
    policy = os.sched_getscheduler(pid)
    name = _POLICY_NAMES.get(policy & ~os.SCHED_RESET_ON_FORK, str(policy))
    return name + ("|SCHED_RESET_ON_FORK" if policy & os.SCHED_RESET_ON_FORK else "")


def sleep_until(t):
    delay = t - time.monotonic()
    if delay > 0:
        time.sleep(delay)
