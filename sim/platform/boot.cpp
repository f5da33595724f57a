// What runs before main in halvory-sim: the environment is read, the trace
// created, the scenario parsed and the board set up, with the statements at
// time 0 in effect. A scenario that cannot be used ends the process here.
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sim/outputs/trace.h"
#include "sim/outputs/trace_control.h"
#include "sim/outputs/trace_extra.h"
#include "sim/outputs/vcd.h"
#include "sim/room/clock_control.h"
#include "sim/room/scenario.h"
#include "sim/room/settings_file.h"

namespace {

constexpr int scenario_failure = 2;
constexpr char built_in_name[] = "(built-in)";

char file_text[sim::max_scenario_file + 1];
sim::Scenario scenario;

[[noreturn]] void refuse(const char* file, int line, const char* reason)
{
    std::fprintf(stderr, "halvory-sim: %s:%d: %s\n", file, line, reason);
    ::_exit(scenario_failure);
}

[[noreturn]] void refuse_setting(const char* name, const char* reason)
{
    std::fprintf(stderr, "halvory-sim: %s: %s\n", name, reason);
    ::_exit(scenario_failure);
}

const char* setting(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0' ? value : nullptr;
}

// The whole file, or a refusal with line 0: no line of it could be read.
size_t read_scenario(const char* path)
{
    char reason[160];
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        std::snprintf(reason, sizeof reason, "cannot read: %s", std::strerror(errno));
        refuse(path, 0, reason);
    }
    size_t length = 0;
    for (;;) {
        const ssize_t got = ::read(fd, file_text + length, sizeof file_text - length);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            std::snprintf(reason, sizeof reason, "cannot read: %s", std::strerror(errno));
            refuse(path, 0, reason);
        }
        if (got == 0) break;
        length += static_cast<size_t>(got);
        if (length > sim::max_scenario_file) refuse(path, 0, "file too long");
    }
    ::close(fd);
    return length;
}

sim::ClockMode clock_mode_of(const sim::Scenario& s)
{
    const char* mode = setting("HALVORY_SIM_CLOCK");
    if (mode == nullptr) return s.clock_given ? s.clock : sim::ClockMode::fast;
    if (std::strcmp(mode, "fast") == 0) return sim::ClockMode::fast;
    if (std::strcmp(mode, "real") == 0) return sim::ClockMode::real;
    refuse_setting("HALVORY_SIM_CLOCK", "must be fast or real");
}

unsigned trace_extras()
{
    const char* list = setting("HALVORY_SIM_TRACE_EXTRA");
    unsigned extras = 0;
    if (list != nullptr && !sim::parse_trace_extras(list, &extras))
        refuse_setting("HALVORY_SIM_TRACE_EXTRA", "must name only sleep, out and resources, separated by commas");
    return extras;
}

// A descriptor of 0, 1 or 2 that is closed would be taken by the next file
// opened, and the program's console lines would go into the trace.
void open_standard_descriptors()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened < 0) ::_exit(scenario_failure);  // with nowhere to say so
        if (opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

__attribute__((constructor(101))) void boot()
{
    // Time 0 is the start of the process.
    sim::clock_start(sim::ClockMode::fast);
    open_standard_descriptors();

    if (const char* trace_path = setting("HALVORY_SIM_TRACE")) {
        sim::trace_open(trace_path);
        if (!sim::trace_is_open()) refuse_setting(trace_path, std::strerror(errno));
    }

    const char* name = built_in_name;
    const char* text = sim::demonstration_scenario;
    size_t length = std::strlen(sim::demonstration_scenario);
    if (const char* path = setting("HALVORY_SIM_SCENARIO")) {
        length = read_scenario(path);
        name = path;
        text = file_text;
    }
    sim::ScenarioError error{};
    if (!sim::parse_scenario(text, length, &scenario, &error)) refuse(name, error.line, error.reason);

    const unsigned extras = trace_extras();
    sim::settings_set_program(program_invocation_name);
    sim::start_scenario(scenario, clock_mode_of(scenario));
    if (const char* vcd_path = setting("HALVORY_SIM_VCD"))
        if (!sim::vcd_open(vcd_path)) refuse_setting(vcd_path, std::strerror(errno));
    sim::trace_extras_set(sim::trace_is_open() ? extras : 0);
    if (sim::trace_extra(sim::extra_out)) sim::trace_standard_output();
}

}  // namespace
