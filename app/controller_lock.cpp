#include "app/controller_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "platform/system_files.h"

namespace {

// The path under the system's root; false where there are no system files.
bool rooted(const char* path, char* buffer, size_t size)
{
    const char* const root = platform::system_root();
    if (root == nullptr) return false;
    const int length = std::snprintf(buffer, size, "%s%s", root, path);
    return length > 0 && static_cast<size_t>(length) < size;
}

struct flock whole_file(short type)
{
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    return lock;
}

}  // namespace

void take_controller_lock()
{
    char folder[512], path[512];
    if (!rooted(controller_lock_folder, folder, sizeof folder) || !rooted(controller_lock_path, path, sizeof path))
        return;
    mkdir(folder, 0755);
    // Kept open, and so locked, until the process ends; a lock it cannot
    // take is no error.
    const int fd = open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0644);
    if (fd < 0) return;
    struct flock lock = whole_file(F_WRLCK);
    if (fcntl(fd, F_SETLK, &lock) != 0) close(fd);
}

long controller_lock_holder()
{
    char path[512];
    if (!rooted(controller_lock_path, path, sizeof path)) return 0;
    const int fd = open(path, O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return 0;
    struct flock lock = whole_file(F_WRLCK);
    const bool asked = fcntl(fd, F_GETLK, &lock) == 0;
    close(fd);
    return asked && lock.l_type != F_UNLCK ? static_cast<long>(lock.l_pid) : 0;
}
