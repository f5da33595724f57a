// What the settings statements do to the settings file.
#include "sim/settings_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "sim/scenario.h"
#include "trace_capture.h"

namespace {

constexpr int64_t s = 1000000000;

class SettingsFileTest : public sim_test::BoardTest {
protected:
    void SetUp() override
    {
        BoardTest::SetUp();
        program_ = ::testing::TempDir() + "settings_prog_" + std::to_string(::getpid());
        sim::settings_set_program(program_.c_str());
        ::unlink(path().c_str());
    }
    void TearDown() override
    {
        ::unlink(path().c_str());
        BoardTest::TearDown();
    }

    std::string path() const { return program_ + ".conf"; }

    bool exists() const
    {
        struct stat info {};
        return ::stat(path().c_str(), &info) == 0;
    }

    timespec mtime() const
    {
        struct stat info {};
        ::stat(path().c_str(), &info);
        return info.st_mtim;
    }

    std::string contents() const
    {
        std::ifstream in(path());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string program_;
};

bool later(const timespec& a, const timespec& b)
{
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

TEST_F(SettingsFileTest, ThePathIsTheProgramPathWithConf)
{
    EXPECT_EQ(std::string(sim::settings_path()), path());
}

TEST_F(SettingsFileTest, EveryChangeMovesTheModificationTimeOn)
{
    sim::settings_write("lux_threshold=20\n", 17);
    EXPECT_EQ(contents(), "lux_threshold=20\n");
    timespec previous = mtime();
    // Quicker than the file system's clock ticks: each still gets a later time.
    for (int i = 0; i < 5; ++i) {
        sim::settings_write("a=1\n", 4);
        EXPECT_TRUE(later(mtime(), previous));
        previous = mtime();
        sim::settings_touch();
        EXPECT_TRUE(later(mtime(), previous));
        previous = mtime();
    }
    EXPECT_EQ(contents(), "a=1\n");
}

TEST_F(SettingsFileTest, TouchCreatesAMissingFileEmptyAndRemoveDeletesIt)
{
    sim::settings_touch();
    EXPECT_TRUE(exists());
    EXPECT_EQ(contents(), "");
    sim::settings_remove();
    EXPECT_FALSE(exists());
    sim::settings_remove();  // nothing there: nothing happens
    EXPECT_FALSE(exists());
}

TEST_F(SettingsFileTest, ScenarioStatementsWriteTouchAndRemove)
{
    const std::string text =
        "at 0 settings \"lux_threshold = 20\\ndelay_light_off=\\t5\\r\\n\"\n"
        "at 1 settings-touch\n"
        "at 2 settings-remove\n"
        "at 3 end\n";
    auto scenario = std::make_unique<sim::Scenario>();
    sim::ScenarioError error{};
    ASSERT_TRUE(sim::parse_scenario(text.data(), text.size(), scenario.get(), &error));
    sim::start_scenario(*scenario, sim::ClockMode::fast);
    EXPECT_EQ(contents(), "lux_threshold = 20\ndelay_light_off=\t5\r\n");
    const timespec written = mtime();
    sim::clock_advance_to(1 * s);
    EXPECT_TRUE(later(mtime(), written));
    EXPECT_EQ(contents(), "lux_threshold = 20\ndelay_light_off=\t5\r\n");
    sim::clock_advance_to(2 * s);
    EXPECT_FALSE(exists());
    const auto lines = new_lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "0.000 scenario settings \"lux_threshold = 20\\ndelay_light_off=\\t5\\r\\n\"");
    EXPECT_EQ(lines[1], "1000.000 scenario settings-touch");
    EXPECT_EQ(lines[2], "2000.000 scenario settings-remove");
}

}  // namespace
