// The I2C buses that exist: the nodes /dev/i2c-N, for a check that was given
// one that does not.
#pragma once

#include <cstddef>

// "/dev/i2c-1, /dev/i2c-20" in number order, or "" when there is none; cut
// to the buffer's size.
const char* list_i2c_buses(char* buffer, size_t size);
