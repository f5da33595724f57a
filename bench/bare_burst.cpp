// The bare minimum of the controller's IR burst, once per anchored 300 ms
// cycle: eight slots of 600 us lit and 900 us dark on one anchor, the LED
// switched on and off by writing its pin's function-select field (the PWM
// alternate function or a plain output), the receiver's level word read at
// the end of each lit time. The time of every store that changes the field
// (an LED edge) is kept in memory and printed at the end, against its slot's
// deadline as measured from the burst's first edge: halvory-sim's trace is
// read the same way, so that both are measured alike.
//
//   bench-burst BURSTS other|fifo
//
// Prints "policy NAME" (as sched_getscheduler saw it halfway through the run),
// "slack NS", then one "edge OFFSET_US LATE_NS" line per edge after the first.
#include <sched.h>
#include <sys/prctl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/timing.h"

namespace {

constexpr int64_t period_ns = 300 * 1000000LL;
constexpr int slots = 8;
constexpr int64_t lit_ns = 600 * 1000;
constexpr int64_t dark_ns = 900 * 1000;
constexpr uint8_t code = 0xA5;
constexpr int max_bursts = 10000;
// Every slot can change the field twice.
constexpr int max_edges = max_bursts * slots * 2;

// GPIO13's field in GPFSEL1: ALT0 connects the PWM carrier, 1 is a plain output.
constexpr int fsel_word = 1;
constexpr uint32_t fsel_shift = 9;
constexpr uint32_t func_on = 4;
constexpr uint32_t func_off = 1;
constexpr int level_word = 13;

struct Edge {
    int64_t offset_ns;
    int64_t late_ns;
};
Edge edges[max_edges];
int edge_count = 0;

volatile uint32_t* regs;

// Read-modify-write of the field, as the pin function is set; returns whether
// the field changed, i.e. whether the LED switched.
bool set_function(uint32_t func)
{
    uint32_t word = regs[fsel_word];
    const uint32_t old = (word >> fsel_shift) & 7;
    word = (word & ~(7u << fsel_shift)) | (func << fsel_shift);
    regs[fsel_word] = word;
    return old != func;
}

// The edge's lateness against its deadline, counted from the first edge.
void note_edge(bool changed, int64_t anchor, int64_t deadline, int64_t first_edge)
{
    const int64_t now = bench::now_ns();
    if (changed && edge_count < max_edges)
        edges[edge_count++] = Edge{deadline - anchor, now - first_edge - (deadline - anchor)};
}

uint8_t burst()
{
    const int64_t anchor = bench::now_ns();
    int64_t deadline = anchor;
    int64_t first_edge = anchor;
    uint8_t to_send = code;
    uint8_t received = 0;
    for (int slot = 0; slot < slots; ++slot) {
        const bool changed = set_function((to_send & 1) != 0 ? func_on : func_off);
        // Slot 0 switches at the anchor itself: no deadline to be late for.
        if (slot == 0)
            first_edge = bench::now_ns();
        else
            note_edge(changed, anchor, deadline, first_edge);
        deadline += lit_ns;
        bench::sleep_until(deadline);
        received = static_cast<uint8_t>((received << 1) | ((regs[level_word] >> 6) & 1));
        note_edge(set_function(func_off), anchor, deadline, first_edge);
        deadline += dark_ns;
        bench::sleep_until(deadline);
        to_send = static_cast<uint8_t>(to_send >> 1);
    }
    return received;
}

const char* policy_name(int policy)
{
    switch (policy) {
    case SCHED_OTHER: return "SCHED_OTHER";
    case SCHED_FIFO: return "SCHED_FIFO";
    case SCHED_RR: return "SCHED_RR";
    case SCHED_BATCH: return "SCHED_BATCH";
    case SCHED_IDLE: return "SCHED_IDLE";
    default: return "unknown";
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const int bursts = argc == 3 ? atoi(argv[1]) : -1;
    if (bursts < 0 || bursts > max_bursts || (strcmp(argv[2], "other") != 0 && strcmp(argv[2], "fifo") != 0)) {
        fputs("usage: bench-burst BURSTS other|fifo\n", stderr);
        return 2;
    }
    if (strcmp(argv[2], "fifo") == 0) {
        // A failure leaves the normal policy, which the output then shows.
        const sched_param param{50};
        if (sched_setscheduler(0, SCHED_FIFO, &param) != 0) perror("bench-burst: sched_setscheduler");
    }
    regs = bench::map_register_page();
    if (regs == nullptr) {
        perror("bench-burst: mmap");
        return 1;
    }

    int policy = sched_getscheduler(0);
    const int64_t start = bench::now_ns();
    uint8_t seen = 0;
    for (int i = 0; i < bursts; ++i) {
        seen ^= burst();
        if (i == bursts / 2) policy = sched_getscheduler(0);
        bench::sleep_until(start + (i + 1) * period_ns);
    }

    printf("policy %s\n", policy_name(policy));
    printf("slack %d\n", prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0));
    for (int i = 0; i < edge_count; ++i)
        printf("edge %lld %lld\n", static_cast<long long>(edges[i].offset_ns / 1000),
               static_cast<long long>(edges[i].late_ns));
    return seen == 0xff ? 3 : 0;
}
