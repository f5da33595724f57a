// halvory-mqtt: the controller's console lines as Home Assistant entities on
// an MQTT broker.
//
//   halvory-mqtt [-c CONF] [-s SOCKET] [-]
//
// Without "-" it follows the journal of halvory.service; with "-", standard
// input. CONF is /etc/halvory/mqtt.conf unless given; SOCKET, the
// controller's command socket, /run/halvory/halvory.sock. For tests, -J FILE
// reads a journal file instead of the system's journal.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "mqtt/bridge.h"
#include "mqtt/bridge_settings.h"
#include "mqtt/clock.h"
#include "mqtt/journal_source.h"
#include "mqtt/problem_log.h"
#include "mqtt/stdin_source.h"
#include "platform/command_socket_path.h"

namespace {

constexpr char default_settings_path[] = "/etc/halvory/mqtt.conf";
// The controller's service and its runtime folder, as systemd names them.
constexpr char controller_program[] = "halvory";
constexpr char controller_runtime_directory[] = "/run/halvory";
constexpr int usage_status = 2;

void usage()
{
    fputs(
        "usage: halvory-mqtt [-c CONF] [-s SOCKET] [-]\n"
        "  -c CONF    the broker's settings (default /etc/halvory/mqtt.conf)\n"
        "  -s SOCKET  the controller's command socket (default /run/halvory/halvory.sock)\n"
        "  -          read the controller's console lines from standard input\n"
        "             instead of the journal of halvory.service\n"
        "  -J FILE    (for tests) read this journal file instead of the system's\n",
        stderr);
}

}  // namespace

int main(int argc, char** argv)
{
    const char* settings_path = default_settings_path;
    const char* journal_file = "";
    char default_socket_path[platform::socket_path_limit + 1];
    platform::command_socket_path(controller_program, controller_runtime_directory, default_socket_path,
                                  sizeof default_socket_path);
    std::string socket_path = default_socket_path;
    opterr = 0;
    int option;
    while ((option = getopt(argc, argv, "c:s:J:")) != -1) {
        if (option == 'c') {
            settings_path = optarg;
        } else if (option == 's') {
            // A path that does not fit a socket address is said at the first
            // try, as the controller being down.
            socket_path = optarg;
        } else if (option == 'J') {
            journal_file = optarg;
        } else {
            usage();
            return usage_status;
        }
    }
    const bool from_stdin = optind < argc && strcmp(argv[optind], "-") == 0;
    if (optind + (from_stdin ? 1 : 0) != argc) {
        usage();
        return usage_status;
    }

    BridgeSettings settings;
    std::string error;
    if (!read_bridge_settings(settings_path, settings, error)) {
        log_line(error);
        return 1;
    }
    if (from_stdin) {
        StdinSource source;
        Bridge bridge(settings, source, socket_path);
        return bridge.run();
    }
    JournalSource source(journal_file, default_cursor_path());
    Bridge bridge(settings, source, socket_path);
    if (!source.begin([&](const ConsoleEvent& event) { bridge.take(event, monotonic_ms()); }, error)) {
        log_line(error);
        return 1;
    }
    return bridge.run();
}
