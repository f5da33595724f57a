// The settings file on disk: what stat says of it, and the first 64 KiB of
// its text, read without ever blocking. Shared by the controller and the
// settings check.
#pragma once

#include <cstddef>
#include <cstdint>

// A modification time as two 64-bit fields, so that it compares as 16 bytes
// without any padding of the platform's timespec taking part.
struct FileTime {
    int64_t sec;
    int64_t nsec;
};

bool same_time(const FileTime& a, const FileTime& b);

enum class SettingsFileKind {
    missing,  // stat failed
    regular,
    not_regular,  // a folder, a FIFO, a device, a socket: never opened
};

struct SettingsFileInfo {
    SettingsFileKind kind;
    FileTime mtime;  // {0, 0} when missing
};

// stat of path, following links as opening it would.
SettingsFileInfo stat_settings_file(const char* path);

// A reload reads at most this much; the rest of the file is not looked at.
constexpr size_t settings_read_limit = 64 * 1024;

enum class SettingsReadResult {
    read,
    cannot_open,
    not_regular,  // the path names something else than a regular file now
};

struct SettingsText {
    SettingsReadResult result;
    size_t length;    // bytes in the buffer, at most settings_read_limit
    bool past_limit;  // the file holds more than settings_read_limit bytes
    bool read_error;  // a read failed after length bytes
    // The text ends inside the file, so a last piece without a line end is
    // not whole.
    bool cut() const { return past_limit || read_error; }
};

// Looks at what path names now without opening it (O_PATH), and only when
// that is a regular file opens that very file for reading, through its own
// descriptor under /proc/self/fd, so that a FIFO or a device put in its place
// is never opened, whatever the path names by then. Reads up to
// settings_read_limit bytes of it into buffer (which holds that many),
// without handing anything to children. Nothing is allocated.
SettingsText read_settings_text(const char* path, char* buffer);
