// The console on a socket whose reader stops: nothing waits, lines are
// dropped whole and counted, and descriptor 1 keeps its flags. Run in a child
// process, whose standard output the console takes over.
#include "app/console.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int lines_written = 20000;  // far more than the socket and the queue hold

std::string read_available(int fd)
{
    std::string text;
    char chunk[4096];
    ssize_t got;
    while ((got = recv(fd, chunk, sizeof chunk, MSG_DONTWAIT)) > 0) text.append(chunk, static_cast<size_t>(got));
    return text;
}

// The child: writes while nobody reads, waits for the reader to catch up,
// writes one line more. A write that blocked would end it by the alarm.
[[noreturn]] void write_as_controller(int console, int told, int tell)
{
    dup2(console, STDOUT_FILENO);
    alarm(20);
    if (!install_console()) _exit(20);
    for (int i = 0; i < lines_written; ++i) {
        printf("line %d\n", i);
        flush_console();
    }
    char byte = 'w';
    if (write(tell, &byte, 1) != 1 || read(told, &byte, 1) != 1) _exit(21);
    printf("last\n");
    flush_console();
    _exit((fcntl(STDOUT_FILENO, F_GETFL) & O_NONBLOCK) != 0 ? 22 : 0);
}

TEST(Console, SocketThatNobodyReadsNeverBlocksAndGapsAreCounted)
{
    int pair[2], to_child[2], from_child[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    ASSERT_EQ(pipe2(to_child, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(from_child, O_CLOEXEC), 0);
    fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) write_as_controller(pair[0], to_child[0], from_child[1]);
    close(pair[0]);
    char byte;
    ASSERT_EQ(read(from_child[0], &byte, 1), 1);
    std::string text = read_available(pair[1]);
    ASSERT_EQ(write(to_child[1], &byte, 1), 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    text += read_available(pair[1]);
    close(pair[1]);
    ASSERT_TRUE(WIFEXITED(status)) << "the console blocked";
    ASSERT_EQ(WEXITSTATUS(status), 0) << "20: no console, 21: no word from the test, 22: O_NONBLOCK set on fd 1";

    // "line K" for K in order; each jump is told of by the count just before.
    int next = 0, gaps = 0;
    unsigned long pending = 0;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        ASSERT_NE(end, std::string::npos) << "a line cut at the end";
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        unsigned long dropped = 0;
        int k = -1;
        if (sscanf(line.c_str(), "console: %lu line", &dropped) == 1) {
            pending = dropped;
            ++gaps;
        } else if (sscanf(line.c_str(), "line %d", &k) == 1) {
            ASSERT_EQ(static_cast<unsigned long>(k - next), pending) << line;
            next = k + 1;
            pending = 0;
        } else {
            ASSERT_EQ(line, "last");
            EXPECT_EQ(static_cast<unsigned long>(lines_written - next), pending);
            EXPECT_EQ(start, text.size());
        }
    }
    EXPECT_GE(gaps, 1);
}

}  // namespace
