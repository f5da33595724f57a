/*
 * A preloaded library that counts heap allocations of the process it is
 * loaded into and, when that process ends, writes the count in decimal to
 * the file HALVORY_ALLOC_COUNT_DIR/PID. The simulator ends with _exit, which
 * runs no exit handlers, so _exit and _Exit are caught as well as a normal
 * exit. Processes started from it (the shell of the light script) count for
 * themselves, under their own process id.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stddef.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* old, size_t size);
void* __libc_memalign(size_t alignment, size_t size);

static unsigned long allocations;
static int reported;

static void count_one(void)
{
    __atomic_add_fetch(&allocations, 1, __ATOMIC_RELAXED);
}

void* malloc(size_t size)
{
    count_one();
    return __libc_malloc(size);
}

void* calloc(size_t count, size_t size)
{
    count_one();
    return __libc_calloc(count, size);
}

void* realloc(void* old, size_t size)
{
    count_one();
    return __libc_realloc(old, size);
}

void* aligned_alloc(size_t alignment, size_t size)
{
    count_one();
    return __libc_memalign(alignment, size);
}

void* memalign(size_t alignment, size_t size)
{
    count_one();
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** result, size_t alignment, size_t size)
{
    count_one();
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
    void* block = __libc_memalign(alignment, size);
    if (block == NULL) return ENOMEM;
    *result = block;
    return 0;
}

/* Writes without stdio and without allocating. */
static void report(void)
{
    if (__atomic_exchange_n(&reported, 1, __ATOMIC_RELAXED)) return;
    const char* dir = getenv("HALVORY_ALLOC_COUNT_DIR");
    if (dir == NULL) return;
    char path[4096];
    size_t n = 0;
    while (dir[n] != '\0' && n < sizeof path - 32) {
        path[n] = dir[n];
        ++n;
    }
    path[n++] = '/';
    char digits[24];
    int d = 0;
    for (long pid = (long)getpid(); pid > 0 || d == 0; pid /= 10) digits[d++] = (char)('0' + pid % 10);
    while (d > 0) path[n++] = digits[--d];
    path[n] = '\0';

    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return;
    char text[24];
    int t = 0;
    unsigned long value = __atomic_load_n(&allocations, __ATOMIC_RELAXED);
    char reversed[24];
    int r = 0;
    do {
        reversed[r++] = (char)('0' + value % 10);
        value /= 10;
    } while (value > 0);
    while (r > 0) text[t++] = reversed[--r];
    text[t++] = '\n';
    ssize_t written = write(fd, text, (size_t)t);
    (void)written;
    close(fd);
}

__attribute__((destructor)) static void report_at_exit(void)
{
    report();
}

void _exit(int status)
{
    report();
    for (;;) syscall(SYS_exit_group, status);
}

void _Exit(int status)
{
    report();
    for (;;) syscall(SYS_exit_group, status);
}
