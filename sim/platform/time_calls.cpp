// The program's monotonic clock: the simulated one, reading the uptime at time 0.
// Every other clock is the host's.
#include <cerrno>
#include <cstdint>
#include <ctime>

#include "platform/platform.h"
#include "sim/outputs/trace_extra.h"
#include "sim/room/clock_control.h"
#include "sim/room/sim_clock.h"

namespace sim {

namespace {

constexpr int64_t ns_per_s = 1000000000;

// As the kernel takes a time value: no negative seconds, nanoseconds below one
// second.
bool valid(const timespec& t)
{
    return t.tv_sec >= 0 && t.tv_nsec >= 0 && t.tv_nsec < ns_per_s;
}

// Far deadlines saturate, as the kernel's do.
int64_t to_ns(const timespec& t)
{
    if (t.tv_sec > (INT64_MAX - t.tv_nsec) / ns_per_s) return INT64_MAX;
    return static_cast<int64_t>(t.tv_sec) * ns_per_s + t.tv_nsec;
}

int64_t add_saturated(int64_t a, int64_t b)
{
    return a > INT64_MAX - b ? INT64_MAX : a + b;
}

void to_timespec(int64_t ns, timespec* t)
{
    t->tv_sec = static_cast<time_t>(ns / ns_per_s);
    t->tv_nsec = static_cast<long>(ns % ns_per_s);
}

}  // namespace

}  // namespace sim

namespace platform {

int clock_gettime(clockid_t clock, timespec* now)
{
    sim::clock_poll();
    if (clock != CLOCK_MONOTONIC) return ::clock_gettime(clock, now);
    if (now == nullptr) {
        errno = EFAULT;
        return -1;
    }
    const int64_t t = sim::now_ns();
    sim::to_timespec(sim::uptime_ns() + t, now);
    sim::note_clock_reading(t);
    return 0;
}

int clock_nanosleep(clockid_t clock, int flags, const timespec* deadline, timespec* remaining)
{
    sim::clock_poll();
    if (clock != CLOCK_MONOTONIC) return ::clock_nanosleep(clock, flags, deadline, remaining);
    if (deadline == nullptr) return EFAULT;
    if (!sim::valid(*deadline)) return EINVAL;
    const int64_t amount = sim::to_ns(*deadline);
    const bool absolute = (flags & TIMER_ABSTIME) != 0;
    const int64_t target = absolute ? amount - sim::uptime_ns() : sim::add_saturated(sim::now_ns(), amount);
    const int error = sim::clock_sleep_until(target);
    if (error == 0 && absolute) sim::note_absolute_sleep(target);
    // Only an interrupted relative sleep tells what was left of it.
    if (error == EINTR && !absolute && remaining != nullptr) {
        const int64_t left = target - sim::now_ns();
        sim::to_timespec(left > 0 ? left : 0, remaining);
    }
    return error;
}

}  // namespace platform
