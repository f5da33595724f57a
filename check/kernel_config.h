// What the running kernel was built with and booted with, as far as the
// register access depends on it.
#pragma once

#include <cstddef>

enum class KernelOption { set, not_set, unknown };

// CONFIG_IO_STRICT_DEVMEM of the running kernel, from /boot/config-RELEASE or
// /proc/config.gz; source names the file it came from.
KernelOption io_strict_devmem(char* source, size_t size);

// Whether the kernel command line (/proc/cmdline) holds this word.
bool kernel_command_line_has(const char* word);

// Where this system keeps the kernel command line, and how it takes effect.
const char* command_line_advice();

// The kernel lockdown mode in force ("integrity", "confidentiality"), or
// nullptr when there is none or it cannot be read.
const char* lockdown_mode(char* buffer, size_t size);
