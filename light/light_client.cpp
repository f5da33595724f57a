#include "light/light_client.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "app/command_protocol.h"
#include "platform/command_socket_path.h"

namespace {

long long now_ms()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

Exchange connect_error(int error)
{
    if (error == ENOENT || error == ECONNREFUSED || error == ENOTDIR) return Exchange::down;
    if (error == EACCES || error == EPERM) return Exchange::not_allowed;
    return Exchange::failed;
}

// Reads until the answer's newline, the end of the connection, or the time.
Exchange read_answer(int fd, int timeout_ms, char* answer, size_t size)
{
    size_t length = 0;
    const long long deadline = now_ms() + timeout_ms;
    while (length + 1 < size) {
        const long long left = deadline - now_ms();
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) break;
        const ssize_t got = recv(fd, answer + length, size - 1 - length, 0);
        if (got <= 0) break;
        length += static_cast<size_t>(got);
        answer[length] = '\0';
        char* newline = std::strchr(answer, '\n');
        if (newline != nullptr) {
            *newline = '\0';
            return Exchange::answered;
        }
    }
    answer[length] = '\0';
    return Exchange::no_answer;
}

}  // namespace

Exchange exchange(const char* path, const char* words, int timeout_ms, char* answer, size_t size)
{
    sockaddr_un address;
    if (!platform::command_socket_address(path, &address)) {
        errno = ENAMETOOLONG;
        return Exchange::failed;
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return Exchange::failed;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno;
        close(fd);
        errno = error;
        return connect_error(error);
    }
    char line[max_request + 1];
    const int length = std::snprintf(line, sizeof line, "%s\n", words);
    // A refused peer may be answered and closed before its line is sent: the
    // send then fails, and the refusal still waits to be read.
    const bool sent = send(fd, line, static_cast<size_t>(length), MSG_NOSIGNAL) == length;
    const int send_error = errno;
    Exchange result = read_answer(fd, timeout_ms, answer, size);
    if (result != Exchange::answered && !sent) {
        result = Exchange::failed;
        errno = send_error;
    }
    const int error = errno;
    close(fd);
    errno = error;
    return result;
}
