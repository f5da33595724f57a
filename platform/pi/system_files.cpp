// On the Pi the files that describe the system are the real ones.
#include "platform/system_files.h"

#include <cerrno>

namespace platform {

const char* system_root()
{
    return "";
}

long board_file(const char*, char*, size_t)
{
    errno = ENOENT;
    return -1;
}

}  // namespace platform
