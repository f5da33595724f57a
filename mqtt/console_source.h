// Where the controller's console lines come from: standard input, or the
// journal of its service.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

struct ConsoleEvent {
    enum class Kind {
        line,                // a console line of the controller
        controller_started,  // its service started
        controller_stopped,  // its service stopped, failed or its process ended
    };
    Kind kind = Kind::line;
    std::string_view line;  // for a line, without its line end
    int64_t seen_ms = 0;    // when it was written, monotonic ms; INT64_MIN: an earlier boot
    int64_t wall_us = 0;    // the same in µs since 1970
};

class ConsoleSource {
public:
    virtual ~ConsoleSource() = default;
    // The descriptor that poll waits on for more.
    virtual int fd() const = 0;
    // Hands what is there to sink, a bounded amount at a time; more: there
    // may be more to take at once. False when the input ended.
    virtual bool take(const std::function<void(const ConsoleEvent&)>& sink, bool& more) = 0;
    // Whether the controller runs, as far as the source knows at the start:
    // 1 yes, 0 no, -1 not known.
    virtual int controller_running() const = 0;
    // Whether to read only while the broker is connected: true for a source
    // that keeps what is not read yet (the journal), so that each entry's
    // state is published in order; false for one that must be drained,
    // since its writer would block (a pipe).
    virtual bool keeps_unread() const { return false; }
    // Keeps the position reached, so that the next start goes on from it.
    virtual void keep_position(int64_t now_ms, bool now) { (void)now_ms, (void)now; }
};
