// Watching an input for a while: the check sleeps on the controller's time
// base between two samples, anchored so that the samples keep their grid.
#pragma once

#include <cstdint>
#include <cstdio>

// Tells the person at the board what to do now, on standard error, so that
// the report on standard output stays one line per check.
void prompt(const char* format, ...) __attribute__((format(printf, 1, 2)));
