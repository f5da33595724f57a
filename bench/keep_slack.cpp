// A preload library that keeps a program at the timer slack it inherited: it
// ignores PR_SET_TIMERSLACK and passes every other prctl on to the kernel.
// With it the benchmark runs the unchanged controller as if it kept the
// kernel's default slack, to show what its own 1 ns slack gains.
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdarg>

extern "C" int prctl(int option, ...)
{
    va_list args;
    va_start(args, option);
    const unsigned long a2 = va_arg(args, unsigned long);
    const unsigned long a3 = va_arg(args, unsigned long);
    const unsigned long a4 = va_arg(args, unsigned long);
    const unsigned long a5 = va_arg(args, unsigned long);
    va_end(args);
    if (option == PR_SET_TIMERSLACK) return 0;
    return static_cast<int>(syscall(SYS_prctl, option, a2, a3, a4, a5));
}
