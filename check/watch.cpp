#include "check/watch.h"

#include <cstdarg>

void prompt(const char* format, ...)
{
    std::fputs("halvory-check: ", stderr);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
}
