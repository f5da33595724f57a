// The process's own set-up before anything else: closed standard descriptors
// on /dev/null, SIGPIPE ignored, 1 ns timer slack. Each case runs in a child,
// which owns its descriptors and dispositions.
#include "app/process_start.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <initializer_list>

namespace {

// Runs check in a child after closing the descriptors; its exit code is 0
// when every check held, else the number of the first that failed.
int in_child(std::initializer_list<int> closed, int (*check)())
{
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        for (int fd : closed) close(fd);
        prepare_process();
        _exit(check());
    }
    int status = -1;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + status;
}

bool on_dev_null(int fd)
{
    struct stat null_info, info;
    return stat("/dev/null", &null_info) == 0 && fstat(fd, &info) == 0 && S_ISCHR(info.st_mode) &&
           info.st_rdev == null_info.st_rdev && (fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDWR;
}

TEST(ProcessStart, ClosedStandardDescriptorsOpenOnDevNull)
{
    EXPECT_EQ(in_child({0, 1, 2}, [] { return on_dev_null(0) ? on_dev_null(1) ? on_dev_null(2) ? 0 : 3 : 2 : 1; }), 0);
    // Standard output alone: the lowest free number is 1 here.
    EXPECT_EQ(in_child({1}, [] { return on_dev_null(1) ? 0 : 1; }), 0);
}

TEST(ProcessStart, IgnoresSigpipeAndSetsTheSmallestTimerSlack)
{
    EXPECT_EQ(in_child({},
                       [] {
                           struct sigaction action;
                           if (sigaction(SIGPIPE, nullptr, &action) != 0 || action.sa_handler != SIG_IGN) return 1;
                           return prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0) == 1 ? 0 : 2;
                       }),
              0);
}

}  // namespace
