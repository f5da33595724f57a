// The bridge reads the console lines through the formats that the controller
// writes them with: every line the controller can write is read back, and
// nothing else is.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "app/console_lines.h"
#include "mqtt/console_line.h"

namespace {

// A line as the controller writes it, without its line end.
template <typename... Args>
std::string written(const char* format, Args... args)
{
    char line[2048];
    int length;
    // A text without arguments is written as it is (fputs), not as a format.
    if constexpr (sizeof...(Args) == 0)
        length = snprintf(line, sizeof line, "%s", format);
    else
        length = snprintf(line, sizeof line, format, args...);
    return std::string(line, static_cast<size_t>(length) - 1);
}

TEST(ConsoleLine, ReadsWhatTheControllerWrites)
{
    struct Case {
        std::string line;
        ConsoleKind kind;
        int32_t number;
        bool measured;
        bool on;
    };
    const Case cases[] = {
        {written(console_pir_format, 250), ConsoleKind::motion, 250, true, false},
        {written(console_pir_format, 0), ConsoleKind::motion, 0, true, false},
        {written(console_pir_format, -1), ConsoleKind::motion, -1, true, false},
        {written(console_pir_dark_format, 5), ConsoleKind::motion, 5, true, false},
        {written(console_pir_format, 65535), ConsoleKind::motion, 65535, true, false},
        {written(console_pir_unmeasured), ConsoleKind::motion, 0, false, false},
        {written(console_proximity_format, console_on), ConsoleKind::proximity, 0, false, true},
        {written(console_proximity_format, console_off), ConsoleKind::proximity, 0, false, false},
        {written(console_light_format, console_on), ConsoleKind::light, 0, false, true},
        {written(console_light_format, console_off), ConsoleKind::light, 0, false, false},
        {written(console_lux_threshold_format, -2147483647 - 1), ConsoleKind::lux_threshold, INT32_MIN, false, false},
        {written(console_delay_light_off_format, 2147483), ConsoleKind::delay_light_off, 2147483, false, false},
        {written(console_light_ctrl_cycle_format, -5), ConsoleKind::light_ctrl_cycle, -5, false, false},
    };
    for (const Case& c : cases) {
        const ConsoleLine read = read_console_line(c.line);
        EXPECT_EQ(read.kind, c.kind) << c.line;
        EXPECT_EQ(read.number, c.number) << c.line;
        EXPECT_EQ(read.measured, c.measured) << c.line;
        EXPECT_EQ(read.on, c.on) << c.line;
    }
}

TEST(ConsoleLine, ReadsAScriptFailureWithItsWholeCommandLine)
{
    // A script path may itself hold quotes and ") = ".
    const char* commands[] = {"/etc/halvory/halvory.sh on", "'/tmp/a\") = 1'.sh off", ""};
    for (const char* command : commands) {
        const std::string line = written(console_script_failure_format, command, 32512);
        const ConsoleLine read = read_console_line(line);
        EXPECT_EQ(read.kind, ConsoleKind::script_failure) << line;
        EXPECT_EQ(read.text, command) << line;
        EXPECT_EQ(read.number, 32512) << line;
    }
    EXPECT_EQ(read_console_line(written(console_script_failure_format, "x on", -1)).number, -1);
}

TEST(ConsoleLine, ReadsTheCommandsThatChangedSomething)
{
    for (const Command command : {Command::on, Command::off, Command::auto_off, Command::auto_on}) {
        const std::string line = written(console_command_format, command_words(command));
        const ConsoleLine read = read_console_line(line);
        EXPECT_EQ(read.kind, ConsoleKind::command) << line;
        EXPECT_EQ(read.command, command) << line;
    }
    // A refusal and the end of a hold are lines of the controller, but no
    // command; "status" never gives a line.
    for (const std::string& line : {written(console_command_refused_format, console_command_cause_not_allowed),
                                    written(console_hold_over), written(console_command_format, "status"),
                                    written(console_command_format, "auto"), std::string("COMMAND on ")})
        EXPECT_EQ(read_console_line(line).kind, ConsoleKind::none) << line;
}

TEST(ConsoleLine, RefusesEverythingElse)
{
    const char* lines[] = {
        "",
        "PIR ()",
        "PIR (05)",
        "PIR (+5)",
        "PIR (-0)",
        "PIR (-)",
        "PIR (2147483648)",
        "PIR (99999999999999999999)",
        "PIR (5) ",
        " PIR (5)",
        "PIR (5--)",
        "PIR (?-)",
        "PIR (5)\r",
        "LIGHT on",
        "LIGHT ONN",
        "LIGHT",
        "LIGHT ",
        "LIGHT ON\n",
        "PS maybe",
        "lux_threshold = 20 lux",
        "lux_threshold    = 20 lx",
        "delay_light_off  = 1.5 sec",
        "system(\"x\") = ",
        "system(\"x\") = 256 ",
        "system(\"x) = 256",
        "system(\") = 256",
        "Error: TWI::begin(/dev/i2c-1) = No such file or directory",
        "Halvory, Version 1.00",
    };
    for (const char* line : lines) EXPECT_EQ(read_console_line(line).kind, ConsoleKind::none) << '"' << line << '"';
    EXPECT_EQ(read_console_line(std::string("LIGHT ON\0", 9)).kind, ConsoleKind::none);
    EXPECT_EQ(read_console_line(std::string(1 << 20, 'P')).kind, ConsoleKind::none);
}

}  // namespace
