#include "app/settings_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    // The path may have been replaced since the stat: O_NONBLOCK keeps a FIFO
    // from holding the open, O_NOCTTY keeps a terminal from becoming ours.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return text;
    struct stat info;
    const bool stated = fstat(fd, &info) == 0;
    if (!stated || !S_ISREG(info.st_mode)) {
        text.result = stated ? SettingsReadResult::not_regular : SettingsReadResult::cannot_open;
        close(fd);
        return text;
    }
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
