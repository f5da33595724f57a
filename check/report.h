// The check's report on standard output: one line per check, with its verdict,
// its name and the value seen, and under every warning or failure one line of
// what to do.
//
//   ok    board       Raspberry Pi 4 Model B Rev 1.4, revision c03114, ...
//   warn  motion      GPIO10 low, no rising edge in 10 s
//                     -> walk past the sensor during the watch; ...
//
// The verdict is `ok`, `warn` or `FAIL`, padded to six columns; the name to
// twelve; the value starts in column 19, and so does the "-> " of each line
// of what to do.
#pragma once

#include <cstdarg>
#include <cstdio>

enum class Verdict { ok, warn, fail };

class Report {
public:
    explicit Report(FILE* out) : _out(out) {}

    void line(Verdict verdict, const char* name, const char* format, ...) __attribute__((format(printf, 4, 5)));
    void todo(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // 0 when every check was ok, 1 with a warning, 2 with a failure.
    int exit_status() const;

private:
    void finish_line(const char* format, va_list args);

    FILE* _out;
    Verdict _worst = Verdict::ok;
};

// Collects the findings of one check, so that its line carries the worst
// verdict and its lines of what to do follow it.
class Findings {
public:
    void add(Verdict verdict, const char* format, ...) __attribute__((format(printf, 3, 4)));
    Verdict verdict() const { return _verdict; }
    void report_todos(Report& report) const;

private:
    static constexpr int max_findings = 16;
    static constexpr int todo_size = 320;
    Verdict _verdict = Verdict::ok;
    int _count = 0;
    char _todos[max_findings][todo_size];
};
