#include "app/console.h"

#include <errno.h>
#include <fcntl.h>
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
// The terminal, opened anew so that its open file (and its O_NONBLOCK) is the
// controller's alone; -1 when standard output is no terminal or the open
// failed.
int terminal_fd = -1;
// What a terminal reached through descriptor 1 is given at a time once poll
// says it takes bytes: a serial line says so below 256 waiting characters.
constexpr size_t shared_terminal_chunk = 256;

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

bool has_room(int fd)
{
    pollfd entry = {fd, POLLOUT, 0};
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
    if (!has_room(STDOUT_FILENO)) return false;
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

// The terminal's own open file does not wait: it takes what fits, and the
// rest of a line follows, first, when it takes bytes again. A terminal that
// has hung up (EIO) loses what it is given.
bool send_to_own_terminal()
{
    const size_t length = queue.pending_length();
    long done;
    do done = platform::write_console(terminal_fd, queue.pending(), length);
    while (done < 0 && errno == EINTR);
    if (done < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
    if (done == 0) return false;
    queue.sent(done > 0 ? static_cast<size_t>(done) : length);
    return true;
}

// Through descriptor 1, which waits: only what poll says it takes now.
bool send_to_shared_terminal()
{
    if (!has_room(STDOUT_FILENO)) return false;
    write_through_sink(queue.pending(), queue.whole_lines_within(shared_terminal_chunk));
    return true;
}

// One step of sending; false when the reader takes nothing more now.
bool send_some()
{
    switch (kind) {
    case ConsoleKind::pipe: return send_to_pipe();
    case ConsoleKind::socket: return send_to_socket();
    case ConsoleKind::terminal: return terminal_fd >= 0 ? send_to_own_terminal() : send_to_shared_terminal();
    case ConsoleKind::stream: break;
    }
    // A file is written as before, whatever it takes.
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
    if (S_ISCHR(info.st_mode) && isatty(fd)) return ConsoleKind::terminal;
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
    // Never descriptor 1 itself, which stays blocking for the light script:
    // the lowest free descriptor, above the standard ones.
    if (kind == ConsoleKind::terminal)
        terminal_fd = open("/proc/self/fd/1", O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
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
