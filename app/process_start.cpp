#include "app/process_start.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

constexpr int last_standard_fd = 2;
constexpr unsigned long smallest_timer_slack_ns = 1;

bool is_closed(int fd)
{
    return fcntl(fd, F_GETFD) == -1 && errno == EBADF;
}

}  // namespace

void open_missing_standard_descriptors()
{
    // Taken in order, the lowest free number is the closed one.
    for (int fd = 0; fd <= last_standard_fd; ++fd) {
        if (!is_closed(fd)) continue;
        const int null_fd = open("/dev/null", O_RDWR);
        if (null_fd < 0) return;
        if (null_fd != fd) {
            dup2(null_fd, fd);
            close(null_fd);
        }
    }
}

void ignore_broken_pipes()
{
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
}

void tighten_timer_slack()
{
    prctl(PR_SET_TIMERSLACK, smallest_timer_slack_ns, 0, 0, 0);
}

void prepare_process()
{
    open_missing_standard_descriptors();
    ignore_broken_pipes();
    tighten_timer_slack();
}
