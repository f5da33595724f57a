// The trace lines a run asks for: the list that names them, the line of each
// absolute sleep, and the stream that traces what the program writes.
#include "sim/outputs/trace_extra.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "trace_capture.h"

namespace {

using Lines = std::vector<std::string>;

struct ExtrasCase {
    const char* name;
    const char* list;
    bool ok;
    unsigned extras;
};

void PrintTo(const ExtrasCase& c, std::ostream* os)
{
    *os << c.name;
}

class TraceExtrasList : public ::testing::TestWithParam<ExtrasCase> {};

TEST_P(TraceExtrasList, NamesOnlyTheKnownExtras)
{
    const ExtrasCase& c = GetParam();
    unsigned extras = 0;
    EXPECT_EQ(sim::parse_trace_extras(c.list, &extras), c.ok);
    if (c.ok) {
        EXPECT_EQ(extras, c.extras);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, TraceExtrasList,
    ::testing::Values(ExtrasCase{"one", "sleep", true, sim::extra_sleep},
                      ExtrasCase{"all", "resources,out,sleep", true,
                                 sim::extra_sleep | sim::extra_out | sim::extra_resources},
                      ExtrasCase{"twice", "out,out", true, sim::extra_out},
                      ExtrasCase{"unknown", "sleep,vcd", false, 0}, ExtrasCase{"empty_name", "sleep,", false, 0},
                      ExtrasCase{"spaces", "sleep, out", false, 0}, ExtrasCase{"case", "Sleep", false, 0}),
    [](const ::testing::TestParamInfo<ExtrasCase>& case_info) { return std::string(case_info.param.name); });

class TraceExtraTest : public sim_test::BoardTest {};

int sleep_until_ms(int64_t ms, int flags = TIMER_ABSTIME)
{
    const int64_t t = (flags == TIMER_ABSTIME ? sim::uptime_ns() : 0) + ms * 1000000;
    const timespec deadline{t / 1000000000, static_cast<long>(t % 1000000000)};
    return platform::clock_nanosleep(CLOCK_MONOTONIC, flags, &deadline, nullptr);
}

TEST_F(TraceExtraTest, EachAbsoluteSleepShowsItsDeadline)
{
    sleep_until_ms(100);
    EXPECT_EQ(new_lines(), Lines{}) << "off unless named";

    sim::trace_extras_set(sim::extra_sleep);
    sleep_until_ms(250);
    sleep_until_ms(100);    // already past: returns at once, no later on a fast clock
    sleep_until_ms(50, 0);  // relative sleeps are not the program's grid
    EXPECT_EQ(new_lines(), (Lines{"250.000 sleep 250.000 0", "250.000 sleep 100.000 0"}));
}

// The first cycle's sleep ends one cycle after the loop's anchor, a reading
// of the clock; a light measurement's longer wait before it does not count.
TEST_F(TraceExtraTest, ResourcesShowAfterTheFirstCycleSleepOnly)
{
    sim::trace_extras_set(sim::extra_resources);
    timespec now{};
    sleep_until_ms(16);
    platform::clock_gettime(CLOCK_MONOTONIC, &now);  // the anchor, at 16 ms
    sleep_until_ms(376);                             // a measurement's 360 ms
    sleep_until_ms(316);                             // the cycle's deadline, passed
    sleep_until_ms(616);
    const Lines lines = new_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("376.000 resources fds=", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(" heap="), std::string::npos) << lines[0];
}

// The program's stdio flushes whatever its buffer holds: a line may reach the
// descriptor in pieces, and several lines in one write.
TEST_F(TraceExtraTest, TheStreamTracesWholeLinesAsTheyReachTheDescriptor)
{
    const std::string path = ::testing::TempDir() + "traced_out_" + std::to_string(::getpid());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    FILE* stream = sim::traced_stream(fd);
    ASSERT_NE(stream, nullptr);
    std::fputs("PIR (5-)\nLIGHT", stream);
    std::fflush(stream);
    sleep_until_ms(300);
    std::fputs(" ON\n\nsystem(\"x\") = 256\n", stream);
    std::fclose(stream);
    ::close(fd);

    EXPECT_EQ(new_lines(),
              (Lines{"0.000 out PIR (5-)", "300.000 out LIGHT ON", "300.000 out ", "300.000 out system(\"x\") = 256"}));
    FILE* written = std::fopen(path.c_str(), "r");
    ASSERT_NE(written, nullptr);
    char text[128] = {};
    const size_t n = std::fread(text, 1, sizeof text - 1, written);
    std::fclose(written);
    std::remove(path.c_str());
    EXPECT_EQ(std::string(text, n), "PIR (5-)\nLIGHT ON\n\nsystem(\"x\") = 256\n");
}

}  // namespace
