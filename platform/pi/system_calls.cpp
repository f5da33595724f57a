// The platform layer's system calls on the Pi: each is the real call, with its
// result and errno passed through unchanged; only the shell runs through the
// light script's runner.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include "platform/directory.h"
#include "platform/platform.h"
#include "platform/script_runner.h"

// A Pi 4's peripherals start at 0xFE000000, past what a signed 32-bit offset
// can name, so /dev/mem is mapped with a 64-bit off_t on 32-bit ARM as well.
static_assert(sizeof(off_t) == 8, "build with _FILE_OFFSET_BITS=64");
// Millisecond stamps and delay deadlines come from time_t seconds, which must
// not wrap in 2038 on 32-bit ARM.
static_assert(sizeof(time_t) == 8, "build with _TIME_BITS=64");

namespace platform {

int open(const char* path, int flags)
{
    return ::open(path, flags);
}

int close(int fd)
{
    return ::close(fd);
}

void* mmap(void* addr, size_t length, int prot, int flags, int fd, int64_t offset)
{
    return ::mmap(addr, length, prot, flags, fd, static_cast<off_t>(offset));
}

int munmap(void* addr, size_t length)
{
    return ::munmap(addr, length);
}

int ioctl(int fd, unsigned long request, void* arg)
{
    return ::ioctl(fd, request, arg);
}

long read(int fd, void* buffer, size_t size)
{
    return ::read(fd, buffer, size);
}

long write(int fd, const void* data, size_t size)
{
    return ::write(fd, data, size);
}

long send_without_waiting(int fd, const void* data, size_t size)
{
    return ::send(fd, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
}

long write_console(int fd, const void* data, size_t size)
{
    return ::write(fd, data, size);
}

long readlink(const char* path, char* buffer, size_t size)
{
    return ::readlink(path, buffer, size);
}

int list_directory(const char* path, EntryVisitor visit, void* context)
{
    return list_real_directory(path, visit, context);
}

int poll(pollfd* fds, unsigned long count, int timeout_ms)
{
    return ::poll(fds, count, timeout_ms);
}

// ppoll takes a relative timeout: the rest of the way to the deadline, from a
// clock reading that the vDSO answers without a system call.
int wait_until(pollfd* fds, unsigned long count, const timespec* deadline)
{
    constexpr long ns_per_s = 1000000000;
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    timespec rest{deadline->tv_sec - now.tv_sec, deadline->tv_nsec - now.tv_nsec};
    if (rest.tv_nsec < 0) {
        rest.tv_nsec += ns_per_s;
        rest.tv_sec -= 1;
    }
    if (rest.tv_sec < 0) rest = timespec{0, 0};
    return ::ppoll(fds, count, &rest, nullptr);
}

int clock_gettime(clockid_t clock, timespec* now)
{
    return ::clock_gettime(clock, now);
}

int clock_nanosleep(clockid_t clock, int flags, const timespec* deadline, timespec* remaining)
{
    return ::clock_nanosleep(clock, flags, deadline, remaining);
}

// The light script runs without the controller's privilege or descriptors.
int system(const char* command)
{
    return run_shell(command).status;
}

int system_limited(const char* command, int limit_ms, bool* timed_out)
{
    const ShellRun run = run_shell(command, limit_ms);
    *timed_out = run.timed_out;
    return run.status;
}

}  // namespace platform
