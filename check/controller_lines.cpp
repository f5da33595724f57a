#include "check/controller_lines.h"

#include <cstdio>
#include <cstring>

#include "app/console_lines.h"

namespace {

void cut_line_end(QuotedLine& line)
{
    const size_t length = std::strlen(line.text);
    if (length > 0 && line.text[length - 1] == '\n') line.text[length - 1] = '\0';
}

}  // namespace

QuotedLine start_up_failure(int error)
{
    QuotedLine line;
    std::snprintf(line.text, sizeof line.text, console_rpio_begin_failure_format, std::strerror(error));
    cut_line_end(line);
    return line;
}

QuotedLine script_failure(const char* command, int status)
{
    QuotedLine line;
    std::snprintf(line.text, sizeof line.text, console_script_failure_format, command, status);
    cut_line_end(line);
    return line;
}
