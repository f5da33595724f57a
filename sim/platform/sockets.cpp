// Sends on the program's sockets and writes to its own terminal descriptor:
// real ones, whose bytes for standard output are traced as a write's would
// be, and whose answers to the room's commands are traced as replies.
#include <sys/socket.h>
#include <unistd.h>

#include "platform/platform.h"
#include "sim/outputs/trace_extra.h"
#include "sim/room/command_client.h"

namespace platform {

long send_without_waiting(int fd, const void* data, size_t size)
{
    const long sent = ::send(fd, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent > 0) sim::note_bytes_sent(fd, static_cast<const char*>(data), static_cast<size_t>(sent));
    // An answer to one of the room's commands is traced as it is sent.
    sim::take_replies();
    return sent;
}

long write_console(int fd, const void* data, size_t size)
{
    const long written = ::write(fd, data, size);
    if (written > 0) sim::note_console_written(static_cast<const char*>(data), static_cast<size_t>(written));
    return written;
}

}  // namespace platform
