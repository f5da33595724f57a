// halvory-mqtt: the controller's console lines as Home Assistant entities on
// an MQTT broker.
//
//   halvory-mqtt [-c CONF] [-]
//
// Without "-" it follows the journal of halvory.service; with "-", standard
// input. CONF is /etc/halvory/mqtt.conf unless given. For tests, -J FILE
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

namespace {

constexpr char default_settings_path[] = "/etc/halvory/mqtt.conf";
constexpr int usage_status = 2;

void usage()
{
    fputs(
        "usage: halvory-mqtt [-c CONF] [-]\n"
        "  -c CONF  the broker's settings (default /etc/halvory/mqtt.conf)\n"
        "  -        read the controller's console lines from standard input\n"
        "           instead of the journal of halvory.service\n"
        "  -J FILE  (for tests) read this journal file instead of the system's\n",
        stderr);
}

}  // namespace

int main(int argc, char** argv)
{
    const char* settings_path = default_settings_path;
    const char* journal_file = "";
    opterr = 0;
    int option;
    while ((option = getopt(argc, argv, "c:J:")) != -1) {
        if (option == 'c') {
            settings_path = optarg;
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
        Bridge bridge(settings, source);
        return bridge.run();
    }
    JournalSource source(journal_file, default_cursor_path());
    Bridge bridge(settings, source);
    if (!source.begin([&](const ConsoleEvent& event) { bridge.take(event, monotonic_ms()); }, error)) {
        log_line(error);
        return 1;
    }
    return bridge.run();
}
