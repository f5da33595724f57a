// The start-up: command line, I2C bus, peripherals, derived names and the
// motion and light pins, up to the control loop.
#pragma once

#include <cstddef>

#include "drivers/twi.h"

constexpr size_t conf_path_size = 1024;

// The settings file: the program path with ".conf".
extern char conf_path[conf_path_size];

// Writes the usage text to standard error.
void usage();

// Reads the options into device ("/dev/i2c-1" unless -d names another). On a
// wrong option or a word left over, writes the usage and the error to standard
// error and returns false.
bool read_options(int argc, char** argv, const char** device);

// Everything before the control loop, in order, ending with the drop of
// every capability. 0 when the loop may start; -1 after the failure was
// reported, with the bus closed.
int start_up(int argc, char** argv, TWI& bus);
