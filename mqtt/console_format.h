// Reads a console line back through the printf format that wrote it: the
// format's own text must match byte for byte, a "%d" matches what printf
// writes for an int (an optional "-" and digits, no leading zero), and a "%s"
// matches any text. A format has at most one "%d" and one "%s".
#pragma once

#include <cstdint>
#include <string_view>

struct FormatFields {
    int32_t number = 0;     // what "%d" matched
    std::string_view text;  // what "%s" matched, inside the line
};

// line: one line without its line end; the format's final "\n" stands for it.
// A "%s" takes everything between the text before it and the text after it,
// so a command line that itself holds ") = " is read whole.
bool match_console_format(const char* format, std::string_view line, FormatFields& fields);
