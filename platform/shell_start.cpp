#include "platform/shell_start.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

// The child runs in the caller's memory on its own stack: code built with
// AddressSanitizer would poison and check shadow memory for a stack that the
// sanitizer does not know, and a sanitizer's report could wait for a lock
// that another thread of the caller holds. So the child's functions carry no
// sanitizer instrumentation, and every call they make is a plain system call
// through syscall(), which no sanitizer intercepts (sigaction, prctl and
// _exit are intercepted).
#if defined(__GNUC__)
#define HALVORY_CHILD_CODE __attribute__((no_sanitize("address", "undefined")))
#else
#define HALVORY_CHILD_CODE
#endif

namespace platform {

namespace {

constexpr const char shell_path[] = "/bin/sh";
constexpr int shell_not_run = 127;  // the exit code system() gives for that
constexpr unsigned first_closed_fd = 3;
// The kernel's signal set: 64 signals on every Linux architecture.
constexpr int kernel_signals = 64;
constexpr size_t kernel_sigset_bytes = kernel_signals / 8;
constexpr size_t kernel_sigset_words = kernel_sigset_bytes / sizeof(unsigned long);
// The child's own frames take a few hundred bytes; the page below the stack
// is left inaccessible, so that an overflow ends the child instead of
// writing into the caller's memory.
constexpr size_t child_stack_bytes = 64 * 1024;

// What the child needs, prepared by the caller, which stays suspended (and
// with it its stack, where this lies) until the child has executed the shell.
struct ChildPlan {
    char* const* argv;
    long descriptor_limit;  // for kernels without close_range
};

[[noreturn]] HALVORY_CHILD_CODE void child_fail()
{
    for (;;) syscall(SYS_exit_group, shell_not_run);
}

// A kernel sigaction of all zeros is SIG_DFL, no flags and an empty mask,
// whatever the architecture's field order; four words cover every layout.
HALVORY_CHILD_CODE void default_signals()
{
    const unsigned long default_action[4] = {};
    for (int signal_number = 1; signal_number <= kernel_signals; ++signal_number)
        syscall(SYS_rt_sigaction, signal_number, default_action, nullptr,
                kernel_sigset_bytes);  // fails only where it cannot apply
    const unsigned long none[kernel_sigset_words] = {};
    syscall(SYS_rt_sigprocmask, SIG_SETMASK, none, nullptr, kernel_sigset_bytes);
}

HALVORY_CHILD_CODE bool input_from_null()
{
    const long null_fd = syscall(SYS_openat, AT_FDCWD, "/dev/null", O_RDONLY);
    if (null_fd < 0) return false;
    return null_fd == STDIN_FILENO || syscall(SYS_dup3, null_fd, STDIN_FILENO, 0) == STDIN_FILENO;
}

HALVORY_CHILD_CODE void close_descriptors_above_standard(long limit)
{
#ifdef SYS_close_range
    if (syscall(SYS_close_range, first_closed_fd, ~0U, 0) == 0) return;
#endif
    for (long fd = first_closed_fd; fd < limit; ++fd) syscall(SYS_close, fd);
}

HALVORY_CHILD_CODE bool drop_capabilities()
{
    // With no_new_privs, executing the shell cannot raise them again, not even
    // for root, whose exec otherwise regains the full permitted set.
    if (syscall(SYS_prctl, PR_SET_NO_NEW_PRIVS, 1L, 0L, 0L, 0L) != 0) return false;
    // Kernels without ambient capabilities (before 4.3) refuse the call and
    // have none to clear.
    if (syscall(SYS_prctl, PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0L, 0L, 0L) != 0 && errno != EINVAL) return false;
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3] = {};
    return syscall(SYS_capset, &header, none) == 0;
}

// The child, from the clone to the exec. It starts with every signal blocked,
// so that none of the caller's handlers can run in the shared memory before
// the dispositions are back at their defaults. errno, which syscall() sets on
// a failure, is the suspended caller's: it reads it only after a failed clone.
HALVORY_CHILD_CODE int become_shell(void* argument)
{
    const ChildPlan* plan = static_cast<const ChildPlan*>(argument);
    if (syscall(SYS_setsid) < 0) child_fail();
    default_signals();
    if (!input_from_null()) child_fail();
    close_descriptors_above_standard(plan->descriptor_limit);
    if (!drop_capabilities()) child_fail();
    syscall(SYS_execve, shell_path, plan->argv, environ);
    child_fail();
}

long descriptor_limit()
{
    struct rlimit limit;
    return getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY ? static_cast<long>(limit.rlim_cur)
                                                                                    : sysconf(_SC_OPEN_MAX);
}

// The caller's signal mask, saved while every signal is blocked. Raw calls:
// the C library's own would leave its internal signals deliverable.
void block_all_signals(unsigned long (&saved)[kernel_sigset_words])
{
    unsigned long all[kernel_sigset_words];
    for (unsigned long& word : all) word = ~0UL;
    syscall(SYS_rt_sigprocmask, SIG_SETMASK, all, saved, kernel_sigset_bytes);
}

void restore_signal_mask(const unsigned long (&saved)[kernel_sigset_words])
{
    syscall(SYS_rt_sigprocmask, SIG_SETMASK, saved, nullptr, kernel_sigset_bytes);
}

}  // namespace

pid_t start_shell(const char* command)
{
    char shell_name[] = "sh";
    char option[] = "-c";
    char* const argv[] = {shell_name, option, const_cast<char*>(command), nullptr};
    ChildPlan plan = {argv, descriptor_limit()};

    const size_t guard = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* const stack = mmap(nullptr, guard + child_stack_bytes, PROT_READ | PROT_WRITE,
                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED) return -1;
    if (mprotect(stack, guard, PROT_NONE) != 0) {
        const int error = errno;
        munmap(stack, guard + child_stack_bytes);
        errno = error;
        return -1;
    }

    unsigned long saved_mask[kernel_sigset_words];
    block_all_signals(saved_mask);
    // The stack grows down from its top on every architecture this runs on.
    char* const top = static_cast<char*>(stack) + guard + child_stack_bytes;
    const pid_t pid = clone(become_shell, top, CLONE_VM | CLONE_VFORK | SIGCHLD, &plan);
    const int error = errno;
    restore_signal_mask(saved_mask);
    munmap(stack, guard + child_stack_bytes);
    errno = error;
    return pid;
}

}  // namespace platform
