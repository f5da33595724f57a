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
// change shows even within one tick of the file system's coarse clock. What
// stands at the path and is not a regular file (a FIFO, a folder, a link to a
// device) is replaced by one.
void settings_write(const char* text, size_t length);
void settings_touch();  // creates it empty when it is missing
// As editors save: the text goes to a new file in the same folder, which is
// then renamed over the settings file.
void settings_rename(const char* text, size_t length);

// Whatever is at the path goes; a folder only when it is empty.
void settings_remove();
// The settings file is replaced by a FIFO, an empty folder, or a symbolic link.
void settings_fifo();
void settings_dir();
void settings_link(const char* target, size_t length);

// Forgets the modification times set so far.
void settings_reset();

}  // namespace sim
