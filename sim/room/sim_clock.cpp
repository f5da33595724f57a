#include "sim/room/sim_clock.h"

#include <time.h>

#include <cerrno>
#include <cstdint>

#include "sim/outputs/run_end.h"
#include "sim/outputs/trace.h"
#include "sim/room/clock_control.h"
#include "sim/room/schedule.h"

namespace sim {

namespace {

constexpr int64_t ns_per_s = 1000000000;
// A program that polls a register without ever sleeping would hang a fast run.
constexpr uint32_t stall_accesses = 1000000;

ClockMode mode = ClockMode::fast;
int64_t uptime = default_uptime_ns;
int64_t fast_now = 0;
int64_t real_start = 0;
bool frozen = false;
int64_t frozen_at = 0;
uint32_t accesses_since_move = 0;

int64_t min3(int64_t a, int64_t b, int64_t c)
{
    int64_t m = a < b ? a : b;
    return m < c ? m : c;
}

void move_to(int64_t t)
{
    if (t <= fast_now) return;
    fast_now = t;
    accesses_since_move = 0;
}

// Fires every statement at or before t, each at its own time; ends the run when
// t reaches the end time.
void catch_up(int64_t t)
{
    const int64_t end = schedule_end_ns();
    const int64_t limit = t < end ? t : end;
    while (schedule_next_ns() <= limit) {
        if (mode == ClockMode::fast) move_to(schedule_next_ns());
        schedule_fire_next();
    }
    if (t >= end) end_run(end);
}

int real_sleep(int64_t t)
{
    const int64_t host = t > INT64_MAX - real_start ? INT64_MAX : real_start + t;
    timespec deadline{host / ns_per_s, static_cast<long>(host % ns_per_s)};
    return ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr);
}

}  // namespace

int64_t host_monotonic_ns()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * ns_per_s + now.tv_nsec;
}

int64_t now_ns()
{
    if (frozen) return frozen_at;
    if (mode == ClockMode::fast) return fast_now;
    return host_monotonic_ns() - real_start;
}

void clock_start(ClockMode new_mode)
{
    mode = new_mode;
    fast_now = 0;
    real_start = host_monotonic_ns();
    frozen = false;
    accesses_since_move = 0;
}

void clock_set_mode(ClockMode new_mode)
{
    mode = new_mode;
}

int64_t uptime_ns()
{
    return uptime;
}

void clock_set_uptime(int64_t ns)
{
    uptime = ns;
}

ClockMode clock_mode()
{
    return mode;
}

void clock_reset()
{
    if (mode == ClockMode::fast) fast_now = 0;
    uptime = default_uptime_ns;
    frozen = false;
    accesses_since_move = 0;
}

void clock_freeze(int64_t t)
{
    frozen = true;
    frozen_at = t;
}

void note_register_access()
{
    if (mode != ClockMode::fast || frozen) return;
    if (++accesses_since_move >= stall_accesses) fatal_fault("stalled");
}

void clock_advance_to(int64_t t)
{
    if (frozen) return;
    if (mode == ClockMode::real) {
        clock_poll();
        return;
    }
    if (t < fast_now) t = fast_now;
    catch_up(t);
    move_to(t);
}

void clock_poll()
{
    if (mode != ClockMode::real || frozen) return;
    catch_up(now_ns());
}

int clock_sleep_until(int64_t t)
{
    if (mode == ClockMode::fast) {
        clock_advance_to(t);
        return 0;
    }
    for (;;) {
        clock_poll();
        if (now_ns() >= t) return 0;
        // Wake for the next statement or the end on the way, so that each takes
        // effect at its time; an idle sleep is one clock_nanosleep.
        int error = real_sleep(min3(t, schedule_next_ns(), schedule_end_ns()));
        if (error != 0) return error;
    }
}

}  // namespace sim
