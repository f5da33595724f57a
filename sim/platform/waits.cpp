// The cycle's wait on descriptors until a deadline. The program's own sockets
// are real and polled for real; the simulated kernel's line requests are
// ready when their model holds an event. The clock moves as a sleep moves it,
// and every statement on the way takes effect at its time, so that a
// command or an edge that a statement makes wakes the wait then.
#include <poll.h>

#include <cerrno>
#include <cstdint>
#include <ctime>

#include "platform/platform.h"
#include "sim/models/kernel/kernel_files.h"
#include "sim/outputs/trace_extra.h"
#include "sim/room/clock_control.h"
#include "sim/room/schedule.h"
#include "sim/room/sim_clock.h"

namespace sim {

namespace {

constexpr int64_t ns_per_s = 1000000000;
constexpr unsigned long max_waited = 64;

pollfd real_fds[max_waited];
unsigned long real_index[max_waited];

int64_t min3(int64_t a, int64_t b, int64_t c)
{
    const int64_t m = a < b ? a : b;
    return m < c ? m : c;
}

// The simulated descriptors' readiness; the real ones are gathered into
// real_fds. Returns how many simulated ones are ready.
int simulated_ready(pollfd* fds, unsigned long count, unsigned long* real_count)
{
    int ready = 0;
    *real_count = 0;
    for (unsigned long i = 0; i < count; ++i) {
        fds[i].revents = 0;
        if (kernel_poll_one(fds[i].fd, fds[i].events, &fds[i].revents)) {
            if (fds[i].revents != 0) ++ready;
        } else if (*real_count < max_waited) {
            real_index[*real_count] = i;
            real_fds[(*real_count)++] = pollfd{fds[i].fd, fds[i].events, 0};
        }
    }
    return ready;
}

// A real poll of the real descriptors, for at most timeout_ns; their
// readiness goes back into fds.
int poll_real(pollfd* fds, unsigned long real_count, int64_t timeout_ns)
{
    const timespec timeout{static_cast<time_t>(timeout_ns / ns_per_s), static_cast<long>(timeout_ns % ns_per_s)};
    const int ready = ::ppoll(real_fds, real_count, &timeout, nullptr);
    if (ready <= 0) return ready;
    for (unsigned long i = 0; i < real_count; ++i) fds[real_index[i]].revents = real_fds[i].revents;
    return ready;
}

// Checks before each move of the clock, so that what a statement makes ready
// wakes the wait at the statement's time. At the deadline the sleep's own
// move lets the run end there, as a sleep would.
int wait_fast(pollfd* fds, unsigned long count, int64_t target)
{
    for (;;) {
        unsigned long real_count = 0;
        const int simulated = simulated_ready(fds, count, &real_count);
        const int real = simulated > 0 ? 0 : poll_real(fds, real_count, 0);
        if (simulated + real != 0) return simulated + real;
        if (now_ns() >= target) {
            clock_sleep_until(target);
            return 0;
        }
        clock_sleep_until(min3(target, schedule_next_ns(), schedule_end_ns()));
    }
}

// A real clock: one real poll at a time, waking for each statement on the
// way; an idle wait is one ppoll.
int wait_real(pollfd* fds, unsigned long count, int64_t target)
{
    clock_poll();
    for (;;) {
        unsigned long real_count = 0;
        const int simulated = simulated_ready(fds, count, &real_count);
        if (simulated > 0) return simulated;
        const int64_t now = now_ns();
        const int64_t wake = min3(target, schedule_next_ns(), schedule_end_ns());
        const int real = poll_real(fds, real_count, wake > now ? wake - now : 0);
        if (real != 0) return real;
        clock_poll();
        if (now_ns() >= target) return simulated_ready(fds, count, &real_count);
    }
}

}  // namespace

}  // namespace sim

namespace platform {

int wait_until(pollfd* fds, unsigned long count, const timespec* deadline)
{
    sim::clock_poll();
    if (deadline == nullptr || deadline->tv_sec < 0 || deadline->tv_nsec < 0 || deadline->tv_nsec >= sim::ns_per_s) {
        errno = EINVAL;
        return -1;
    }
    const int64_t target =
        static_cast<int64_t>(deadline->tv_sec) * sim::ns_per_s + deadline->tv_nsec - sim::uptime_ns();
    const int ready = sim::clock_mode() == sim::ClockMode::fast ? sim::wait_fast(fds, count, target)
                                                                : sim::wait_real(fds, count, target);
    if (ready == 0) sim::note_absolute_sleep(target);
    return ready;
}

}  // namespace platform
