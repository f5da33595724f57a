// The platform layer: every entry point through which the controller touches
// hardware or time. app/, drivers/ and rpio/ reach the SoC's registers, the
// device nodes, the clocks and the shell only through these functions.
//
// Two implementations exist: platform/pi/ (the real calls, single volatile
// register accesses) and sim/ (the simulated board). Both are linked below the
// same object code, so the functions are out of line on purpose.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

struct pollfd;

namespace platform {

// One 32-bit load or store of a device register, exactly once, in program order.
uint32_t read32(const volatile uint32_t* reg);
void write32(volatile uint32_t* reg, uint32_t value);

// Thin system-call wrappers: -1 with errno on failure, as the calls themselves.
int open(const char* path, int flags);
int close(int fd);
// The offset is 64-bit on every target: a Pi 4's peripherals lie above 2 GiB.
void* mmap(void* addr, size_t length, int prot, int flags, int fd, int64_t offset);
int munmap(void* addr, size_t length);
int ioctl(int fd, unsigned long request, void* arg);
// Reads and writes on device nodes and on the kernel's attribute files.
long read(int fd, void* buffer, size_t size);
long write(int fd, const void* data, size_t size);
// A send on a socket that never waits and raises no SIGPIPE (MSG_DONTWAIT,
// MSG_NOSIGNAL): what send() returns.
long send_without_waiting(int fd, const void* data, size_t size);
// A write to the console's own descriptor (the terminal of standard output,
// opened anew without blocking): what write() returns. The simulated board
// sees those bytes as written to standard output.
long write_console(int fd, const void* data, size_t size);
// The target of a symbolic link, not NUL-terminated: its length, or -1.
long readlink(const char* path, char* buffer, size_t size);
// Hands each name in a folder, "." and ".." left out, to visit, in the order
// the system lists them. 0, or -1 with errno when the folder cannot be read.
using EntryVisitor = void (*)(const char* name, void* context);
int list_directory(const char* path, EntryVisitor visit, void* context);
// Waits until one of the descriptors is ready, as poll() does.
int poll(struct pollfd* fds, unsigned long count, int timeout_ms);
// Waits until one of the descriptors is ready or the monotonic clock reaches
// the absolute deadline: the number ready, 0 at the deadline, -1 with errno
// (EINTR when a signal came). A deadline already past looks once without
// waiting. An idle wait is one system call, as a sleep to the deadline is.
int wait_until(struct pollfd* fds, unsigned long count, const timespec* deadline);

int clock_gettime(clockid_t clock, timespec* now);
// Returns 0 or an error number, like clock_nanosleep itself.
int clock_nanosleep(clockid_t clock, int flags, const timespec* deadline, timespec* remaining);

// Runs a command line through the system shell and waits for it, with the
// status system() gives; the command runs without the caller's descriptors,
// signals, session or privilege (platform/script_runner.h).
int system(const char* command);
// The same run, for the check program: the command's whole session is killed
// once limit_ms have passed. Returns the status; timed_out tells of the kill.
int system_limited(const char* command, int limit_ms, bool* timed_out);

}  // namespace platform

// Board information, named as the Raspberry Pi host support library names it.
// Either that library provides these, or our own reader of the device tree does.
extern "C" unsigned bcm_host_get_peripheral_address(void);
extern "C" int bcm_host_get_model_type(void);
