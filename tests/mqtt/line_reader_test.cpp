// Console lines read from a descriptor through a buffer of fixed size: a line
// longer than the buffer is skipped whole, its tail included, and a last line
// without a line end still counts.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "mqtt/line_reader.h"

namespace {

// Every line that a reader hands out for input, read as the bridge reads
// standard input: one fill, then the lines that it completed.
std::vector<std::string> lines_of(const std::string& input)
{
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return {"no pipe"};
    // Less than a pipe holds: written whole before the reading starts.
    const bool written = write(pipe_fds[1], input.data(), input.size()) == static_cast<ssize_t>(input.size());
    close(pipe_fds[1]);
    std::vector<std::string> lines;
    if (!written) lines.push_back("not written");
    LineReader reader(pipe_fds[0]);
    std::string_view line;
    // Bounded, so that a reader that never ends fails instead of hanging.
    for (int fills = 0; !reader.ended() && fills < 100; ++fills) {
        reader.fill();
        while (reader.next(line)) lines.emplace_back(line);
    }
    close(pipe_fds[0]);
    return lines;
}

TEST(LineReader, SkipsALineLongerThanItsBufferWholeAndKeepsTheRest)
{
    // A line that fills the buffer without its line end is too long; its
    // tail, a console line itself here, is part of it.
    const std::string too_long(line_limit, 'x');
    const std::string longest(line_limit - 1, 'y');
    struct Case {
        const char* name;
        std::string input;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"lines", "LIGHT ON\n\nPS OFF\n", {"LIGHT ON", "", "PS OFF"}},
        {"a last line without a line end", "LIGHT ON\nPS OFF", {"LIGHT ON", "PS OFF"}},
        {"the longest line that fits", longest + "\nPS ON\n", {longest, "PS ON"}},
        // The first read ends one byte before its line end.
        {"the longest line, its end read later", "\n" + longest + "\nPS ON\n", {"", longest, "PS ON"}},
        {"a line too long", "LIGHT ON\n" + too_long + "LIGHT OFF\nPS ON\n", {"LIGHT ON", "PS ON"}},
        {"a line too long over several buffers",
         std::string(5 * line_limit + 7, 'z') + "PS OFF\nLIGHT ON\n",
         {"LIGHT ON"}},
        {"a line too long at the input's end", "LIGHT ON\n" + too_long + "LIGHT OFF", {"LIGHT ON"}},
        {"a line too long at the input's end, with its line end", too_long + "LIGHT OFF\n", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(lines_of(c.input), c.lines) << c.name;
}

}  // namespace
