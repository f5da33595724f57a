// Compares a run's console lines with a reference run's where lines may have
// been dropped: each gap is told of by one "lines dropped" count line at its
// place, and the count is its length.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace e2e {

// got is expected's lines in order and whole, but for gaps, each told of by
// one count line at its place; with whole_run, all of expected's lines.
inline testing::AssertionResult lines_with_counted_gaps(const std::vector<std::string>& got,
                                                        const std::vector<std::string>& expected, bool whole_run,
                                                        int* gaps)
{
    size_t next = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        unsigned long dropped = 0;
        char word[8] = {};
        int used = 0;
        if (std::sscanf(got[i].c_str(), "console: %lu %7s dropped while standard output was blocked%n", &dropped, word,
                        &used) == 2 &&
            static_cast<size_t>(used) == got[i].size()) {
            if (dropped == 0) return testing::AssertionFailure() << "line " << i << " counts no line";
            next += dropped;
            ++*gaps;
            continue;
        }
        if (next >= expected.size() || got[i] != expected[next])
            return testing::AssertionFailure() << "line " << i << " \"" << got[i] << "\" where line " << next << " \""
                                               << (next < expected.size() ? expected[next] : "") << "\" was due";
        ++next;
    }
    if (whole_run && next != expected.size())
        return testing::AssertionFailure() << "ends at line " << next << " of " << expected.size();
    return testing::AssertionSuccess();
}

}  // namespace e2e
