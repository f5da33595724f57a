// The control loop's standard output, which never blocks the loop. Lines wait
// in a bounded queue and go out as far as the reader takes them without
// waiting: to a pipe after poll says it has room, at most PIPE_BUF bytes of
// whole lines at a time; to a socket with a send that does not wait; to a
// terminal through a descriptor of the controller's own, the terminal opened
// anew without blocking. A file is written as any stream is. Nothing is set on
// descriptor 1 itself: its flags belong to the open file that the light script
// and the user's shell share, and the script keeps writing to it as it is.
//
// A terminal that cannot be opened anew (EACCES: it belongs to the user that
// ran su; EIO: it has hung up) is written through descriptor 1 only when poll
// says it takes bytes, at most 256 bytes of whole lines at a time: a stopped
// terminal (Ctrl-S) or a hung-up one costs lines, not the loop.
#pragma once

#include <cstddef>

// What descriptor 1 is, which decides how it is written.
enum class ConsoleKind { stream, pipe, socket, terminal };
ConsoleKind console_kind(int fd);

// Puts the queue behind stdout for the rest of the process; the former stdout
// is where the lines go out, and every flush of stdout sends what the reader
// takes. False, with stdout left as it was, when no stream could be made.
bool install_console();

// Moves what stdout holds into the queue and sends what the reader takes now.
// Without the queue, a plain flush.
void flush_console();
