// Fuzzes the settings reader: each input is written as the settings file with
// a new modification time, read by config(), and the settings and the echo it
// leaves must be those that the reference reader gives.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/settings.h"
#include "tests/fuzz/settings_reference.h"

namespace {

std::string folder;
std::string settings_path;
std::string echo_path;
int64_t mtime_step = 0;

// Each input is written, truncated and read back: on a disk's file system
// that costs more than the reading under test. A tmpfs folder where there is
// one, /tmp otherwise.
std::string work_folder_pattern()
{
    struct stat info;
    const bool shared_memory = stat("/dev/shm", &info) == 0 && S_ISDIR(info.st_mode) && access("/dev/shm", W_OK) == 0;
    return std::string(shared_memory ? "/dev/shm" : "/tmp") + "/halvory-fuzz-settings.XXXXXX";
}

void give_up(const char* what)
{
    std::perror(what);
    std::abort();
}

void write_file(const std::string& path, const uint8_t* data, size_t size)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) give_up("settings file");
    for (size_t done = 0; done < size;) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) give_up("write");
        done += static_cast<size_t>(n);
    }
    // Every input gets a later modification time, so that config() reads it.
    ++mtime_step;
    const timespec times[2] = {{mtime_step, 0}, {mtime_step, 0}};
    if (futimens(fd, times) != 0) give_up("futimens");
    close(fd);
}

// What config() wrote to standard output since the last call; then empties it.
std::string take_echo()
{
    std::fflush(stdout);
    std::string text;
    FILE* file = std::fopen(echo_path.c_str(), "r");
    if (file == nullptr) give_up("echo file");
    for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
    std::fclose(file);
    if (ftruncate(fileno(stdout), 0) != 0) give_up("ftruncate");
    std::rewind(stdout);
    return text;
}

void check(bool ok, const char* what, const std::string& expected, const std::string& actual)
{
    if (ok) return;
    std::fprintf(stderr, "settings reader differs from the reference: %s\nexpected: %s\nactual:   %s\n", what,
                 expected.c_str(), actual.c_str());
    std::abort();
}

std::string show(const reference::Settings& s)
{
    return std::to_string(s.lux_threshold) + " " + std::to_string(s.delay_light_off) + " " +
           std::to_string(s.light_ctrl_cycle);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    std::string name = work_folder_pattern();
    if (mkdtemp(&name[0]) == nullptr) give_up("mkdtemp");
    folder = name;
    settings_path = folder + "/halvory.conf";
    echo_path = folder + "/echo";
    if (std::freopen(echo_path.c_str(), "w", stdout) == nullptr) give_up("freopen");
    std::atexit([] {
        unlink(settings_path.c_str());
        unlink(echo_path.c_str());
        rmdir(folder.c_str());
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Values that no key of the input set must keep; they differ from the
    // built-in ones, so a reader that resets them is caught.
    const reference::Settings before = {7, 7000, 3000};
    lux_threshold = before.lux_threshold;
    delay_light_off = before.delay_light_off;
    light_ctrl_cycle = before.light_ctrl_cycle;

    write_file(settings_path, data, size);
    config(settings_path.c_str());
    const std::string echo = take_echo();

    const reference::Settings expected =
        reference::read_settings(std::string(reinterpret_cast<const char*>(data), size), before);
    const reference::Settings actual = {lux_threshold, delay_light_off, light_ctrl_cycle};
    check(expected.lux_threshold == actual.lux_threshold && expected.delay_light_off == actual.delay_light_off &&
              expected.light_ctrl_cycle == actual.light_ctrl_cycle,
          "settings", show(expected), show(actual));
    check(echo == reference::echo(expected), "echo", reference::echo(expected), echo);

    // The same file again, unchanged: no reading and no echo.
    config(settings_path.c_str());
    const std::string second = take_echo();
    check(second.empty(), "echo of an unchanged file", "", second);
    return 0;
}
