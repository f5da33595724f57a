#include "mqtt/controller_status.h"

#include <cstdio>

#include "app/console_lines.h"

namespace {

const char* on_off(bool on)
{
    return on ? console_status_on : console_status_off;
}

}  // namespace

bool read_status_line(std::string_view line, ControllerStatus& status)
{
    // Three words of two values each: the line is one of eight, each written
    // here as the controller writes it.
    for (int bits = 0; bits < 8; ++bits) {
        const ControllerStatus candidate{(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0};
        char text[64];
        const int length = snprintf(text, sizeof text, console_status_line_format, on_off(candidate.light_on),
                                    on_off(candidate.automatic), on_off(candidate.held));
        // The format's own line end is not part of line.
        if (length > 0 && line.size() + 1 == static_cast<size_t>(length) &&
            line == std::string_view(text, line.size())) {
            status = candidate;
            return true;
        }
    }
    return false;
}
