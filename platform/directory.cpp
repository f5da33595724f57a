#include "platform/directory.h"

#include <dirent.h>

#include <cerrno>

namespace platform {

int list_real_directory(const char* path, EntryVisitor visit, void* context)
{
    DIR* const dir = ::opendir(path);
    if (dir == nullptr) return -1;
    // readdir ends with null both at the end and on an error; errno tells.
    errno = 0;
    for (const dirent* entry = ::readdir(dir); entry != nullptr; entry = ::readdir(dir)) {
        const char* const name = entry->d_name;
        const bool dots = name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
        if (!dots) visit(name, context);
        errno = 0;
    }
    const int error = errno;
    ::closedir(dir);
    errno = error;
    return error == 0 ? 0 : -1;
}

}  // namespace platform
