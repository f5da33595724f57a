// The settings file as scenario statements change it: argv[0] + ".conf",
// relative to the working directory, as the program itself names it.
#pragma once

#include <cstddef>

namespace sim {

// The program path the file is named after; glibc's program_invocation_name
// until set.
void settings_set_program(const char* program_path);
const char* settings_path();

// Each gives the file a modification time later than any before it, so that a
// change shows even within one tick of the file system's coarse clock.
void settings_write(const char* text, size_t length);
void settings_touch();  // creates it empty when it is missing
void settings_remove();

// Forgets the modification times set so far.
void settings_reset();

}  // namespace sim
