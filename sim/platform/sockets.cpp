// Sends on the program's sockets: real ones, whose bytes on standard output
// are traced as a write's would be.
#include <sys/socket.h>

#include "platform/platform.h"
#include "sim/outputs/trace_extra.h"

namespace platform {

long send_without_waiting(int fd, const void* data, size_t size)
{
    const long sent = ::send(fd, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent > 0) sim::note_bytes_sent(fd, static_cast<const char*>(data), static_cast<size_t>(sent));
    return sent;
}

}  // namespace platform
