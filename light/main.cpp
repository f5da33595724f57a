// halvory-light: switches the light and the automation of the Halvory
// controller from the shell, through the controller's command socket
// (docs/commands.md).
//
//   halvory-light [--socket PATH] on|off|auto on|auto off|status
//
// Exit status: 0 done (status printed), 1 refused or the controller not
// running, 2 a usage error.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/command_protocol.h"
#include "light/light_client.h"
#include "platform/command_socket_path.h"

namespace {

constexpr int exit_done = 0;
constexpr int exit_refused = 1;
constexpr int exit_usage = 2;
// The controller answers within a cycle, or once a light script that runs
// has ended.
constexpr int answer_timeout_ms = 10000;
// The service's program path and runtime folder, which name its socket.
constexpr char service_program[] = "/etc/halvory/halvory";
constexpr char service_runtime_directory[] = "/run/halvory";

void usage(FILE* out)
{
    std::fputs(
        "usage: halvory-light [--socket PATH] on|off|auto on|auto off|status\n"
        "\n"
        "Switches the light of the Halvory controller, or its automation, through\n"
        "the controller's command socket.\n"
        "\n"
        "  on         the light on now; the usual off delay follows\n"
        "  off        the light off now, held off until the room has been quiet\n"
        "  auto off   motion and presence switch nothing until auto on\n"
        "  auto on    the automation again\n"
        "  status     prints: light on|off auto on|off hold on|off\n"
        "  --socket PATH  the controller's socket (/run/halvory/halvory.sock; a\n"
        "                 controller run by hand as ./halvory has ./halvory.sock)\n"
        "  --help         print this text\n"
        "  --version      print the version\n"
        "\n"
        "Exit status: 0 done, 1 refused or the controller not running, 2 a usage error.\n",
        out);
}

int usage_error(const char* format, const char* word)
{
    std::fputs("halvory-light: ", stderr);
    std::fprintf(stderr, format, word);
    std::fputs("\n\n", stderr);
    usage(stderr);
    return exit_usage;
}

int report(Exchange result, const char* path, const char* answer)
{
    switch (result) {
    case Exchange::answered: break;
    case Exchange::down:
        std::fprintf(stderr, "halvory-light: the controller is not running (no socket at %s)\n", path);
        return exit_refused;
    case Exchange::not_allowed:
        std::fprintf(stderr,
                     "halvory-light: not allowed to use %s: join the group halvory "
                     "(sudo adduser $USER halvory, then log in again)\n",
                     path);
        return exit_refused;
    case Exchange::no_answer:
        std::fprintf(stderr, "halvory-light: no answer from the controller at %s\n", path);
        return exit_refused;
    case Exchange::failed:
        std::fprintf(stderr, "halvory-light: %s: %s\n", path, std::strerror(errno));
        return exit_refused;
    }
    if (std::strncmp(answer, reply_refused_prefix, sizeof reply_refused_prefix - 1) == 0) {
        std::fprintf(stderr, "halvory-light: %s\n", answer);
        return exit_refused;
    }
    return exit_done;
}

}  // namespace

int main(int argc, char** argv)
{
    char default_path[platform::socket_path_limit + 1];
    platform::command_socket_path(service_program, service_runtime_directory, default_path, sizeof default_path);
    const char* path = default_path;
    int first = 1;
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        usage(stdout);
        return exit_done;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("halvory-light %s\n", HALVORY_VERSION);
        return exit_done;
    }
    if (argc > 1 && std::strcmp(argv[1], "--socket") == 0) {
        if (argc < 3) return usage_error("--socket: no path given%s", "");
        path = argv[2];
        first = 3;
    }
    // The words as one line: "auto" and "off" as two arguments or one.
    char words[max_request] = "";
    for (int i = first; i < argc; ++i) {
        if (argv[i][0] == '-') return usage_error("unknown option: %s", argv[i]);
        if (std::strlen(words) + std::strlen(argv[i]) + 2 > sizeof words)
            return usage_error("not a command: %s", argv[i]);
        if (i > first) std::strcat(words, " ");
        std::strcat(words, argv[i]);
    }
    Command command;
    if (words[0] == '\0') return usage_error("no command given%s", "");
    if (!parse_command(words, std::strlen(words), &command)) return usage_error("not a command: %s", words);

    char answer[max_reply + 1];
    const int status = report(exchange(path, words, answer_timeout_ms, answer, sizeof answer), path, answer);
    if (status == exit_done && command == Command::status) std::printf("%s\n", answer);
    return status;
}
