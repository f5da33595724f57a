// The bare minimum of the controller's idle cycle: an anchored 300 ms loop
// that stats a file, reads one register word and sleeps to its absolute
// deadline. Each wake-up's lateness is kept in memory and printed at the end,
// so that the loop itself makes no other system call.
//
//   bench-loop PATH CYCLES
//
// Prints "anchor NS", then one "wake DEADLINE_NS LATE_NS" line per cycle.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

#include "bench/timing.h"

namespace {

constexpr int64_t period_ns = 300 * 1000000LL;
constexpr int max_cycles = 100000;

int64_t late_ns[max_cycles];

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        fputs("usage: bench-loop PATH CYCLES\n", stderr);
        return 2;
    }
    const char* path = argv[1];
    const int cycles = atoi(argv[2]);
    if (cycles < 0 || cycles > max_cycles) {
        fputs("bench-loop: CYCLES out of range\n", stderr);
        return 2;
    }
    volatile uint32_t* level = bench::map_register_page();
    if (level == nullptr) {
        perror("bench-loop: mmap");
        return 1;
    }

    const int64_t anchor = bench::now_ns();
    int64_t deadline = anchor;
    uint32_t seen = 0;
    struct stat st;
    for (int i = 0; i < cycles; ++i) {
        stat(path, &st);
        seen ^= level[13];
        deadline += period_ns;
        bench::sleep_until(deadline);
        late_ns[i] = bench::now_ns() - deadline;
    }

    printf("anchor %lld\n", static_cast<long long>(anchor));
    for (int i = 0; i < cycles; ++i)
        printf("wake %lld %lld\n", static_cast<long long>(anchor + (i + 1) * period_ns),
               static_cast<long long>(late_ns[i]));
    return seen == 0xffffffffu ? 1 : 0;
}
