// What the reference loops share: the monotonic clock in nanoseconds, an
// absolute sleep, and a page that stands for the GPIO registers.
#pragma once

#include <sys/mman.h>

#include <cerrno>
#include <cstdint>
#include <ctime>

namespace bench {

constexpr int64_t ns_per_s = 1000000000;

inline int64_t now_ns()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * ns_per_s + t.tv_nsec;
}

// The same call the controller makes: an absolute deadline on the monotonic
// clock, issued again if a signal interrupts it.
inline void sleep_until(int64_t deadline_ns)
{
    const timespec t{static_cast<time_t>(deadline_ns / ns_per_s), static_cast<long>(deadline_ns % ns_per_s)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {
    }
}

// One mapped page, as the controller maps the GPIO block; its words are read
// and written as registers are, through volatile accesses.
inline volatile uint32_t* map_register_page()
{
    void* page = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return page == MAP_FAILED ? nullptr : static_cast<volatile uint32_t*>(page);
}

}  // namespace bench
