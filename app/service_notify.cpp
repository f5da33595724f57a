#include "app/service_notify.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int64_t ns_per_us = 1000;
constexpr int64_t ns_per_s = 1000000000;
// Messages come four times per watchdog time: under half of it even after a
// late cycle, as systemd asks.
constexpr int64_t alive_messages_per_watchdog_time = 4;
constexpr const char watchdog_prefix[] = "WATCHDOG_";

int notify_fd = -1;
sockaddr_un notify_address;
socklen_t notify_address_length = 0;
int64_t interval_ns = 0;
int64_t last_alive_ns = 0;
bool alive_sent = false;

// A decimal number without sign or blanks; false on anything else or when it
// does not fit.
bool read_number(const char* text, uint64_t limit, uint64_t* value)
{
    if (text == nullptr || *text == '\0') return false;
    uint64_t number = 0;
    for (; *text != '\0'; ++text) {
        if (*text < '0' || *text > '9') return false;
        const uint64_t digit = static_cast<uint64_t>(*text - '0');
        if (number > (limit - digit) / 10) return false;
        number = number * 10 + digit;
    }
    *value = number;
    return true;
}

// A path, or an abstract name written with a leading "@". Other kinds of
// address (vsock) are not used on a Pi.
bool set_address(const char* name)
{
    if (name == nullptr || (name[0] != '/' && name[0] != '@')) return false;
    const size_t length = strlen(name);
    if (length >= sizeof notify_address.sun_path) return false;
    memset(&notify_address, 0, sizeof notify_address);
    notify_address.sun_family = AF_UNIX;
    memcpy(notify_address.sun_path, name, length);
    if (name[0] == '@') notify_address.sun_path[0] = '\0';
    // An abstract name is exactly its bytes; a path ends with its terminator.
    notify_address_length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length + (name[0] == '@' ? 0 : 1));
    return true;
}

// Taken out of the list in place, whatever the length of their names: the
// entries themselves stay where the C library keeps them.
void remove_watchdog_variables()
{
    unsetenv("NOTIFY_SOCKET");
    if (environ == nullptr) return;
    char** kept = environ;
    for (char** entry = environ; *entry != nullptr; ++entry)
        if (strncmp(*entry, watchdog_prefix, sizeof watchdog_prefix - 1) != 0) *kept++ = *entry;
    *kept = nullptr;
}

// Never waits: a systemd that does not read its socket must not hold the loop.
void send_message(const char* message)
{
    if (notify_fd < 0) return;
    ssize_t sent;
    do
        sent = sendto(notify_fd, message, strlen(message), MSG_DONTWAIT | MSG_NOSIGNAL,
                      reinterpret_cast<const sockaddr*>(&notify_address), notify_address_length);
    while (sent < 0 && errno == EINTR);
}

}  // namespace

int64_t alive_interval_ns(const char* usec, const char* pid, pid_t self)
{
    uint64_t watchdog_us = 0;
    if (!read_number(usec, static_cast<uint64_t>(INT64_MAX / ns_per_us), &watchdog_us) || watchdog_us == 0) return 0;
    uint64_t watched_pid = 0;
    if (pid != nullptr && (!read_number(pid, UINT32_MAX, &watched_pid) || watched_pid != static_cast<uint64_t>(self)))
        return 0;
    const int64_t interval = static_cast<int64_t>(watchdog_us) * ns_per_us / alive_messages_per_watchdog_time;
    return interval > 0 ? interval : 1;
}

void take_service_environment()
{
    if (notify_fd >= 0) close(notify_fd);
    notify_fd = -1;
    alive_sent = false;
    const bool addressed = set_address(getenv("NOTIFY_SOCKET"));
    interval_ns = alive_interval_ns(getenv("WATCHDOG_USEC"), getenv("WATCHDOG_PID"), getpid());
    remove_watchdog_variables();
    if (addressed) notify_fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (notify_fd < 0) interval_ns = 0;
}

void notify_ready()
{
    send_message("READY=1");
}

void notify_alive(const timespec& now)
{
    if (interval_ns == 0) return;
    const int64_t now_ns = static_cast<int64_t>(now.tv_sec) * ns_per_s + now.tv_nsec;
    if (alive_sent && now_ns - last_alive_ns < interval_ns) return;
    send_message("WATCHDOG=1");
    last_alive_ns = now_ns;
    alive_sent = true;
}
