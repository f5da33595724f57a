#include "app/light_script.h"

#include <cstdio>
#include <cstring>

#include "app/console.h"
#include "app/console_lines.h"
#include "platform/platform.h"

char script[script_size];
char* script_arg = script;

namespace {

constexpr const char script_suffix[] = ".sh";

// Characters that the shell takes literally wherever they stand in a word.
// '=' is not one of them: a first word such as x=y.sh is an assignment.
bool shell_literal(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           strchr("_./+-,:@%", c) != nullptr;
}

bool needs_quoting(const char* path)
{
    for (; *path != '\0'; ++path)
        if (!shell_literal(*path)) return true;
    return false;
}

// Appends to a bounded buffer and counts every character, also those that did
// not fit, as snprintf does.
class Writer {
public:
    Writer(char* buffer, size_t size) : _buffer(buffer), _size(size) {}

    void put(char c)
    {
        if (_length + 1 < _size) _buffer[_length] = c;
        ++_length;
    }

    void put(const char* text)
    {
        for (; *text != '\0'; ++text) put(*text);
    }

    // Terminates the text, cut where it did not fit; returns its full length.
    size_t finish()
    {
        if (_size != 0) _buffer[_length < _size ? _length : _size - 1] = '\0';
        return _length;
    }

private:
    char* _buffer;
    size_t _size;
    size_t _length = 0;
};

// A path without "/" would be looked up on PATH by the shell, and one that
// starts with "-" read as an option: "./" in front makes either the file
// beside the settings file, which is named from the working directory too.
const char* directory_for(const char* program)
{
    return program[0] == '-' || strchr(program, '/') == nullptr ? "./" : "";
}

// Inside single quotes the shell keeps every character but the quote itself,
// which is closed, escaped and reopened.
void put_quoted_script_path(Writer& out, const char* program)
{
    out.put('\'');
    out.put(directory_for(program));
    for (; *program != '\0'; ++program) {
        if (*program == '\'')
            out.put("'\\''");
        else
            out.put(*program);
    }
    out.put(script_suffix);
    out.put('\'');
}

size_t write_prefix(char* buffer, size_t size, const char* program)
{
    Writer out(buffer, size);
    if (needs_quoting(program)) {
        put_quoted_script_path(out, program);
    } else {
        out.put(directory_for(program));
        out.put(program);
        out.put(script_suffix);
    }
    out.put(' ');
    return out.finish();
}

}  // namespace

size_t script_path(const char* program, char* buffer, size_t size)
{
    Writer out(buffer, size);
    out.put(directory_for(program));
    out.put(program);
    out.put(script_suffix);
    return out.finish();
}

size_t script_prefix_length(const char* program)
{
    return write_prefix(nullptr, 0, program);
}

bool script_prefix_fits(const char* program)
{
    return script_prefix_length(program) < script_prefix_limit;
}

void format_script(const char* program)
{
    const size_t length = write_prefix(script, script_prefix_limit, program);
    // A prefix that did not fit is cut, and the slot follows the cut: the slot
    // never leaves the buffer.
    script_arg = script + (length < script_prefix_limit ? length : script_prefix_limit - 1);
}

const char* script_command(bool on)
{
    const char* argument = on ? "on" : "off";
    memcpy(script_arg, argument, strlen(argument) + 1);
    return script;
}

int control(bool on)
{
    bool ended_at_limit = false;
    const int status = platform::system_limited(script_command(on), script_time_limit_ms, &ended_at_limit);
    if (status != 0) {
        printf(console_script_failure_format, script, status);
        flush_console();
    }
    return status;
}
