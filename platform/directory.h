// A folder's names through readdir, for the platform layers of the Pi and of
// the simulated board (which lists real folders the same way).
#pragma once

#include "platform/platform.h"

namespace platform {

int list_real_directory(const char* path, EntryVisitor visit, void* context);

}  // namespace platform
