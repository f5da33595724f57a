#include "mqtt/problem_log.h"

#include <cstdio>

void log_line(const std::string& text)
{
    fprintf(stderr, "halvory-mqtt: %s\n", text.c_str());
    fflush(stderr);
}

void ProblemLog::report(const std::string& text)
{
    if (text == _last) return;
    _last = text;
    log_line(text);
}
