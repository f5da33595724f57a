# What a user would otherwise write: an anchored 300 ms loop that stats a
# file, reads one register word from a mapped page and sleeps to its deadline.
# Prints one "wake DEADLINE_NS LATE_NS" line per cycle at the end, as
# bench-loop does.
#
#   python3 loop.py PATH CYCLES
import mmap
import os
import sys
import time

path = sys.argv[1]
cycles = int(sys.argv[2])
registers = mmap.mmap(-1, 4096)
late = [0] * cycles
seen = 0
deadline = time.monotonic_ns()
for i in range(cycles):
    try:
        os.stat(path)
    except OSError:
        pass
    seen ^= int.from_bytes(registers[52:56], "little")
    deadline += 300_000_000
    time.sleep(max(0, deadline - time.monotonic_ns()) / 1e9)
    late[i] = time.monotonic_ns() - deadline
for i in range(cycles):
    print("wake", deadline - (cycles - 1 - i) * 300_000_000, late[i])
