// What the light script's runs cost by themselves: the same command line run
// through the shell COUNT times, one after the other, as the controller does.
//
//   bench-script-runs COUNT COMMAND
//
// Prints "seconds S", the wall time of all runs.
#include <cstdio>
#include <cstdlib>

#include "bench/timing.h"

int main(int argc, char** argv)
{
    const long count = argc == 3 ? atol(argv[1]) : -1;
    if (count < 0) {
        fputs("usage: bench-script-runs COUNT COMMAND\n", stderr);
        return 2;
    }
    const int64_t start = bench::now_ns();
    for (long i = 0; i < count; ++i)
        if (system(argv[2]) != 0) {
            fprintf(stderr, "bench-script-runs: %s failed\n", argv[2]);
            return 1;
        }
    printf("seconds %.6f\n", static_cast<double>(bench::now_ns() - start) / 1e9);
    return 0;
}
