// The light script: the real shell runs it; the simulated clock is given the
// time it took, so that a slow script shows as it would on the Pi.
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "sim/clock_control.h"
#include "sim/trace_control.h"
#include "sim/vcd.h"

namespace sim {

namespace {

// Only the script's own sleeps should move a fast clock, not the milliseconds
// that starting a shell costs on a busy machine.
constexpr int64_t script_time_step_ns = 100000000;

int64_t rounded_to_step(int64_t ns) { return (ns + script_time_step_ns / 2) / script_time_step_ns * script_time_step_ns; }

// The word after the command line's last space: the script's argument.
const char* argument_of(const char* command)
{
    const char* space = std::strrchr(command, ' ');
    return space != nullptr ? space + 1 : command;
}

}  // namespace

}  // namespace sim

namespace platform {

int system(const char* command)
{
    sim::clock_poll();
    if (command == nullptr) return ::system(nullptr);
    const int64_t started = sim::now_ns();
    const int64_t host_started = sim::host_monotonic_ns();
    sim::vcd_script_running(true, started);
    const int status = ::system(command);
    const int64_t took = sim::host_monotonic_ns() - host_started;
    sim::trace_at(started, "script %s %d", sim::argument_of(command), status);
    if (sim::clock_mode() == sim::ClockMode::fast) sim::clock_advance_to(started + sim::rounded_to_step(took));
    else sim::clock_poll();
    sim::vcd_script_running(false, sim::now_ns());
    return status;
}

}  // namespace platform
