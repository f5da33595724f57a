#include "mqtt/journal_source.h"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <systemd/sd-id128.h>
#include <systemd/sd-journal.h>
#include <systemd/sd-messages.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "mqtt/console_line.h"
#include "mqtt/line_reader.h"
#include "mqtt/problem_log.h"

namespace {

constexpr char controller_unit[] = "halvory.service";
// Entries handled in one go before the loop looks at the broker again.
constexpr int entries_per_take = 256;
// How far back the first start looks for the latest states and the
// controller's last start or stop.
constexpr int scan_limit = 20000;

// The value of FIELD in the current entry, or an empty view.
std::string_view field(sd_journal* journal, const char* name)
{
    const void* data = nullptr;
    size_t length = 0;
    if (sd_journal_get_data(journal, name, &data, &length) < 0) return {};
    const std::string_view text(static_cast<const char*>(data), length);
    const size_t prefix = strlen(name) + 1;  // "NAME="
    return text.size() >= prefix ? text.substr(prefix) : std::string_view();
}

// message: the id as sd-messages.h spells it, in the journal's own form (32
// lower-case hex digits). The string forms are plain literals: the id forms
// are C compound literals, which C++ does not have.
bool is_message(std::string_view id, const char* message)
{
    return id == message;
}

std::string read_file(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "";
    char buffer[1024];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    close(fd);
    std::string text = got > 0 ? std::string(buffer, static_cast<size_t>(got)) : "";
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// Entirely or not at all: a new file renamed over the old one.
void write_file(const std::string& path, const std::string& text)
{
    const std::string temporary = path + ".new";
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const std::string line = text + "\n";
    const bool written = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    close(fd);
    if (written)
        rename(temporary.c_str(), path.c_str());
    else
        unlink(temporary.c_str());
}

}  // namespace

std::string default_cursor_path()
{
    const char* directories = getenv("STATE_DIRECTORY");
    std::string directory = directories != nullptr && *directories != '\0' ? directories : "/var/lib/halvory-mqtt";
    // systemd lists several folders with ":" between them; the first is ours.
    directory = directory.substr(0, directory.find(':'));
    return directory + "/cursor";
}

JournalSource::JournalSource(std::string file, std::string cursor_path)
    : _file(std::move(file)), _cursor_path(std::move(cursor_path))
{
}

JournalSource::~JournalSource()
{
    if (_fd >= 0) close(_fd);
    if (_ready_fd >= 0) close(_ready_fd);
    if (_journal != nullptr) sd_journal_close(_journal);
}

void JournalSource::watch(int journal_fd)
{
    // The journal's descriptor says only that its files changed: entries
    // already there when the bridge starts would wait for the next one. So
    // the loop waits on an epoll of both: the journal's, and an eventfd that
    // is readable from the start until the first take.
    if (journal_fd < 0) return;
    _ready_fd = eventfd(1, EFD_CLOEXEC | EFD_NONBLOCK);
    _fd = epoll_create1(EPOLL_CLOEXEC);
    epoll_event journal_event = {};
    journal_event.events = EPOLLIN;
    epoll_event ready_event = journal_event;
    if (_ready_fd >= 0 && _fd >= 0 && epoll_ctl(_fd, EPOLL_CTL_ADD, journal_fd, &journal_event) == 0 &&
        epoll_ctl(_fd, EPOLL_CTL_ADD, _ready_fd, &ready_event) == 0)
        return;
    // Without them: read at every wake-up of the loop, at least once a second.
    if (_fd >= 0) close(_fd);
    if (_ready_fd >= 0) close(_ready_fd);
    _fd = _ready_fd = -1;
}

bool JournalSource::begin(const std::function<void(const ConsoleEvent&)>& sink, std::string& error)
{
    int rc;
    if (_file.empty()) {
        rc = sd_journal_open(&_journal, SD_JOURNAL_LOCAL_ONLY | SD_JOURNAL_SYSTEM);
    } else {
        const char* files[] = {_file.c_str(), nullptr};
        rc = sd_journal_open_files(&_journal, files, 0);
    }
    if (rc < 0) {
        error = "cannot open the journal" + (_file.empty() ? "" : " file " + _file) + ": " + strerror(-rc);
        return false;
    }
    // Without the group systemd-journal, the system's journal opens with no
    // file in it, and nothing would ever come.
    if (_file.empty() && sd_journal_has_runtime_files(_journal) <= 0 && sd_journal_has_persistent_files(_journal) <= 0)
        log_line("no journal file can be read here: halvory-mqtt needs the group systemd-journal");
    // The controller's own entries, and systemd's about its service.
    const std::string unit = std::string("_SYSTEMD_UNIT=") + controller_unit;
    const std::string about = std::string("UNIT=") + controller_unit;
    if ((rc = sd_journal_add_match(_journal, unit.c_str(), 0)) < 0 || (rc = sd_journal_add_disjunction(_journal)) < 0 ||
        (rc = sd_journal_add_match(_journal, about.c_str(), 0)) < 0 ||
        (rc = sd_journal_add_match(_journal, "_PID=1", 0)) < 0) {
        error = std::string("cannot select the journal's entries: ") + strerror(-rc);
        return false;
    }
    watch(sd_journal_get_fd(_journal));

    _cursor = _kept_cursor = read_file(_cursor_path);
    if (!_cursor.empty() && sd_journal_seek_cursor(_journal, _cursor.c_str()) >= 0 && sd_journal_next(_journal) > 0) {
        // The states as of the cursor, which the last run published, so that
        // a new connection can say them again; what came after it is read
        // as it comes.
        scan_back(sink);
        sd_journal_seek_cursor(_journal, _cursor.c_str());
        sd_journal_next(_journal);
        // The cursor's own entry was handled before, unless it is gone and
        // this is the next one.
        _current_pending = sd_journal_test_cursor(_journal, _cursor.c_str()) <= 0;
        return true;
    }
    // The first start: from the newest entry on.
    sd_journal_seek_tail(_journal);
    if (sd_journal_previous(_journal) > 0) {
        scan_back(sink);
        sd_journal_seek_tail(_journal);
        sd_journal_previous(_journal);
        remember_cursor();
        return true;
    }
    // Nothing of the controller yet: from the head, so that the first entries
    // that come are all taken. (From a seek to the tail with no entry before
    // it, sd-journal's next entry is the newest of those that came since, and
    // a burst would be taken by its last entry alone.)
    sd_journal_seek_head(_journal);
    return true;
}

void JournalSource::scan_back(const std::function<void(const ConsoleEvent&)>& sink)
{
    // Backwards from the current entry: the first start or stop met says
    // whether the controller runs, and the lines before it belong to an
    // earlier run of the controller; the first line of each kind met is the
    // latest. Applied oldest first, as they were written.
    std::vector<std::string> latest;
    std::vector<ConsoleEvent> events;
    bool kind_seen[16] = {};
    std::string message;
    for (int i = 0; i < scan_limit; ++i) {
        ConsoleEvent event;
        if (read_event(event, message)) {
            if (event.kind != ConsoleEvent::Kind::line) {
                if (_controller_running < 0)
                    _controller_running = event.kind == ConsoleEvent::Kind::controller_started ? 1 : 0;
                break;
            }
            const int kind = static_cast<int>(read_console_line(message).kind);
            if (kind != 0 && !kind_seen[kind]) {
                kind_seen[kind] = true;
                latest.push_back(message);
                events.push_back(event);
            }
            // The controller wrote it: it ran then, and no stop came after.
            if (_controller_running < 0 && kind != 0) _controller_running = 1;
        }
        if (sd_journal_previous(_journal) <= 0) break;
    }
    for (size_t i = latest.size(); i-- > 0;) {
        events[i].line = latest[i];
        sink(events[i]);
    }
}

bool JournalSource::read_event(ConsoleEvent& event, std::string& message)
{
    uint64_t monotonic_us = 0;
    sd_id128_t entry_boot;
    sd_id128_t this_boot;
    event.seen_ms = INT64_MIN;
    if (sd_journal_get_monotonic_usec(_journal, &monotonic_us, &entry_boot) >= 0 &&
        sd_id128_get_boot(&this_boot) >= 0 && sd_id128_equal(entry_boot, this_boot))
        event.seen_ms = static_cast<int64_t>(monotonic_us / 1000);
    uint64_t wall_us = 0;
    sd_journal_get_realtime_usec(_journal, &wall_us);
    event.wall_us = static_cast<int64_t>(wall_us);

    if (field(_journal, "_PID") == "1") {
        const std::string_view id = field(_journal, "MESSAGE_ID");
        if (is_message(id, SD_MESSAGE_UNIT_STARTED_STR)) {
            event.kind = ConsoleEvent::Kind::controller_started;
            return true;
        }
        if (is_message(id, SD_MESSAGE_UNIT_STOPPED_STR) || is_message(id, SD_MESSAGE_UNIT_FAILED_STR) ||
            is_message(id, SD_MESSAGE_UNIT_SUCCESS_STR) || is_message(id, SD_MESSAGE_UNIT_PROCESS_EXIT_STR)) {
            event.kind = ConsoleEvent::Kind::controller_stopped;
            return true;
        }
        return false;
    }
    const std::string_view text = field(_journal, "MESSAGE");
    // A message longer than any console line is none; a binary one (not
    // text) has no MESSAGE to speak of either.
    if (text.empty() || text.size() > line_limit) return false;
    event.kind = ConsoleEvent::Kind::line;
    message.assign(text);
    return true;
}

void JournalSource::remember_cursor()
{
    char* cursor = nullptr;
    if (sd_journal_get_cursor(_journal, &cursor) >= 0) {
        _cursor = cursor;
        free(cursor);
    }
}

bool JournalSource::take(const std::function<void(const ConsoleEvent&)>& sink, bool& more)
{
    more = false;
    if (_ready_fd >= 0) {
        uint64_t count = 0;
        if (read(_ready_fd, &count, sizeof count) < 0) count = 0;  // nothing there: already read
    }
    if (_fd >= 0) sd_journal_process(_journal);
    // First how far this batch goes: its last entry's cursor is kept before
    // any of its entries is handled. A bridge killed while it publishes them
    // starts again after the batch, with the states as of its end, which are
    // those it published last; never with a replay of older ones.
    int count = _current_pending ? 1 : 0;
    while (count < entries_per_take && sd_journal_next(_journal) > 0) ++count;
    if (count == 0) return true;
    remember_cursor();
    keep_cursor();
    // Back to the batch's first entry (the current one when count is 1).
    if (count > 1 && sd_journal_previous_skip(_journal, static_cast<uint64_t>(count - 1)) != count - 1) {
        // Not where it was: only the batch's last entry is handled.
        sd_journal_seek_cursor(_journal, _cursor.c_str());
        sd_journal_next(_journal);
        count = 1;
    }
    _current_pending = false;
    std::string message;
    for (int i = 0; i < count; ++i) {
        if (i > 0 && sd_journal_next(_journal) <= 0) break;
        ConsoleEvent event;
        if (read_event(event, message)) {
            event.line = message;
            sink(event);
        }
    }
    more = count == entries_per_take;
    return true;
}

void JournalSource::keep_cursor()
{
    if (_cursor.empty() || _cursor == _kept_cursor) return;
    write_file(_cursor_path, _cursor);
    _kept_cursor = _cursor;
}

void JournalSource::keep_position(int64_t, bool)
{
    keep_cursor();
}
