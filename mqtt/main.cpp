// halvory-mqtt: the controller's console lines as Home Assistant entities on
// an MQTT broker.
//
//   halvory-mqtt [-c CONF] [-s SOCKET] [-]     halvory-mqtt --help | --version
//
// Without "-" it follows the journal of halvory.service; with "-", standard
// input. CONF is /etc/halvory/mqtt.conf unless given; SOCKET, the
// controller's command socket, /run/halvory/halvory.sock. For tests, -J FILE
// reads a journal file instead of the system's journal.
#include <getopt.h>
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
constexpr int help_option = 256;
constexpr int version_option = 257;

void usage(FILE* out)
{
    fputs(
        "usage: halvory-mqtt [-c CONF] [-s SOCKET] [-]\n"
        "  -c CONF    the broker's settings (default /etc/halvory/mqtt.conf)\n"
        "  -s SOCKET  the controller's command socket (default /run/halvory/halvory.sock)\n"
        "  -          read the controller's console lines from standard input\n"
        "             instead of the journal of halvory.service\n"
        "  -J FILE    (for tests) read this journal file instead of the system's\n"
        "  --help     print this text\n"
        "  --version  print the version\n",
        out);
}

// The reason on one line first, then the usage text.
int usage_error(const char* format, const char* word)
{
    fputs("halvory-mqtt: ", stderr);
    fprintf(stderr, format, word);
    fputs("\n\n", stderr);
    usage(stderr);
    return usage_status;
}

// The option as typed: a letter from a group alone, a long one whole.
const char* option_as_typed(char** argv, char* letter)
{
    if (optopt > 0 && optopt < help_option) {
        letter[1] = static_cast<char>(optopt);
        return letter;
    }
    return argv[optind - 1];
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
    static const option long_options[] = {
        {"help", no_argument, nullptr, help_option},
        {"version", no_argument, nullptr, version_option},
        {nullptr, 0, nullptr, 0},
    };
    char letter[3] = {'-', '?', '\0'};
    opterr = 0;
    int option;
    while ((option = getopt_long(argc, argv, "+:c:s:J:", long_options, nullptr)) != -1) {
        switch (option) {
        case 'c': settings_path = optarg; break;
        // A path that does not fit a socket address is said at the first
        // try, as the controller being down.
        case 's': socket_path = optarg; break;
        case 'J': journal_file = optarg; break;
        case help_option: usage(stdout); return 0;
        case version_option: puts("halvory-mqtt " HALVORY_VERSION); return 0;
        case ':': return usage_error("option needs an argument: %s", option_as_typed(argv, letter));
        default: return usage_error("invalid option: %s", option_as_typed(argv, letter));
        }
    }
    const bool from_stdin = optind < argc && strcmp(argv[optind], "-") == 0;
    if (optind + (from_stdin ? 1 : 0) != argc)
        return usage_error("not an option, nor \"-\" for standard input: %s", argv[optind + (from_stdin ? 1 : 0)]);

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
