#include "platform/command_socket_path.h"

#include <sys/socket.h>

#include <cstdio>
#include <cstring>

namespace platform {

namespace {

// The program's own name, after its last slash.
const char* base_name(const char* program)
{
    const char* slash = std::strrchr(program, '/');
    return slash == nullptr ? program : slash + 1;
}

}  // namespace

bool command_socket_path(const char* program, const char* runtime_directory, char* buffer, size_t size)
{
    int length;
    if (runtime_directory != nullptr && runtime_directory[0] != '\0') {
        // systemd lists several runtime folders with colons between them.
        const char* colon = std::strchr(runtime_directory, ':');
        const int folder = colon == nullptr ? static_cast<int>(std::strlen(runtime_directory))
                                            : static_cast<int>(colon - runtime_directory);
        length = std::snprintf(buffer, size, "%.*s/%s%s", folder, runtime_directory, base_name(program),
                               command_socket_suffix);
    } else {
        length = std::snprintf(buffer, size, "%s%s", program, command_socket_suffix);
    }
    return length >= 0 && static_cast<size_t>(length) < size && static_cast<size_t>(length) <= socket_path_limit;
}

bool command_socket_address(const char* path, sockaddr_un* address)
{
    *address = sockaddr_un{};
    address->sun_family = AF_UNIX;
    const size_t length = std::strlen(path);
    if (length >= sizeof address->sun_path) return false;
    std::memcpy(address->sun_path, path, length);
    return true;
}

}  // namespace platform
