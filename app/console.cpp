#include "app/console.h"

#include <errno.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "app/line_queue.h"
#include "platform/platform.h"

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
// Bytes whose write failed are lost, as a failed flush loses them.
void write_through_sink(const char* data, size_t length)
{
    fwrite(data, 1, length, sink);
    fflush(sink);
    clearerr(sink);
    queue.sent(length);
}

bool pipe_has_room()
{
    pollfd entry = {STDOUT_FILENO, POLLOUT, 0};
    int ready;
    do ready = poll(&entry, 1, 0);
    while (ready < 0 && errno == EINTR);
    // A pipe whose reader has gone is "ready" too: the write then fails at
    // once with EPIPE instead of waiting.
    return ready > 0 && (entry.revents & (POLLOUT | POLLERR)) != 0;
}

// Up to PIPE_BUF bytes fit whole into a pipe that poll says has room.
bool send_to_pipe()
{
    if (!pipe_has_room()) return false;
    write_through_sink(queue.pending(), queue.whole_lines_within(PIPE_BUF));
    return true;
}

// A Unix stream socket (the journal's) takes such a chunk whole or not at
// all; a part that another kind takes is followed by its rest next time.
bool send_to_socket()
{
    const size_t length = queue.whole_lines_within(PIPE_BUF);
    ssize_t done;
    do done = platform::send_without_waiting(STDOUT_FILENO, queue.pending(), length);
    while (done < 0 && errno == EINTR);
    if (done < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
    // Any other failure (a reader that has gone) loses the chunk.
    queue.sent(done > 0 ? static_cast<size_t>(done) : length);
    return true;
}

// One step of sending; false when the reader takes nothing more now.
bool send_some()
{
    switch (kind) {
    case ConsoleKind::pipe: return send_to_pipe();
    case ConsoleKind::socket: return send_to_socket();
    case ConsoleKind::stream: break;
    }
    // A file or a terminal is written as before, whatever it takes.
    write_through_sink(queue.pending(), queue.pending_length());
    return true;
}

void send_pending()
{
    while (queue.pending_length() > 0 && send_some()) continue;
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
    if (fstat(fd, &info) != 0) return ConsoleKind::stream;
    if (S_ISFIFO(info.st_mode)) return ConsoleKind::pipe;
    if (S_ISSOCK(info.st_mode)) return ConsoleKind::socket;
    return ConsoleKind::stream;
}

bool install_console()
{
    cookie_io_functions_t functions = {};
    functions.write = into_queue;
    FILE* stream = fopencookie(nullptr, "w", functions);
    if (stream == nullptr) return false;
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
    if (sink != nullptr) send_pending();
}
