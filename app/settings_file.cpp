#include "app/settings_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

FileTime mtime_of(const struct stat& info)
{
    return {static_cast<int64_t>(info.st_mtim.tv_sec), static_cast<int64_t>(info.st_mtim.tv_nsec)};
}

// read(), again after a signal.
ssize_t read_some(int fd, char* buffer, size_t size)
{
    ssize_t got;
    do got = read(fd, buffer, size);
    while (got < 0 && errno == EINTR);
    return got;
}

// A descriptor that names the file without opening it: neither a FIFO's
// reader nor a device's driver sees it. -1 when there is nothing to open, or
// the path does not name a regular file now.
int regular_file_path(const char* path, struct stat* info, SettingsReadResult* refusal)
{
    const int fd = open(path, O_PATH | O_CLOEXEC);
    if (fd < 0) return -1;
    const bool stated = fstat(fd, info) == 0;
    if (stated && S_ISREG(info->st_mode)) return fd;
    *refusal = stated ? SettingsReadResult::not_regular : SettingsReadResult::cannot_open;
    close(fd);
    return -1;
}

}  // namespace

bool same_time(const FileTime& a, const FileTime& b)
{
    return memcmp(&a, &b, sizeof a) == 0;
}

SettingsFileInfo stat_settings_file(const char* path)
{
    struct stat info;
    if (stat(path, &info) != 0) return {SettingsFileKind::missing, {0, 0}};
    return {S_ISREG(info.st_mode) ? SettingsFileKind::regular : SettingsFileKind::not_regular, mtime_of(info)};
}

SettingsText read_settings_text(const char* path, char* buffer)
{
    SettingsText text = {SettingsReadResult::cannot_open, 0, false, false};
    // The path may have been replaced since the stat, by a link to a FIFO or a
    // device, say: only the regular file that the path names at this moment
    // is opened, through its own descriptor, and so nothing else ever is.
    struct stat info;
    const int path_fd = regular_file_path(path, &info, &text.result);
    if (path_fd < 0) return text;
    char own_path[32];
    snprintf(own_path, sizeof own_path, "/proc/self/fd/%d", path_fd);
    // The same file, now open for reading; O_NONBLOCK and O_NOCTTY change
    // nothing for it and stay as a second guard.
    const int fd = open(own_path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    close(path_fd);
    if (fd < 0) return text;
    text.result = SettingsReadResult::read;
    while (text.length < settings_read_limit) {
        const ssize_t got = read_some(fd, buffer + text.length, settings_read_limit - text.length);
        if (got == 0) break;
        if (got < 0) {
            text.read_error = true;
            break;
        }
        text.length += static_cast<size_t>(got);
    }
    // Nothing past the limit is read: the file's size tells a file of exactly
    // the limit from a longer one, whose last piece is cut.
    text.past_limit = text.length == settings_read_limit && info.st_size > static_cast<off_t>(settings_read_limit);
    close(fd);
    return text;
}
