#include "sim/settings_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "sim/world.h"

namespace sim {

namespace {

constexpr char suffix[] = ".conf";
constexpr int simulator_failure = 2;

char path[max_path + sizeof suffix];
bool path_set = false;
timespec last_set{0, 0};

bool later(const timespec& a, const timespec& b)
{
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

// The scenario cannot be carried out: the run would test nothing.
[[noreturn]] void give_up(const char* what)
{
    std::fprintf(stderr, "halvory-sim: %s: %s: %s\n", settings_path(), what, std::strerror(errno));
    std::fflush(stdout);
    ::_exit(simulator_failure);
}

// The real time, or the previous time plus 1 ns when that is not later: the
// file system's own stamps are coarse, and the program looks for a change.
void move_modification_time(const timespec& before)
{
    timespec previous = later(before, last_set) ? before : last_set;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    if (!later(now, previous)) {
        now = previous;
        if (++now.tv_nsec == 1000000000) {
            now.tv_nsec = 0;
            ++now.tv_sec;
        }
    }
    const timespec times[2] = {{0, UTIME_OMIT}, now};
    if (::utimensat(AT_FDCWD, settings_path(), times, 0) != 0) give_up("cannot set its time");
    last_set = now;
}

timespec current_modification_time()
{
    struct stat info {};
    if (::stat(settings_path(), &info) != 0) return timespec{0, 0};
    return info.st_mtim;
}

}  // namespace

void settings_set_program(const char* program_path)
{
    std::snprintf(path, sizeof path, "%s%s", program_path, suffix);
    path_set = true;
}

const char* settings_path()
{
    if (!path_set) settings_set_program(program_invocation_name);
    return path;
}

void settings_write(const char* text, size_t length)
{
    const timespec before = current_modification_time();
    int fd = ::open(settings_path(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) give_up("cannot write");
    while (length > 0) {
        ssize_t written = ::write(fd, text, length);
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) give_up("cannot write");
        text += written;
        length -= static_cast<size_t>(written);
    }
    ::close(fd);
    move_modification_time(before);
}

void settings_touch()
{
    const timespec before = current_modification_time();
    int fd = ::open(settings_path(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) give_up("cannot create");
    ::close(fd);
    move_modification_time(before);
}

void settings_remove()
{
    if (::unlink(settings_path()) != 0 && errno != ENOENT) give_up("cannot remove");
}

void settings_reset() { last_set = timespec{0, 0}; }

}  // namespace sim
