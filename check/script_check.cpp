// Light script: it is there and executable, its "#!" interpreter exists, and
// one run with the light's state, through the controller's own runner, whose
// whole session is killed after 5 s. The run shows the status and how long the
// control loop would wait for it. The state is GPIO21's, after --light has
// switched it; without the register access it is unknown, and the script is
// not run: a guessed state could switch whatever follows the light the wrong
// way.
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/control_loop.h"
#include "app/light_script.h"
#include "check/checks.h"
#include "check/controller_lines.h"
#include "check/light_state.h"
#include "platform/platform.h"
#include "rpio/rpio.h"

namespace {

constexpr char name[] = "script";
constexpr int limit_ms = 5000;
// Longer than one control period: the loop is late while the script runs.
constexpr int64_t slow_ms = ControlLoop::cycle_period_ms;
constexpr char outside[] = "outside the service's sandbox and environment";
// What system() gives for a script that the shell cannot find (its exit
// status 127) or cannot execute (126).
constexpr int status_not_found = 127 << 8;
constexpr int status_not_executable = 126 << 8;

// The controller's line for every run of a script that cannot run, with
// "on" as its argument.
QuotedLine failure_of_every_run(const char* path, int status)
{
    char command[script_size + 16];  // a script path, as check_script holds it, and " on"
    std::snprintf(command, sizeof command, "%s on", path);
    return script_failure(command, status);
}

// The interpreter that a "#!" line names, if any, into interpreter.
bool interpreter_of(const char* path, char* interpreter, size_t size)
{
    FILE* file = std::fopen(path, "re");
    if (file == nullptr) return false;
    char line[256] = "";
    const bool read = std::fgets(line, sizeof line, file) != nullptr;
    std::fclose(file);
    if (!read || std::strncmp(line, "#!", 2) != 0) return false;
    const char* start = line + 2;
    while (*start == ' ' || *start == '\t') ++start;
    std::snprintf(interpreter, size, "%.*s", static_cast<int>(std::strcspn(start, " \t\r\n")), start);
    return interpreter[0] != '\0';
}

// A script the controller cannot run at all; false when it can.
bool report_unusable(Report& report, const char* path)
{
    struct stat info;
    if (::stat(path, &info) != 0) {
        report.line(Verdict::fail, name, "%s: %s", path, std::strerror(errno));
        report.todo(
            "every run prints %s: put a script there (#!/bin/sh, then what the light should drive) and chmod "
            "755 it",
            failure_of_every_run(path, status_not_found).text);
        return true;
    }
    if (!S_ISREG(info.st_mode)) {
        report.line(Verdict::fail, name, "%s is not a regular file", path);
        report.todo("make it a shell script, executable: chmod 755 %s", path);
        return true;
    }
    if ((info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0) {
        report.line(Verdict::fail, name, "%s is not executable", path);
        report.todo("every run prints %s: sudo chmod 755 %s", failure_of_every_run(path, status_not_executable).text,
                    path);
        return true;
    }
    char interpreter[256];
    struct stat found;
    if (interpreter_of(path, interpreter, sizeof interpreter) && ::stat(interpreter, &found) != 0) {
        report.line(Verdict::fail, name, "%s: its interpreter %s: %s", path, interpreter, std::strerror(errno));
        report.todo("install %s, or name one that is there on the script's first line (#!/bin/sh)", interpreter);
        return true;
    }
    return false;
}

void describe_status(int status, char* text, size_t size)
{
    if (WIFEXITED(status))
        std::snprintf(text, size, "exit %d", WEXITSTATUS(status));
    else if (WIFSIGNALED(status))
        std::snprintf(text, size, "killed by signal %d", WTERMSIG(status));
    else
        std::snprintf(text, size, "status %d", status);
}

void run_once(CheckContext& context, const char* path)
{
    Report& report = context.report;
    const bool on = light_output_on(context);
    // The controller's own command line for this program, with the argument
    // in its slot.
    format_script(context.options.program);
    const char* const command = script_command(on);
    const char* argument = on ? "on" : "off";

    const int64_t started = RPIO::millis();
    bool timed_out = false;
    const int status = platform::system_limited(command, limit_ms, &timed_out);
    const int64_t took = RPIO::millis() - started;

    char outcome[48];
    describe_status(status, outcome, sizeof outcome);
    if (timed_out) {
        report.line(Verdict::fail, name, "%s %s: still running after %d s, its session killed (%s)", path, argument,
                    limit_ms / 1000, outside);
        report.todo("the controller waits for every run: bound slow commands with timeout, as the examples do");
        return;
    }
    if (status != 0) {
        report.line(Verdict::fail, name, "%s %s: %s after %lld ms (%s)", path, argument, outcome,
                    static_cast<long long>(took), outside);
        report.todo("every such run prints %s: run it by hand (sudo %s %s) and read its error",
                    script_failure(command, status).text, path, argument);
        return;
    }
    const Verdict verdict = took > slow_ms ? Verdict::warn : Verdict::ok;
    report.line(verdict, name, "%s %s: %s in %lld ms (%s)", path, argument, outcome, static_cast<long long>(took),
                outside);
    if (verdict == Verdict::warn)
        report.todo(
            "each run holds the control loop (its period is %d ms): bound slow commands with timeout, or "
            "let the script start a unit of its own (systemctl start --no-block)",
            static_cast<int>(ControlLoop::cycle_period_ms));
}

}  // namespace

void check_script(CheckContext& context)
{
    char path[script_size + 8];
    script_path(context.options.program, path, sizeof path);
    if (report_unusable(context.report, path)) return;
    if (context.controller_running) {
        report_not_checked(context, name, "its run");
        return;
    }
    if (context.kernel.chosen && !light_state_known(context)) {
        context.report.line(Verdict::warn, name, "%s not run: the light's state is unknown: GPIO21 was not read", path);
        context.report.todo(
            "a run with a guessed state could switch what follows the light the wrong way; make the "
            "gpiochip and lines checks pass first");
        return;
    }
    if (!light_state_known(context)) {
        context.report.line(Verdict::warn, name, "%s not run: the light's state is unknown without the register access",
                            path);
        context.report.todo(
            "a run with a guessed state could switch what follows the light the wrong way; make the "
            "registers check pass first");
        return;
    }
    if (!script_prefix_fits(context.options.program)) {
        context.report.line(Verdict::fail, name, "the program path is too long for the script's command line");
        context.report.todo("start the controller from a path of at most 1011 characters");
        return;
    }
    run_once(context, path);
}
