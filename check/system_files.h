// Reading the files that describe the system (/proc, /sys, /boot, /etc,
// /dev/spidev*) below the platform's system root.
#pragma once

#include <cstddef>

// The whole file, or its first size - 1 bytes, NUL-terminated; the bytes
// read, or -1 with errno. A FIFO or a device is never opened for reading.
long read_system_file(const char* path, char* buffer, size_t size);

bool system_file_exists(const char* path);

// The path below the system root; false when there is no root or it does not fit.
bool system_path(const char* path, char* out, size_t size);

// Calls visit with each name in a system folder, until it returns false.
// False when the folder cannot be read.
bool list_system_folder(const char* path, bool (*visit)(const char* name, void* data), void* data);

// The file's text up to its first NUL or line feed, in buffer; "" when unreadable.
const char* system_file_line(const char* path, char* buffer, size_t size);
