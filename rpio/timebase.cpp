// The time base: readings of the monotonic clock and delays to absolute
// deadlines on it, so that anchored schedules do not drift.
#include <poll.h>

#include <cerrno>
#include <cstdint>
#include <ctime>

#include "platform/platform.h"
#include "rpio/edge_follow.h"
#include "rpio/rpio.h"

namespace {

constexpr int64_t NS_PER_S = 1000000000;
constexpr int64_t US_PER_S = 1000000;
constexpr int64_t MS_PER_S = 1000;

// Deadline = start + amount in units of which there are units_per_second.
void add_amount(timespec& deadline, int64_t amount, int64_t units_per_second)
{
    const int64_t ns_per_unit = NS_PER_S / units_per_second;
    int64_t ns = static_cast<int64_t>(deadline.tv_nsec) + (amount % units_per_second) * ns_per_unit;
    deadline.tv_sec += static_cast<time_t>(amount / units_per_second);
    // The rest has the sign of the amount: a positive one may carry, a
    // negative one may borrow; either way one step normalises.
    if (ns >= NS_PER_S) {
        ns -= NS_PER_S;
        deadline.tv_sec += 1;
    } else if (ns < 0) {
        ns += NS_PER_S;
        deadline.tv_sec -= 1;
    }
    deadline.tv_nsec = static_cast<decltype(deadline.tv_nsec)>(ns);
}

// A signal handler that runs during the sleep must not shorten it; the
// deadline is absolute, so the same sleep is simply issued again.
void sleep_until(const timespec& deadline)
{
    while (platform::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

void delay_units(int64_t amount, int64_t units_per_second, timespec* anchor, bool advance)
{
    timespec local;
    timespec* deadline = &local;
    if (anchor == nullptr)
        local = *RPIO::clock();
    else if (!advance)
        local = *anchor;
    else
        deadline = anchor;
    add_amount(*deadline, amount, units_per_second);
    sleep_until(*deadline);
}

// The followed pin's events, and what the service waits on.
constexpr size_t MAX_WAITED = 32;
pollfd _waited[MAX_WAITED];

bool passed(const timespec& deadline)
{
    const timespec* const now = RPIO::clock();
    return now->tv_sec > deadline.tv_sec || (now->tv_sec == deadline.tv_sec && now->tv_nsec >= deadline.tv_nsec);
}

}  // namespace

namespace RPIO {

timespec* clock()
{
    static timespec ts;
    platform::clock_gettime(CLOCK_MONOTONIC, &ts);
    return &ts;
}

int64_t nanos()
{
    const timespec* const now = clock();
    return static_cast<int64_t>(now->tv_sec) * NS_PER_S + now->tv_nsec;
}

int64_t micros()
{
    const timespec* const now = clock();
    return static_cast<int64_t>(now->tv_sec) * US_PER_S + now->tv_nsec / (NS_PER_S / US_PER_S);
}

int64_t millis()
{
    const timespec* const now = clock();
    return static_cast<int64_t>(now->tv_sec) * MS_PER_S + now->tv_nsec / (NS_PER_S / MS_PER_S);
}

void delayNanoseconds(int64_t ns, timespec* anchor, bool advance)
{
    delay_units(ns, NS_PER_S, anchor, advance);
}

void delayMicroseconds(int64_t us, timespec* anchor, bool advance)
{
    delay_units(us, US_PER_S, anchor, advance);
}

void delay(int64_t ms, timespec* anchor, bool advance)
{
    delay_units(ms, MS_PER_S, anchor, advance);
}

void delayServing(int64_t ms, timespec* anchor, const DelayService& service)
{
    add_amount(*anchor, ms, MS_PER_S);
    for (;;) {
        size_t count = 0;
        const int edges = edgeDescriptor();
        if (edges >= 0) _waited[count++] = pollfd{edges, POLLIN, 0};
        const size_t first_served = count;
        count += service.fill(_waited + count, MAX_WAITED - count, service.context);
        const int ready = platform::wait_until(_waited, count, anchor);
        if (ready == 0) return;
        if (ready < 0) {
            if (errno == EINTR) continue;
            // Descriptors that cannot be waited on must not cost the grid.
            sleep_until(*anchor);
            return;
        }
        if (edges >= 0 && _waited[0].revents != 0) takeEdges();
        service.serve(_waited + first_served, count - first_served, service.context);
        if (passed(*anchor)) return;
    }
}

}  // namespace RPIO
