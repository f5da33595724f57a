// Test helpers: a fresh board whose trace goes to a file the test reads back.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "sim/board.h"
#include "sim/clock_control.h"
#include "sim/trace.h"
#include "sim/world.h"

namespace sim_test {

inline std::string trace_path()
{
    return ::testing::TempDir() + "sim_trace_" + std::to_string(::getpid()) + ".txt";
}

inline std::vector<std::string> trace_lines()
{
    std::vector<std::string> lines;
    std::ifstream in(trace_path());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class BoardTest : public ::testing::Test {
protected:
    void SetUp() override { fresh("pi4b"); }
    void TearDown() override { sim::trace_open(nullptr); }

    void fresh(const char* board)
    {
        sim::clock_start(sim::ClockMode::fast);
        sim::reset_world(*sim::find_board(board));
        sim::trace_open(trace_path().c_str());
        seen_ = 0;
    }

    // The trace since the last call, so that each check sees only its own lines.
    std::vector<std::string> new_lines()
    {
        std::vector<std::string> all = trace_lines();
        std::vector<std::string> fresh_part(all.begin() + static_cast<long>(seen_), all.end());
        seen_ = all.size();
        return fresh_part;
    }

    size_t seen_ = 0;
};

}  // namespace sim_test
