// Commands: whether the controller's command socket is there, and who may use
// it (halvory-light; docs/commands.md). The service's socket is in its
// runtime folder, one run by hand has it beside its settings file; the mode
// and group show who may connect, the group's members who may command.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "app/command_peer.h"
#include "check/checks.h"
#include "check/system_files.h"
#include "platform/command_socket_path.h"

namespace {

constexpr char name[] = "commands";
constexpr char service_runtime_directory[] = "/run/halvory";
constexpr mode_t mode_for_group = 0660;
constexpr size_t group_file_size = 64 * 1024;
constexpr size_t members_size = 256;

char group_file[group_file_size];

struct CommandGroup {
    bool found = false;
    unsigned long gid = 0;
    char members[members_size] = "";  // comma-separated, as /etc/group lists them
};

// The group's line in /etc/group: "halvory:x:GID:a,b".
CommandGroup find_group()
{
    CommandGroup group;
    if (read_system_file("/etc/group", group_file, sizeof group_file) < 0) return group;
    const size_t length = std::strlen(command_group_name);
    for (const char* line = group_file; *line != '\0';) {
        const char* end = std::strchr(line, '\n');
        const size_t size = end != nullptr ? static_cast<size_t>(end - line) : std::strlen(line);
        if (size > length && std::strncmp(line, command_group_name, length) == 0 && line[length] == ':') {
            unsigned long gid = 0;
            int used = 0;
            const char* fields = std::strchr(line + length + 1, ':');
            if (fields != nullptr && std::sscanf(fields + 1, "%lu:%n", &gid, &used) == 1 && used > 0) {
                group.found = true;
                group.gid = gid;
                const size_t members = size - static_cast<size_t>(fields + 1 + used - line);
                std::snprintf(group.members, sizeof group.members, "%.*s", static_cast<int>(members),
                              fields + 1 + used);
            }
            return group;
        }
        line += size + (end != nullptr ? 1 : 0);
    }
    return group;
}

// The socket's status at path, the service's below the system root.
bool socket_at(const char* path, bool system, struct stat* status)
{
    char below_root[4096];
    const char* where = path;
    if (system && system_path(path, below_root, sizeof below_root)) where = below_root;
    return lstat(where, status) == 0 && S_ISSOCK(status->st_mode);
}

void report_socket(Report& report, const char* path, const struct stat& status, const CommandGroup& group)
{
    const unsigned mode = status.st_mode & 07777;
    const bool grouped = group.found && status.st_gid == group.gid && mode == mode_for_group;
    if (grouped) {
        report.line(Verdict::ok, name, "%s, mode %04o, group %s: root, the controller's user and %s%s", path, mode,
                    command_group_name,
                    group.members[0] != '\0' ? "the group's members: " : "the group's members (none yet)",
                    group.members);
        return;
    }
    report.line(Verdict::warn, name, "%s, mode %04o: only root and the controller's user may command", path, mode);
    if (!group.found)
        report.todo("no group %s: sudo addgroup --system %s, then sudo systemctl restart halvory", command_group_name,
                    command_group_name);
    else
        report.todo(
            "the socket is not the group %s's: sudo systemctl restart halvory (its unit has "
            "SupplementaryGroups=%s)",
            command_group_name, command_group_name);
}

}  // namespace

void check_commands(CheckContext& context)
{
    char service[platform::socket_path_limit + 1];
    char by_hand[4096];
    const bool service_fits =
        platform::command_socket_path(context.options.program, service_runtime_directory, service, sizeof service);
    platform::command_socket_path(context.options.program, nullptr, by_hand, sizeof by_hand);
    const CommandGroup group = find_group();
    struct stat status {};
    if (service_fits && socket_at(service, true, &status)) return report_socket(context.report, service, status, group);
    if (socket_at(by_hand, false, &status)) return report_socket(context.report, by_hand, status, group);
    if (!context.controller_running) {
        context.report.line(Verdict::ok, name, "no socket at %s: the controller is not running", service);
        return;
    }
    context.report.line(Verdict::warn, name, "the controller runs without its command socket (%s)", service);
    context.report.todo("its journal says why: journalctl -u halvory | grep 'no command socket'");
}
