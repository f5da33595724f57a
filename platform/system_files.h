// Where the files that describe the running system are: /proc, /sys, /boot,
// /run, /etc and /dev/spidev*. The Pi reads the real ones; the simulated board
// reads a fixture tree, so that tests can describe any system.
#pragma once

#include <cstddef>

namespace platform {

// The folder that stands for "/": "" for the real files, nullptr when there
// are no such files at all (a simulated board without a fixture tree).
const char* system_root();

// A file that the board itself supplies where the root has none: the simulated
// board's device-tree model and revision. The bytes read, or -1 with errno
// (always ENOENT on the Pi, whose files are all real).
long board_file(const char* path, char* buffer, size_t size);

}  // namespace platform
