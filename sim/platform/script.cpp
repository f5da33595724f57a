// The light script: the real shell runs it; the simulated clock is given the
// time it took (or the time the scenario says it takes), so that a slow script
// shows as it would on the Pi.
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "platform/script_runner.h"
#include "sim/outputs/trace_control.h"
#include "sim/outputs/vcd.h"
#include "sim/room/clock_control.h"
#include "sim/room/script_time.h"

namespace sim {

namespace {

// Only the script's own sleeps should move a fast clock, not the milliseconds
// that starting a shell costs on a busy machine: rounded down, a quick script
// moves it by nothing however slowly its shell started.
constexpr int64_t script_time_step_ns = 100000000;

ScriptTime script_time{true, 0};

// The word after the command line's last space: the script's argument.
const char* argument_of(const char* command)
{
    const char* space = std::strrchr(command, ' ');
    return space != nullptr ? space + 1 : command;
}

}  // namespace

void script_time_set(const ScriptTime& time)
{
    script_time = time;
}

int64_t script_advance_ns(int64_t took_ns)
{
    if (!script_time.real) return script_time.takes_ns;
    return took_ns / script_time_step_ns * script_time_step_ns;
}

}  // namespace sim

namespace platform {

int system_limited(const char* command, int limit_ms, bool* timed_out)
{
    sim::clock_poll();
    *timed_out = false;
    if (command == nullptr) return ::system(nullptr);
    const int64_t started = sim::now_ns();
    const int64_t host_started = sim::host_monotonic_ns();
    sim::vcd_script_running(true, started);
    const ShellRun run = platform::run_shell(command, limit_ms);
    const int64_t took = sim::host_monotonic_ns() - host_started;
    // Decided before the clock moves: a statement that the run crosses is for
    // the runs after it.
    const int64_t advance = sim::script_advance_ns(took);
    sim::trace_at(started, "script %s %d", sim::argument_of(command), run.status);
    if (sim::clock_mode() == sim::ClockMode::fast)
        sim::clock_advance_to(started + advance);
    else
        sim::clock_poll();
    sim::vcd_script_running(false, sim::now_ns());
    *timed_out = run.timed_out;
    return run.status;
}

int system(const char* command)
{
    bool timed_out = false;
    return system_limited(command, no_time_limit, &timed_out);
}

}  // namespace platform
