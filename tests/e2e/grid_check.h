// Checks the control loop's 300 ms grid in a trace written with
// HALVORY_SIM_TRACE_EXTRA=sleep, from the events alone:
// - the loop's sleeps have deadlines exactly 300 ms apart, counted from the
//   first (the first sleep to a deadline between 300 and 301 ms), none missing up
//   to the end of the run;
// - each returns at its deadline, or, when the cycle's work went past it, at
//   once, at the time that work ended: a cycle behind the grid does not sleep,
//   and the cycles catch up one after another, none skipped.
// The work of a cycle is every trace event between two of the loop's sleeps
// (a light measurement's and a burst's sleeps among them), and each run of the
// light script, which ends its simulated duration after it started: `script
// takes` makes that duration known, and the checker is told it.
#pragma once

#include <gtest/gtest.h>

#include <istream>
#include <map>
#include <string>
#include <vector>

namespace e2e {

// A trace time ("1234.567", in ms) in microseconds, exactly.
long long trace_us(const std::string& text);
// The time of a trace line in microseconds, exactly.
long long line_us(const std::string& trace_line);

struct LoopSleep {
    long long deadline_us;
    long long returned_us;
};

class GridCheck {
public:
    // Every run of the light script lasts script_us, except those that start
    // at a time (in us) listed in longer_runs.
    explicit GridCheck(long long script_us = 0, std::map<long long, long long> longer_runs = {});

    void line(const std::string& trace_line);
    // After the last line: the verdict.
    testing::AssertionResult verdict();

    const std::vector<LoopSleep>& sleeps() const { return sleeps_; }

private:
    void fail(const std::string& why);

    long long script_us_;
    std::map<long long, long long> longer_runs_;
    std::vector<LoopSleep> sleeps_;
    long long next_deadline_us_ = -1;  // -1 until the first loop sleep
    long long work_end_us_ = 0;
    long long end_us_ = -1;
    int sleeps_since_loop_ = 0;
    std::string failure_;
};

// The whole check over a trace that is already in memory.
testing::AssertionResult grid_holds(const std::vector<std::string>& trace, long long script_us = 0,
                                    std::map<long long, long long> longer_runs = {},
                                    std::vector<LoopSleep>* sleeps = nullptr);

}  // namespace e2e
