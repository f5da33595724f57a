#include "sim/room/settings_file.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>

namespace sim {

namespace {

constexpr char suffix[] = ".conf";
// Beside the settings file, so that renaming it over stays in one file system.
constexpr char rename_name[] = ".halvory-sim-settings.new";
constexpr int simulator_failure = 2;

// Any path the system can name; the program accepts up to 1024 bytes.
char path[PATH_MAX + sizeof suffix];
char new_path[PATH_MAX + sizeof rename_name];
char link_target[PATH_MAX];
bool path_set = false;
bool path_fits = true;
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

void check_path_fits(const char* what)
{
    if (path_fits) return;
    errno = ENAMETOOLONG;
    give_up(what);
}

// The real time, or the previous time plus 1 ns when that is not later: the
// file system's own stamps are coarse, and the program looks for a change.
void move_modification_time(const char* file, const timespec& before, int flags = 0)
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
    if (::utimensat(AT_FDCWD, file, times, flags) != 0) give_up("cannot set its time");
    last_set = now;
}

timespec current_modification_time()
{
    struct stat info {};
    if (::stat(settings_path(), &info) != 0) return timespec{0, 0};
    return info.st_mtim;
}

// Removes whatever is at the path, an empty folder too; a missing one is fine.
void clear_path()
{
    if (::unlink(settings_path()) == 0 || errno == ENOENT) return;
    if ((errno == EISDIR || errno == EPERM) && ::rmdir(settings_path()) == 0) return;
    give_up("cannot remove");
}

// Writing must reach a regular file: a FIFO nobody reads would block, a
// folder cannot be written, and a link to a device would write the device.
void make_way_for_a_file()
{
    struct stat info {};
    if (::stat(settings_path(), &info) == 0 && S_ISREG(info.st_mode)) return;
    struct stat entry {};
    if (::lstat(settings_path(), &entry) == 0) clear_path();
}

void write_file(const char* file, int flags, const char* text, size_t length)
{
    int fd = ::open(file, O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0644);
    if (fd < 0) give_up("cannot write");
    while (length > 0) {
        ssize_t written = ::write(fd, text, length);
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) give_up("cannot write");
        text += written;
        length -= static_cast<size_t>(written);
    }
    ::close(fd);
}

// The folder part of the settings path, with its slash; "" for a bare name.
size_t folder_length()
{
    const char* slash = std::strrchr(settings_path(), '/');
    return slash != nullptr ? static_cast<size_t>(slash - path) + 1 : 0;
}

}  // namespace

void settings_set_program(const char* program_path)
{
    const int n = std::snprintf(path, sizeof path, "%s%s", program_path, suffix);
    path_fits = n >= 0 && static_cast<size_t>(n) < sizeof path;
    path_set = true;
}

const char* settings_path()
{
    if (!path_set) settings_set_program(program_invocation_name);
    return path;
}

void settings_write(const char* text, size_t length)
{
    check_path_fits("cannot write");
    make_way_for_a_file();
    const timespec before = current_modification_time();
    write_file(settings_path(), O_TRUNC, text, length);
    move_modification_time(settings_path(), before);
}

void settings_touch()
{
    check_path_fits("cannot create");
    struct stat info {};
    struct stat entry {};
    const bool missing = ::stat(settings_path(), &info) != 0;
    if (!missing && !S_ISREG(info.st_mode) && ::lstat(settings_path(), &entry) == 0) {
        // A FIFO, a folder or a link to something that is no file stays what it
        // is; only its own time moves: a link's, never that of a device it
        // points to.
        move_modification_time(settings_path(), entry.st_mtim, AT_SYMLINK_NOFOLLOW);
        return;
    }
    make_way_for_a_file();  // a dangling link gives way to the new file
    const timespec before = current_modification_time();
    write_file(settings_path(), 0, "", 0);
    move_modification_time(settings_path(), before);
}

void settings_rename(const char* text, size_t length)
{
    check_path_fits("cannot write");
    const size_t folder = folder_length();
    std::memcpy(new_path, settings_path(), folder);
    std::memcpy(new_path + folder, rename_name, sizeof rename_name);
    const timespec before = current_modification_time();
    write_file(new_path, O_TRUNC, text, length);
    move_modification_time(new_path, before);
    if (::rename(new_path, settings_path()) != 0) give_up("cannot rename over");
}

void settings_remove()
{
    check_path_fits("cannot remove");
    clear_path();
}

void settings_fifo()
{
    check_path_fits("cannot make a FIFO");
    clear_path();
    if (::mkfifo(settings_path(), 0644) != 0) give_up("cannot make a FIFO");
}

void settings_dir()
{
    check_path_fits("cannot make a folder");
    clear_path();
    if (::mkdir(settings_path(), 0755) != 0) give_up("cannot make a folder");
}

void settings_link(const char* target, size_t length)
{
    check_path_fits("cannot link");
    if (length >= sizeof link_target) {
        errno = ENAMETOOLONG;
        give_up("cannot link");
    }
    std::memcpy(link_target, target, length);
    link_target[length] = '\0';
    clear_path();
    if (::symlink(link_target, settings_path()) != 0) give_up("cannot link");
}

void settings_reset()
{
    last_set = timespec{0, 0};
}

}  // namespace sim
