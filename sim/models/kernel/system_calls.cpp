// The platform layer's calls on the kernel's drivers, in the simulator: for
// now the real calls, on real files.
#include <dirent.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/platform.h"

namespace platform {

long read(int fd, void* buffer, size_t size) { return ::read(fd, buffer, size); }

long write(int fd, const void* data, size_t size) { return ::write(fd, data, size); }

long readlink(const char* path, char* buffer, size_t size) { return ::readlink(path, buffer, size); }

int list_directory(const char*, EntryVisitor, void*)
{
    errno = ENOENT;
    return -1;
}

int poll(pollfd* fds, unsigned long count, int timeout_ms) { return ::poll(fds, count, timeout_ms); }

}  // namespace platform
