#!/usr/bin/env python3
"""Writes a simulated controller's console lines at the times it wrote them.

    pace_lines.py TRACE

TRACE is a trace of halvory-sim with HALVORY_SIM_TRACE_EXTRA=out: each
"T out TEXT" line is written to standard output as TEXT, T milliseconds after
the start, so that a fast, deterministic run reaches the bridge as a live
controller's output would.
"""

import sys
import time


def main():
    start = time.monotonic()
    with open(sys.argv[1], encoding="utf-8", errors="surrogateescape") as trace:
        for line in trace:
            stamp, kind, text = (line.rstrip("\n").split(" ", 2) + ["", ""])[:3]
            if kind != "out":
                continue
            time.sleep(max(0.0, start + float(stamp) / 1000 - time.monotonic()))
            sys.stdout.write(text + "\n")
            sys.stdout.flush()


if __name__ == "__main__":
    main()
