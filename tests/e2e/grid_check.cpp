#include "grid_check.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace e2e {

namespace {

constexpr long long period_us = 300000;
// A cycle sleeps a few times inside its work: once for a light measurement,
// twice in each of the eight slots of a proximity burst. Many more sleeps
// without the loop's own mean that its next deadline was skipped.
constexpr int most_sleeps_in_a_cycle = 32;

std::string field(const std::string& line, int index)
{
    size_t start = 0;
    for (int i = 0; i < index; ++i) {
        start = line.find(' ', start);
        if (start == std::string::npos) return "";
        ++start;
    }
    return line.substr(start, line.find(' ', start) - start);
}

std::string ms(long long us)
{
    const std::string fraction = std::to_string(1000 + us % 1000).substr(1);
    return std::to_string(us / 1000) + "." + fraction;
}

}  // namespace

long long trace_us(const std::string& text)
{
    const size_t point = text.find('.');
    const long long whole = std::atoll(text.substr(0, point).c_str());
    long long fraction = 0;
    if (point != std::string::npos) {
        const std::string digits = (text.substr(point + 1) + "000").substr(0, 3);
        fraction = std::atoll(digits.c_str());
    }
    return whole * 1000 + fraction;
}

long long line_us(const std::string& trace_line)
{
    return trace_us(field(trace_line, 0));
}

GridCheck::GridCheck(long long script_us, std::map<long long, long long> longer_runs)
    : script_us_(script_us), longer_runs_(std::move(longer_runs))
{
}

void GridCheck::fail(const std::string& why)
{
    if (failure_.empty()) failure_ = why;
}

void GridCheck::line(const std::string& trace_line)
{
    const long long t = line_us(trace_line);
    const std::string kind = field(trace_line, 1);
    if (kind == "scenario" || kind == "state" || kind == "resources") return;
    if (kind == "end") {
        end_us_ = t;
        return;
    }
    if (kind == "script") {
        const auto longer = longer_runs_.find(t);
        work_end_us_ = std::max(work_end_us_, t + (longer != longer_runs_.end() ? longer->second : script_us_));
        return;
    }
    if (kind != "sleep") {
        work_end_us_ = std::max(work_end_us_, t);
        return;
    }
    const long long deadline = trace_us(field(trace_line, 2));
    // The loop's anchor is taken at the end of the start-up, within its first
    // millisecond; a light measurement in the first cycle sleeps to later.
    const bool first = next_deadline_us_ < 0 && deadline >= period_us && deadline < period_us + 1000;
    if (first || deadline == next_deadline_us_) {
        const long long expected = std::max(deadline, work_end_us_);
        if (t != expected)
            fail("cycle " + std::to_string(sleeps_.size()) + ": the sleep to " + ms(deadline) + " returned at " +
                 ms(t) + ", not at " + ms(expected) +
                 (expected > deadline ? " (the cycle's work ended after its deadline)" : " (its deadline)"));
        sleeps_.push_back({deadline, t});
        next_deadline_us_ = deadline + period_us;
        work_end_us_ = t;
        sleeps_since_loop_ = 0;
        return;
    }
    work_end_us_ = std::max(work_end_us_, t);
    if (next_deadline_us_ >= 0 && ++sleeps_since_loop_ == most_sleeps_in_a_cycle)
        fail("no sleep to " + ms(next_deadline_us_) + " after the sleep to " + ms(next_deadline_us_ - period_us) +
             ": a cycle is missing, or off the grid");
}

testing::AssertionResult GridCheck::verdict()
{
    if (sleeps_.empty()) fail("no sleep of the loop in the trace (is HALVORY_SIM_TRACE_EXTRA=sleep set?)");
    if (end_us_ < 0) fail("the run did not end");
    // The sleep to the next deadline did not return: the run must have ended
    // before it could.
    if (failure_.empty() && std::max(next_deadline_us_, work_end_us_) < end_us_)
        fail("the loop's last sleep returned at " + ms(sleeps_.back().returned_us) + ", but the run ends at " +
             ms(end_us_) + ": no sleep to " + ms(next_deadline_us_));
    if (!failure_.empty()) return testing::AssertionFailure() << failure_;
    return testing::AssertionSuccess() << sleeps_.size() << " cycles on the grid";
}

testing::AssertionResult grid_holds(const std::vector<std::string>& trace, long long script_us,
                                    std::map<long long, long long> longer_runs, std::vector<LoopSleep>* sleeps)
{
    GridCheck check(script_us, std::move(longer_runs));
    for (const std::string& line : trace) check.line(line);
    if (sleeps != nullptr) *sleeps = check.sleeps();
    return check.verdict();
}

}  // namespace e2e
