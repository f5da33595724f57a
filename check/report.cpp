#include "check/report.h"

#include <cstdarg>

namespace {

const char* verdict_word(Verdict verdict)
{
    switch (verdict) {
    case Verdict::warn: return "warn";
    case Verdict::fail: return "FAIL";
    case Verdict::ok: break;
    }
    return "ok";
}

Verdict worse(Verdict a, Verdict b)
{
    return static_cast<int>(a) > static_cast<int>(b) ? a : b;
}

// Where the value and the lines of what to do begin.
constexpr char todo_indent[] = "                  -> ";

}  // namespace

void Report::finish_line(const char* format, va_list args)
{
    std::vfprintf(_out, format, args);
    std::fputc('\n', _out);
    // At once, so that the report is seen line by line while the watches run.
    std::fflush(_out);
}

void Report::line(Verdict verdict, const char* name, const char* format, ...)
{
    _worst = worse(_worst, verdict);
    std::fprintf(_out, "%-6s%-12s", verdict_word(verdict), name);
    va_list args;
    va_start(args, format);
    finish_line(format, args);
    va_end(args);
}

void Report::todo(const char* format, ...)
{
    std::fputs(todo_indent, _out);
    va_list args;
    va_start(args, format);
    finish_line(format, args);
    va_end(args);
}

int Report::exit_status() const
{
    return static_cast<int>(_worst);
}

void Findings::add(Verdict verdict, const char* format, ...)
{
    _verdict = worse(_verdict, verdict);
    if (_count == max_findings) return;
    va_list args;
    va_start(args, format);
    std::vsnprintf(_todos[_count++], todo_size, format, args);
    va_end(args);
}

void Findings::report_todos(Report& report) const
{
    for (int i = 0; i < _count; ++i) report.todo("%s", _todos[i]);
}
