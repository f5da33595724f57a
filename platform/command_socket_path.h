// Where the controller's command socket is: in the service's runtime folder
// ($RUNTIME_DIRECTORY, the first of its folders) named after the program, as
// /run/halvory/halvory.sock; in the foreground beside the settings file, the
// program path with ".sock". The controller, the simulated board and the shell
// command all name it here.
#pragma once

#include <sys/un.h>

#include <cstddef>

namespace platform {

// The longest path a socket address holds, its terminating NUL left out.
constexpr size_t socket_path_limit = 107;
constexpr char command_socket_suffix[] = ".sock";

// Writes the path for the program path and the runtime folder (null or empty
// when there is none) into buffer. False when it does not fit a socket
// address; the buffer then holds as much of it as fits in size.
bool command_socket_path(const char* program, const char* runtime_directory, char* buffer, size_t size);

// The socket address of path, for the controller and its clients alike.
// False, with the address left empty, when the path does not fit it.
bool command_socket_address(const char* path, sockaddr_un* address);

}  // namespace platform
