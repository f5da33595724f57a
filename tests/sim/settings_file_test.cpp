// What the settings statements do to the settings file.
#include "sim/room/settings_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "sim/room/scenario.h"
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
        if (::unlink(path().c_str()) != 0) ::rmdir(path().c_str());
        BoardTest::TearDown();
    }

    // What is at the path itself, not what a link points to.
    mode_t kind() const
    {
        struct stat info {};
        return ::lstat(path().c_str(), &info) == 0 ? info.st_mode & S_IFMT : 0;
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

// An editor's save: a new file, renamed over the old one, so the settings
// file is another inode with a later modification time, and nothing is left
// beside it.
TEST_F(SettingsFileTest, RenameReplacesTheFileWithANewOne)
{
    sim::settings_write("a=1\n", 4);
    struct stat before {};
    ::stat(path().c_str(), &before);
    sim::settings_rename("b=2\n", 4);
    struct stat after {};
    ::stat(path().c_str(), &after);
    EXPECT_EQ(contents(), "b=2\n");
    EXPECT_NE(after.st_ino, before.st_ino);
    EXPECT_TRUE(later(after.st_mtim, before.st_mtim));
    const std::string folder = ::testing::TempDir();
    struct stat leftover {};
    EXPECT_NE(::stat((folder + ".halvory-sim-settings.new").c_str(), &leftover), 0);
}

TEST_F(SettingsFileTest, FifoFolderAndLinkReplaceWhatIsThere)
{
    sim::settings_write("a=1\n", 4);
    sim::settings_fifo();
    EXPECT_EQ(kind(), static_cast<mode_t>(S_IFIFO));
    sim::settings_dir();
    EXPECT_EQ(kind(), static_cast<mode_t>(S_IFDIR));
    sim::settings_link("/dev/zero", 9);
    EXPECT_EQ(kind(), static_cast<mode_t>(S_IFLNK));
    char target[32] = {};
    EXPECT_EQ(::readlink(path().c_str(), target, sizeof target - 1), 9);
    EXPECT_STREQ(target, "/dev/zero");
    sim::settings_dir();
    sim::settings_remove();
    EXPECT_EQ(kind(), 0u);
}

// Writing through a FIFO nobody reads would block, and through a link to a
// device would write the device: what is not a regular file is replaced.
TEST_F(SettingsFileTest, WritingReplacesWhatIsNoRegularFile)
{
    sim::settings_fifo();
    sim::settings_write("a=1\n", 4);
    EXPECT_EQ(kind(), static_cast<mode_t>(S_IFREG));
    EXPECT_EQ(contents(), "a=1\n");
    sim::settings_dir();
    sim::settings_touch();  // moves only the folder's time
    EXPECT_EQ(kind(), static_cast<mode_t>(S_IFDIR));
    sim::settings_link("/dev/null", 9);
    sim::settings_write("b=2\n", 4);
    EXPECT_EQ(kind(), static_cast<mode_t>(S_IFREG));
    EXPECT_EQ(contents(), "b=2\n");
}

// A link to a regular file is how some users keep their settings: written
// through, it stays a link.
TEST_F(SettingsFileTest, WritingFollowsALinkToARegularFile)
{
    const std::string real = program_ + ".real";
    std::ofstream(real) << "a=1\n";
    sim::settings_link(real.data(), real.size());
    sim::settings_write("b=2\n", 4);
    EXPECT_EQ(kind(), static_cast<mode_t>(S_IFLNK));
    EXPECT_EQ(contents(), "b=2\n");
    ::unlink(real.c_str());
}

// The program accepts paths up to 1024 bytes; the settings file beside such
// a program is written where it looks for it.
TEST_F(SettingsFileTest, ALongProgramPathNamesItsFile)
{
    std::string folder = ::testing::TempDir() + "long_" + std::to_string(::getpid());
    const std::string top = folder;
    ::mkdir(folder.c_str(), 0755);
    while (folder.size() + 201 < 950) {
        folder += "/" + std::string(200, 'd');
        ::mkdir(folder.c_str(), 0755);
    }
    const std::string program = folder + "/" + std::string(1009 - folder.size(), 'p');
    ASSERT_EQ(program.size(), 1010u);
    sim::settings_set_program(program.c_str());
    EXPECT_EQ(std::string(sim::settings_path()), program + ".conf");
    sim::settings_write("a=1\n", 4);
    std::ifstream in(program + ".conf");
    std::string line;
    EXPECT_TRUE(std::getline(in, line));
    EXPECT_EQ(line, "a=1");
    sim::settings_rename("b=2\n", 4);
    EXPECT_EQ(::unlink((program + ".conf").c_str()), 0);
    for (std::string dir = folder; dir.size() >= top.size(); dir = dir.substr(0, dir.rfind('/'))) ::rmdir(dir.c_str());
    sim::settings_set_program(program_.c_str());
}

}  // namespace
