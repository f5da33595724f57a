// halvory-mqtt: the controller's console lines as Home Assistant entities on
// an MQTT broker.
//
//   halvory-mqtt [-c CONF] [-]
//
// Without "-" it follows the journal of halvory.service; with "-", standard
// input. CONF is /etc/halvory/mqtt.conf unless given.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "mqtt/bridge.h"
#include "mqtt/bridge_settings.h"
#include "mqtt/problem_log.h"
#include "mqtt/stdin_source.h"

namespace {

constexpr char default_settings_path[] = "/etc/halvory/mqtt.conf";
constexpr int usage_status = 2;

void usage()
{
    fputs("usage: halvory-mqtt [-c CONF] [-]\n"
          "  -c CONF  the broker's settings (default /etc/halvory/mqtt.conf)\n"
          "  -        read the controller's console lines from standard input\n"
          "           instead of the journal of halvory.service\n",
          stderr);
}

}  // namespace

int main(int argc, char** argv)
{
    const char* settings_path = default_settings_path;
    opterr = 0;
    int option;
    while ((option = getopt(argc, argv, "c:")) != -1) {
        if (option == 'c') {
            settings_path = optarg;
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
    if (!from_stdin) {
        log_line("the journal is not read yet: give - to read standard input");
        return usage_status;
    }
    StdinSource source;
    Bridge bridge(settings, source);
    return bridge.run();
}
