// Test helpers: the simulated board's trace, written to a file the test reads
// back, and a fresh board that traces to it.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "sim/outputs/trace.h"
#include "sim/room/board.h"
#include "sim/room/clock_control.h"
#include "sim/room/world.h"

namespace sim_test {

// One file per test process: the tests of one process run one after another,
// while ctest runs processes side by side, and they must not share a file.
inline std::string trace_path()
{
    return ::testing::TempDir() + "sim_trace_" + std::to_string(::getpid()) + ".txt";
}

// The trace as written, each line with its time.
inline std::vector<std::string> trace_lines()
{
    std::vector<std::string> lines;
    std::ifstream in(trace_path());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// "T KIND FIELDS" as "KIND FIELDS", for checks that do not care when.
inline std::vector<std::string> without_times(const std::vector<std::string>& lines)
{
    std::vector<std::string> out;
    for (const std::string& line : lines) out.push_back(line.substr(line.find(' ') + 1));
    return out;
}

// A test that traces to trace_path() once it calls start_trace(); the trace
// is closed and its file removed when the test ends.
class TraceTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        sim::trace_open(nullptr);
        std::remove(trace_path().c_str());
    }

    // A new, empty trace file.
    void start_trace()
    {
        sim::trace_open(trace_path().c_str());
        seen_ = 0;
    }

    // The trace so far, each line without its time.
    std::vector<std::string> trace() const { return without_times(trace_lines()); }

    // The trace since the last call, so that each check sees only its own lines.
    std::vector<std::string> new_lines()
    {
        std::vector<std::string> all = trace_lines();
        std::vector<std::string> fresh_part(all.begin() + static_cast<long>(seen_), all.end());
        seen_ = all.size();
        return fresh_part;
    }

private:
    size_t seen_ = 0;
};

// A board just out of reset on the fast clock, tracing from its start.
class BoardTest : public TraceTest {
protected:
    void SetUp() override { fresh("pi4b"); }

    void fresh(const char* board)
    {
        sim::clock_start(sim::ClockMode::fast);
        sim::reset_world(*sim::find_board(board));
        start_trace();
    }
};

}  // namespace sim_test
