#include "check/system_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/system_files.h"

bool system_path(const char* path, char* out, size_t size)
{
    const char* root = platform::system_root();
    if (root == nullptr) return false;
    const int n = std::snprintf(out, size, "%s%s", root, path);
    return n >= 0 && static_cast<size_t>(n) < size;
}

namespace {

long read_fd(int fd, char* buffer, size_t size)
{
    size_t length = 0;
    while (length + 1 < size) {
        const ssize_t got = ::read(fd, buffer + length, size - 1 - length);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        if (got == 0) break;
        length += static_cast<size_t>(got);
    }
    buffer[length] = '\0';
    return static_cast<long>(length);
}

}  // namespace

long read_system_file(const char* path, char* buffer, size_t size)
{
    if (size == 0) {
        errno = EINVAL;
        return -1;
    }
    buffer[0] = '\0';
    char full[PATH_MAX];
    if (system_path(path, full, sizeof full)) {
        // Non-blocking, so that a FIFO put in a file's place cannot hold the check.
        const int fd = ::open(full, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd >= 0) {
            struct stat info;
            long result = -1;
            if (::fstat(fd, &info) != 0)
                result = -1;
            else if (S_ISDIR(info.st_mode))
                errno = EISDIR;
            else if (!S_ISREG(info.st_mode))
                errno = EINVAL;
            else
                result = read_fd(fd, buffer, size);
            ::close(fd);
            return result;
        }
        if (errno != ENOENT) return -1;
    }
    const long n = platform::board_file(path, buffer, size - 1);
    if (n >= 0) buffer[n] = '\0';
    return n;
}

bool system_file_exists(const char* path)
{
    char full[PATH_MAX];
    struct stat info;
    if (system_path(path, full, sizeof full) && ::lstat(full, &info) == 0) return true;
    char probe[1];
    return platform::board_file(path, probe, sizeof probe) >= 0;
}

bool list_system_folder(const char* path, bool (*visit)(const char* name, void* data), void* data)
{
    char full[PATH_MAX];
    if (!system_path(path, full, sizeof full)) return false;
    DIR* folder = ::opendir(full);
    if (folder == nullptr) return false;
    while (const dirent* entry = ::readdir(folder)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        if (!visit(entry->d_name, data)) break;
    }
    ::closedir(folder);
    return true;
}

const char* system_file_line(const char* path, char* buffer, size_t size)
{
    if (read_system_file(path, buffer, size) < 0) buffer[0] = '\0';
    buffer[std::strcspn(buffer, "\n")] = '\0';
    return buffer;
}
