// Console lines from the journal: the entries of halvory.service, and
// systemd's own entries about its start and stop. The position reached is
// kept as a journal cursor in a file, so that a restarted bridge goes on
// after the last entry that it handled, neither repeating nor missing one.
// Each batch's cursor is kept before its entries are handled: a restart after
// a kill publishes nothing older than what was published.
#pragma once

#include <cstdint>
#include <string>

#include "mqtt/console_source.h"

struct sd_journal;

class JournalSource : public ConsoleSource {
public:
    // file: a journal file to read instead of the system's journal (for
    // tests), or empty; cursor_path: where the position is kept.
    JournalSource(std::string file, std::string cursor_path);
    ~JournalSource() override;
    JournalSource(const JournalSource&) = delete;
    JournalSource& operator=(const JournalSource&) = delete;

    // Opens the journal and finds the place to go on from: after the kept
    // cursor, or, at the first start, after the newest entry. sink gets the
    // states as of that place first: the latest line of each kind since the
    // controller's last start. False with the reason in error.
    bool begin(const std::function<void(const ConsoleEvent&)>& sink, std::string& error);

    // Readable when there are entries to take: new ones in the journal's
    // files, or, at the start, the ones written while the bridge was away.
    int fd() const override { return _fd; }
    bool take(const std::function<void(const ConsoleEvent&)>& sink, bool& more) override;
    int controller_running() const override { return _controller_running; }
    bool keeps_unread() const override { return true; }
    // Writes the cursor of the last entry taken, if not written yet.
    void keep_position(int64_t now_ms, bool now) override;

private:
    bool read_event(ConsoleEvent& event, std::string& message);
    void remember_cursor();
    void keep_cursor();
    void scan_back(const std::function<void(const ConsoleEvent&)>& sink);
    void watch(int journal_fd);

    std::string _file;
    std::string _cursor_path;
    sd_journal* _journal = nullptr;
    int _fd = -1;        // epoll over the two below, or -1: read at every wake-up
    int _ready_fd = -1;  // an eventfd, readable while the start's backlog waits
    int _controller_running = -1;
    bool _current_pending = false;  // the current entry is yet to be handled
    std::string _cursor;            // of the last entry handled
    std::string _kept_cursor;       // the one in the file
};

// The cursor file under the state directory that systemd gives the service
// (StateDirectory=, as $STATE_DIRECTORY), else under /var/lib/halvory-mqtt.
std::string default_cursor_path();
