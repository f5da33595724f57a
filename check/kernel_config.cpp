#include "check/kernel_config.h"

#include <fcntl.h>
#include <limits.h>
#include <spawn.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "check/system_files.h"

extern char** environ;

namespace {

constexpr char option_name[] = "CONFIG_IO_STRICT_DEVMEM";
constexpr char release_file[] = "/proc/sys/kernel/osrelease";
constexpr char compressed_config[] = "/proc/config.gz";
// Absolute, so that no PATH decides what runs as root.
constexpr const char* gzip_paths[] = {"/usr/bin/gzip", "/bin/gzip"};

// "CONFIG_X=y" or "=m" sets it; "# CONFIG_X is not set" does not.
KernelOption scan_config(FILE* config)
{
    const size_t name_length = std::strlen(option_name);
    char line[512];
    while (std::fgets(line, sizeof line, config) != nullptr) {
        if (std::strncmp(line, option_name, name_length) == 0 && line[name_length] == '=')
            return line[name_length + 1] == 'y' ? KernelOption::set : KernelOption::not_set;
        if (std::strncmp(line, "# ", 2) == 0 && std::strncmp(line + 2, option_name, name_length) == 0 &&
            line[2 + name_length] == ' ')
            return KernelOption::not_set;
    }
    return KernelOption::not_set;  // a complete configuration names every option it sets
}

const char* kernel_release(char* buffer, size_t size)
{
    if (system_file_line(release_file, buffer, size)[0] != '\0') return buffer;
    utsname names;
    if (::uname(&names) != 0) return nullptr;
    std::snprintf(buffer, size, "%s", names.release);
    return buffer;
}

KernelOption from_plain_config(char* source, size_t size)
{
    char release[128];
    if (kernel_release(release, sizeof release) == nullptr) return KernelOption::unknown;
    char name[192];
    std::snprintf(name, sizeof name, "/boot/config-%s", release);
    char full[PATH_MAX];
    if (!system_path(name, full, sizeof full)) return KernelOption::unknown;
    FILE* config = std::fopen(full, "re");
    if (config == nullptr) return KernelOption::unknown;
    const KernelOption result = scan_config(config);
    std::fclose(config);
    std::snprintf(source, size, "%s", name);
    return result;
}

// /proc/config.gz through gzip, fed on its standard input: no file name and no
// shell reach the command.
KernelOption from_compressed_config(char* source, size_t size)
{
    char full[PATH_MAX];
    if (!system_path(compressed_config, full, sizeof full)) return KernelOption::unknown;
    const int input = ::open(full, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (input < 0) return KernelOption::unknown;
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(input);
        return KernelOption::unknown;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    pid_t child = -1;
    char arg0[] = "gzip";
    char arg1[] = "-dc";
    char* argv[] = {arg0, arg1, nullptr};
    int spawned = -1;
    for (const char* gzip : gzip_paths)
        if ((spawned = posix_spawn(&child, gzip, &actions, nullptr, argv, environ)) == 0) break;
    posix_spawn_file_actions_destroy(&actions);
    ::close(input);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        return KernelOption::unknown;
    }
    FILE* config = ::fdopen(out[0], "r");
    KernelOption result = KernelOption::unknown;
    if (config != nullptr) {
        result = scan_config(config);
        std::fclose(config);  // gzip may then end on a broken pipe: its status does not matter
    } else {
        ::close(out[0]);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (result != KernelOption::unknown) std::snprintf(source, size, "%s", compressed_config);
    return result;
}

}  // namespace

KernelOption io_strict_devmem(char* source, size_t size)
{
    source[0] = '\0';
    const KernelOption plain = from_plain_config(source, size);
    if (plain != KernelOption::unknown) return plain;
    return from_compressed_config(source, size);
}

bool kernel_command_line_has(const char* word)
{
    char line[4096];
    if (read_system_file("/proc/cmdline", line, sizeof line) < 0) return false;
    const size_t length = std::strlen(word);
    for (const char* p = line; (p = std::strstr(p, word)) != nullptr; p += length) {
        const bool starts = p == line || p[-1] == ' ';
        const char after = p[length];
        if (starts && (after == '\0' || after == ' ' || after == '\n')) return true;
    }
    return false;
}

const char* command_line_advice()
{
    if (system_file_exists("/etc/default/raspi-firmware"))
        return "Debian's Pi image: add it to /etc/default/raspi-extra-cmdline, run update-initramfs -u, reboot";
    if (system_file_exists("/boot/firmware/cmdline.txt"))
        return "add it to the one line of /boot/firmware/cmdline.txt and reboot";
    if (system_file_exists("/boot/cmdline.txt")) return "add it to the one line of /boot/cmdline.txt and reboot";
    if (system_file_exists("/etc/default/grub"))
        return "add it to GRUB_CMDLINE_LINUX in /etc/default/grub, run update-grub, reboot";
    return "add it to the kernel command line (Raspberry Pi OS, Ubuntu: /boot/firmware/cmdline.txt; "
           "GRUB: GRUB_CMDLINE_LINUX in /etc/default/grub) and reboot";
}

const char* lockdown_mode(char* buffer, size_t size)
{
    char text[128];
    if (system_file_line("/sys/kernel/security/lockdown", text, sizeof text)[0] == '\0') return nullptr;
    const char* open = std::strchr(text, '[');
    const char* close = open != nullptr ? std::strchr(open, ']') : nullptr;
    if (close == nullptr) return nullptr;
    std::snprintf(buffer, size, "%.*s", static_cast<int>(close - open - 1), open + 1);
    return std::strcmp(buffer, "none") == 0 ? nullptr : buffer;
}
