#include "check/options.h"

#include <getopt.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Longer watches than this are a typo rather than a wish.
constexpr long max_watch_seconds = 3600;

constexpr int light_option = 256;
constexpr int help_option = 257;
constexpr int version_option = 258;

void usage(FILE* out)
{
    std::fputs(
        "usage: halvory-check [-d DEVICE] [-w SECONDS] [--light on|off] [PROGRAM]\n"
        "\n"
        "Checks the board, the kernel, the wiring, the settings file and the light\n"
        "script of the Halvory light controller, one line per check.\n"
        "\n"
        "  -d DEVICE       the controller's I2C bus (/dev/i2c-1)\n"
        "  -w SECONDS      how long to watch the motion and proximity sensors (10)\n"
        "  --light on|off  switch the light (GPIO21) by hand and leave it so\n"
        "  PROGRAM         the controller's program path (/etc/halvory/halvory):\n"
        "                  PROGRAM.conf and PROGRAM.sh are checked\n"
        "  --help          print this text;  --version  print the version\n"
        "\n"
        "Exit status: 0 all ok, 1 warnings, 2 a failure or a usage error.\n",
        out);
}

// The reason first, on one line, so that it is what a reader sees first.
bool usage_error(const char* format, const char* word)
{
    std::fputs("halvory-check: ", stderr);
    std::fprintf(stderr, format, word);
    std::fputs("\n\n", stderr);
    usage(stderr);
    return false;
}

// The option as typed: a letter from a group (-xq) alone, a long one whole.
void option_error(const char* format, char** argv)
{
    char letter[3] = {'-', static_cast<char>(optopt), '\0'};
    const bool short_option = optopt > 0 && optopt < light_option;
    usage_error(format, short_option ? letter : argv[optind - 1]);
}

bool read_watch(const char* text, int32_t* seconds)
{
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (text[0] < '0' || text[0] > '9' || *end != '\0' || value < 1 || value > max_watch_seconds)
        return usage_error("-w: not a number of seconds from 1 to 3600: %s", text);
    *seconds = static_cast<int32_t>(value);
    return true;
}

bool read_light(const char* text, LightRequest* light)
{
    if (std::strcmp(text, "on") == 0)
        *light = LightRequest::on;
    else if (std::strcmp(text, "off") == 0)
        *light = LightRequest::off;
    else
        return usage_error("--light: neither on nor off: %s", text);
    return true;
}

}  // namespace

OptionsResult read_check_options(int argc, char** argv, CheckOptions* options)
{
    static const option long_options[] = {
        {"light", required_argument, nullptr, light_option},
        {"help", no_argument, nullptr, help_option},
        {"version", no_argument, nullptr, version_option},
        {nullptr, 0, nullptr, 0},
    };
    opterr = 0;
    int option;
    while ((option = getopt_long(argc, argv, "+:d:w:h", long_options, nullptr)) != -1) {
        switch (option) {
        case 'd': options->device = optarg; break;
        case 'w':
            if (!read_watch(optarg, &options->watch_seconds)) return OptionsResult::usage_error;
            break;
        case light_option:
            if (!read_light(optarg, &options->light)) return OptionsResult::usage_error;
            break;
        case 'h':
        case help_option: usage(stdout); return OptionsResult::help;
        case version_option: std::puts("halvory-check " HALVORY_VERSION); return OptionsResult::help;
        case ':': option_error("option needs an argument: %s", argv); return OptionsResult::usage_error;
        default: option_error("invalid option: %s", argv); return OptionsResult::usage_error;
        }
    }
    if (optind < argc) options->program = argv[optind++];
    if (optind < argc) {
        usage_error("one program path only: %s", argv[optind]);
        return OptionsResult::usage_error;
    }
    if (options->program[0] == '\0') {
        usage_error("%sthe program path is empty", "");
        return OptionsResult::usage_error;
    }
    return OptionsResult::run;
}
