// Another controller: a running halvory process, an active halvory unit, or
// the lock that every controller holds while it runs, owns the pins, the
// carrier and the sensor. Then only the checks that change nothing are made.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/controller_lock.h"
#include "check/checks.h"
#include "check/system_files.h"
#include "platform/system_files.h"

namespace {

constexpr char name[] = "controller";
constexpr char process_name[] = "halvory";
// Non-empty while the service's unit runs (the cgroup v2 hierarchy of systemd).
constexpr char unit_processes[] = "/sys/fs/cgroup/system.slice/halvory.service/cgroup.procs";

struct Search {
    long own_pid;  // 0 when the processes listed are not this system's
    long found_pid;
};

bool all_digits(const char* text)
{
    if (*text == '\0') return false;
    for (; *text != '\0'; ++text)
        if (*text < '0' || *text > '9') return false;
    return true;
}

bool visit_process(const char* entry, void* data)
{
    auto* search = static_cast<Search*>(data);
    if (!all_digits(entry)) return true;
    const long pid = std::strtol(entry, nullptr, 10);
    if (pid == search->own_pid) return true;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%s/comm", entry);
    char comm[32];
    if (std::strcmp(system_file_line(path, comm, sizeof comm), process_name) != 0) return true;
    search->found_pid = pid;
    return false;
}

bool unit_active()
{
    char text[64];
    return system_file_line(unit_processes, text, sizeof text)[0] != '\0';
}

}  // namespace

void find_controller(CheckContext& context)
{
    // Only the real /proc lists the check itself; a fixture tree lists the
    // processes it describes, any of which may have the check's own number.
    const char* root = platform::system_root();
    const bool real_processes = root != nullptr && root[0] == '\0';
    Search search{real_processes ? static_cast<long>(::getpid()) : 0, 0};
    list_system_folder("/proc", visit_process, &search);
    // The lock's holder is the controller itself, whatever its name.
    const long holder = controller_lock_holder();
    context.controller_pid = holder != 0 ? holder : search.found_pid;
    context.controller_unit = unit_active();
    context.controller_running = context.controller_pid != 0 || context.controller_unit;
}

void held_by_controller(const CheckContext& context, char* text, unsigned long size)
{
    if (context.controller_pid != 0)
        std::snprintf(text, size, "held by the running controller, pid %ld, not tested", context.controller_pid);
    else
        std::snprintf(text, size, "held by the running controller, not tested");
}

void check_controller(CheckContext& context)
{
    const bool unit = context.controller_unit;
    if (!context.controller_running) {
        context.report.line(Verdict::ok, name, "no halvory process, halvory.service not active");
        return;
    }
    char process[48] = "no halvory process";
    if (context.controller_pid == 0 && !unit) std::snprintf(process, sizeof process, "halvory holds its lines");
    if (context.controller_pid != 0)
        std::snprintf(process, sizeof process, "halvory runs as pid %ld", context.controller_pid);
    context.report.line(Verdict::warn, name, "%s, halvory.service %s: only checks that change nothing", process,
                        unit ? "active" : "not active");
    context.report.todo("for the whole check stop it (sudo systemctl stop halvory), check again, then start it");
}
