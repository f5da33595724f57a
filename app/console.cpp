#include "app/console.h"

#include <errno.h>
#include <limits.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "app/line_queue.h"

namespace {

// Eight minutes of a line in every cycle (someone moving about a bright
// room), hours of the usual output: a reader that stalls for longer costs
// lines, never the loop's schedule.
constexpr size_t queue_size = 16384;

char queue_storage[queue_size];
LineQueue queue(queue_storage, sizeof queue_storage);
// The program's stream into the queue, and its own buffer, so that the C
// library allocates none while the loop runs.
char stream_buffer[BUFSIZ];
FILE* sink = nullptr;
ConsoleKind kind = ConsoleKind::stream;


// Through the former stdout, so that whatever stands behind it (the simulated
// board traces each line there) sees the bytes as they reach descriptor 1.
// False when the write failed: those bytes are lost, as a failed flush loses
// them.
bool write_through_sink(const char* data, size_t length)
{
    const bool written = fwrite(data, 1, length, sink) == length;
    const bool flushed = fflush(sink) == 0;
    clearerr(sink);
    return written && flushed;
}

bool pipe_has_room()
{
    pollfd entry = {STDOUT_FILENO, POLLOUT, 0};
    int ready;
    do
        ready = poll(&entry, 1, 0);
    while (ready < 0 && errno == EINTR);
    // A pipe whose reader has gone is "ready" too: the write then fails at
    // once with EPIPE instead of waiting.
    return ready > 0 && (entry.revents & (POLLOUT | POLLERR)) != 0;
}

// One step of sending; false when the reader takes nothing more now.
bool send_some()
{
    switch (kind) {
    case ConsoleKind::pipe: {
        if (!pipe_has_room())
            return false;
        // Up to PIPE_BUF bytes fit whole into a pipe that poll says has room.
        const size_t length = queue.whole_lines_within(PIPE_BUF);
        write_through_sink(queue.pending(), length);
        queue.sent(length);
        return true;
    }
    case ConsoleKind::socket: {
        ssize_t done;
        do
            done = send(STDOUT_FILENO, queue.pending(), queue.whole_lines_within(PIPE_BUF),
                        MSG_DONTWAIT | MSG_NOSIGNAL);
        while (done < 0 && errno == EINTR);
        if (done < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return false;
        // A part of a line that went out is followed by its rest next time.
        queue.sent(done > 0 ? static_cast<size_t>(done) : queue.whole_lines_within(PIPE_BUF));
        return true;
    }
    case ConsoleKind::stream:
        break;
    }
    const size_t length = queue.pending_length();
    write_through_sink(queue.pending(), length);
    queue.sent(length);
    return true;
}

void send_pending()
{
    while (queue.pending_length() > 0 && send_some())
        continue;
}

// Whoever flushes stdout (the loop, or a last flush before the process ends)
// sends what the reader takes at once.
ssize_t into_queue(void*, const char* data, size_t length)
{
    queue.append(data, length);
    send_pending();
    return static_cast<ssize_t>(length);
}

}  // namespace

ConsoleKind console_kind(int fd)
{
    struct stat info;
    if (fstat(fd, &info) != 0)
        return ConsoleKind::stream;
    if (S_ISFIFO(info.st_mode))
        return ConsoleKind::pipe;
    if (S_ISSOCK(info.st_mode))
        return ConsoleKind::socket;
    return ConsoleKind::stream;
}

bool install_console()
{
    cookie_io_functions_t functions = {};
    functions.write = into_queue;
    FILE* stream = fopencookie(nullptr, "w", functions);
    if (stream == nullptr)
        return false;
    setvbuf(stream, stream_buffer, _IOFBF, sizeof stream_buffer);
    fflush(stdout);
    sink = stdout;
    kind = console_kind(STDOUT_FILENO);
    stdout = stream;
    return true;
}

void flush_console()
{
    fflush(stdout);
    // Lines that waited go out now if the reader takes them again, also in
    // a cycle that wrote none.
    if (sink != nullptr)
        send_pending();
}
