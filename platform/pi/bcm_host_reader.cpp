// Reads the device tree and /proc/cpuinfo below a root folder. Only open, read
// and close are used, with fixed buffers, so the reader works before anything
// else is set up and allocates nothing.
#include "platform/pi/bcm_host_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace {

// The soc node's ranges: (child bus address, parent address, size) entries in
// big-endian 32-bit cells. The first entry maps the peripherals' bus address
// 0x7E000000. Its parent address is one cell on the BCM2835, BCM2836 and
// BCM2837; on the BCM2711 it takes two, and the high cell (always 0 there)
// comes first.
constexpr char SOC_RANGES[] = "/proc/device-tree/soc/ranges";
constexpr size_t RANGES_PARENT = 4;
constexpr size_t RANGES_PARENT_LOW = 8;
constexpr size_t RANGES_NEEDED = RANGES_PARENT_LOW + 4;

// The revision code as the firmware passes it in the device tree: one
// big-endian cell. Older kernels show it only in /proc/cpuinfo.
constexpr char DT_REVISION[] = "/proc/device-tree/system/linux,revision";
constexpr char CPUINFO[] = "/proc/cpuinfo";
constexpr char CPUINFO_REVISION_KEY[] = "Revision";

// A root is a short folder path; a longer one is refused rather than cut.
constexpr size_t PATH_SIZE = 512;
// /proc/cpuinfo is read in pieces; its lines are kept only as far as a
// "Revision : 00c03111" line needs.
constexpr size_t CPUINFO_CHUNK = 512;
constexpr size_t LINE_SIZE = 64;
constexpr int MAX_HEX_DIGITS = 8;

bool join(char (&path)[PATH_SIZE], const char* root, const char* file)
{
    int length = std::snprintf(path, sizeof path, "%s%s", root, file);
    return length >= 0 && static_cast<size_t>(length) < sizeof path;
}

int open_below(const char* root, const char* file)
{
    char path[PATH_SIZE];
    if (!join(path, root, file)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    return ::open(path, O_RDONLY | O_CLOEXEC);
}

// Reads up to size bytes (fewer only at end of file); -1 on error.
ssize_t read_fully(int fd, unsigned char* buffer, size_t size)
{
    size_t done = 0;
    while (done < size) {
        ssize_t got = ::read(fd, buffer + done, size - done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return -1;
        }
        if (got == 0) {
            break;
        }
        done += static_cast<size_t>(got);
    }
    return static_cast<ssize_t>(done);
}

// The first size bytes of a file; false if it is missing or shorter.
bool read_head(const char* root, const char* file, unsigned char* buffer, size_t size)
{
    int fd = open_below(root, file);
    if (fd < 0) {
        return false;
    }
    ssize_t got = read_fully(fd, buffer, size);
    ::close(fd);
    return got == static_cast<ssize_t>(size);
}

uint32_t big_endian32(const unsigned char* bytes)
{
    return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | uint32_t{bytes[3]};
}

int hex_digit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "Revision\t: a02082": the key, blanks, a colon, blanks, hex digits.
bool parse_revision_line(const char* line, uint32_t* revision)
{
    size_t key_length = sizeof CPUINFO_REVISION_KEY - 1;
    if (std::strncmp(line, CPUINFO_REVISION_KEY, key_length) != 0) {
        return false;
    }
    const char* p = line + key_length;
    while (*p == ' ' || *p == '\t') ++p;
    if (*p++ != ':') {
        return false;
    }
    while (*p == ' ' || *p == '\t') ++p;
    uint32_t value = 0;
    int digits = 0;
    while (digits < MAX_HEX_DIGITS && hex_digit(p[digits]) >= 0) {
        value = (value << 4) | static_cast<uint32_t>(hex_digit(p[digits]));
        ++digits;
    }
    *revision = value;
    return digits > 0;
}

bool cpuinfo_revision(const char* root, uint32_t* revision)
{
    int fd = open_below(root, CPUINFO);
    if (fd < 0) {
        return false;
    }
    unsigned char chunk[CPUINFO_CHUNK];
    char line[LINE_SIZE];
    size_t length = 0;
    bool found = false;
    ssize_t got;
    while (!found && (got = read_fully(fd, chunk, sizeof chunk)) > 0) {
        for (ssize_t i = 0; i < got && !found; ++i) {
            char c = static_cast<char>(chunk[i]);
            if (c == '\n') {
                line[length] = '\0';
                found = parse_revision_line(line, revision);
                length = 0;
            } else if (length < sizeof line - 1) {
                line[length++] = c;
            }
        }
    }
    if (!found && length > 0) {  // a last line without its line feed
        line[length] = '\0';
        found = parse_revision_line(line, revision);
    }
    ::close(fd);
    return found;
}

bool device_tree_revision(const char* root, uint32_t* revision)
{
    unsigned char cell[4];
    if (!read_head(root, DT_REVISION, cell, sizeof cell)) {
        return false;
    }
    *revision = big_endian32(cell);
    return true;
}

}  // namespace

unsigned bcm_host_read_peripheral_address(const char* root)
{
    unsigned char ranges[RANGES_NEEDED] = {};
    int fd = open_below(root, SOC_RANGES);
    if (fd < 0) {
        return 0;
    }
    ssize_t got = read_fully(fd, ranges, sizeof ranges);
    ::close(fd);
    if (got < static_cast<ssize_t>(RANGES_PARENT + 4)) {
        return 0;
    }
    uint32_t address = big_endian32(ranges + RANGES_PARENT);
    if (address == 0 && got == static_cast<ssize_t>(RANGES_NEEDED)) {
        address = big_endian32(ranges + RANGES_PARENT_LOW);
    }
    return address;
}

int bcm_host_read_model_type(const char* root)
{
    uint32_t revision = 0;
    if (!device_tree_revision(root, &revision) && !cpuinfo_revision(root, &revision)) {
        return 0;
    }
    return bcm_host_model_type_of_revision(revision);
}
