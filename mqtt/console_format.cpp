#include "mqtt/console_format.h"

#include <cstring>

namespace {

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// Whether text is an int as printf's "%d" writes it.
bool read_number(std::string_view text, int32_t& number)
{
    const bool negative = !text.empty() && text[0] == '-';
    const std::string_view digits = text.substr(negative ? 1 : 0);
    // INT32_MIN has ten digits; anything longer does not fit.
    if (digits.empty() || digits.size() > 10 || (digits[0] == '0' && (digits.size() > 1 || negative))) return false;
    int64_t value = 0;
    for (const char c : digits) {
        if (!is_digit(c)) return false;
        value = value * 10 + (c - '0');
    }
    value = negative ? -value : value;
    if (value < INT32_MIN || value > INT32_MAX) return false;
    number = static_cast<int32_t>(value);
    return true;
}

// Matches the format piece [format, format_end) at the start of line, and
// says how many characters it took.
bool match_forward(const char* format, const char* format_end, std::string_view line, size_t& taken,
                   FormatFields& fields)
{
    size_t at = 0;
    for (const char* f = format; f < format_end; ++f) {
        if (f[0] == '%' && f + 1 < format_end && f[1] == 'd') {
            size_t end = at;
            if (end < line.size() && line[end] == '-') ++end;
            while (end < line.size() && is_digit(line[end])) ++end;
            if (!read_number(line.substr(at, end - at), fields.number)) return false;
            at = end;
            ++f;
        } else {
            if (at >= line.size() || line[at] != *f) return false;
            ++at;
        }
    }
    taken = at;
    return true;
}

// The same, backwards: the piece must end where line ends.
bool match_backward(const char* format, const char* format_end, std::string_view line, size_t& taken,
                    FormatFields& fields)
{
    size_t end = line.size();  // line[0, end) is left to match
    for (const char* f = format_end; f > format;) {
        if (f - format >= 2 && f[-2] == '%' && f[-1] == 'd') {
            size_t start = end;
            while (start > 0 && is_digit(line[start - 1])) --start;
            const bool minus_is_text = f - format >= 3 && f[-3] == '-';
            if (start > 0 && line[start - 1] == '-' && !minus_is_text) --start;
            if (!read_number(line.substr(start, end - start), fields.number)) return false;
            end = start;
            f -= 2;
        } else {
            --f;
            if (end == 0 || line[end - 1] != *f) return false;
            --end;
        }
    }
    taken = line.size() - end;
    return true;
}

}  // namespace

bool match_console_format(const char* format, std::string_view line, FormatFields& fields)
{
    size_t length = strlen(format);
    if (length > 0 && format[length - 1] == '\n') --length;
    const char* const format_end = format + length;
    const char* const text = strstr(format, "%s");
    if (text == nullptr || text >= format_end) {
        size_t taken = 0;
        return match_forward(format, format_end, line, taken, fields) && taken == line.size();
    }
    size_t head = 0;
    size_t tail = 0;
    if (!match_forward(format, text, line, head, fields) || !match_backward(text + 2, format_end, line, tail, fields) ||
        head + tail > line.size())
        return false;
    fields.text = line.substr(head, line.size() - head - tail);
    return true;
}
