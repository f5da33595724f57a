#include "app/settings.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>

#include "app/decimal.h"
#include "built_in_settings.h"
#include "capture.h"
#include "temp_dir.h"

namespace {

std::string echo(int lux, int off_sec, int cycle_sec)
{
    return "lux_threshold    = " + std::to_string(lux) + " lux\n" +
           "delay_light_off  = " + std::to_string(off_sec) + " sec\n" +
           "light_ctrl_cycle = " + std::to_string(cycle_sec) + " sec\n";
}

class ConfigTest : public testing::Test {
protected:
    void SetUp() override { restore_built_in_settings(); }

    // Writes the settings file with a new modification time and calls config.
    std::string load(const std::string& text)
    {
        write_file(path, text);
        set_new_mtime(path);
        return call_config();
    }

    std::string call_config()
    {
        config(path.c_str());
        return out.take();
    }

    TempDir dir;
    const std::string path = dir / "halvory.conf";
    Capture out{stdout};
};

TEST_F(ConfigTest, MissingFileChangesNothingAndPrintsNothing)
{
    EXPECT_EQ(call_config(), "");
    EXPECT_EQ(lux_threshold, 15);
    EXPECT_EQ(delay_light_off, 30000);
    EXPECT_EQ(light_ctrl_cycle, 10000);
}

TEST_F(ConfigTest, ReadsTheThreeSettingsWithEitherLineEnd)
{
    for (const char* end : {"\n", "\r\n"}) {
        SetUp();
        const std::string text = std::string("lux_threshold=20") + end + "delay_light_off=45" + end +
                                 "light_ctrl_cycle=60" + end;
        EXPECT_EQ(load(text), echo(20, 45, 60));
        EXPECT_EQ(lux_threshold, 20);
        EXPECT_EQ(delay_light_off, 45000);
        EXPECT_EQ(light_ctrl_cycle, 60000);
    }
}

struct LineCase {
    const char* text;
    int32_t lux;  // lux_threshold afterwards, from 15
    int32_t off;  // delay_light_off afterwards, from 30000
};

class ConfigLineTest : public ConfigTest, public testing::WithParamInterface<LineCase> {};

TEST_P(ConfigLineTest, SetsOrIgnores)
{
    const LineCase& c = GetParam();
    // The echo comes after every reading, whether or not a value changed.
    EXPECT_EQ(load(c.text), echo(c.lux, c.off / 1000, 10));
    EXPECT_EQ(lux_threshold, c.lux);
    EXPECT_EQ(delay_light_off, c.off);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ConfigLineTest,
    testing::Values(LineCase{"lux_threshold = 20\n", 15, 30000},  // key "lux_threshold "
                    LineCase{"lux_threshold= 20\n", 20, 30000},
                    LineCase{" lux_threshold=20\n", 15, 30000},
                    LineCase{"LUX_THRESHOLD=20\n", 15, 30000},
                    LineCase{"#lux_threshold=20\n", 15, 30000},
                    LineCase{"lux_threshold\n", 15, 30000},
                    LineCase{"lux_threshold=20=30\n", 20, 30000},
                    LineCase{"lux_threshold=\t20 \t\r\n", 20, 30000},
                    LineCase{"lux_threshold=20", 20, 30000},  // no line end at all
                    LineCase{"lux_threshold=1\nlux_threshold=2\n", 2, 30000},
                    LineCase{"lux_threshold=\xff" "7\n", 0, 30000},
                    LineCase{"lux_threshold=-3\n", -3, 30000},
                    LineCase{"delay_light_off=1.5\n", 15, 1000},
                    LineCase{"delay_light_off=abc\n", 15, 0},
                    LineCase{"delay_light_off=-5\n", 15, -5000},
                    LineCase{"delay_light_off=99999999999\n", 15, INT32_MAX},
                    LineCase{"delay_light_off=-2147484\n", 15, INT32_MIN},
                    LineCase{"other=1\nnothing here\n\n", 15, 30000}));

TEST_F(ConfigTest, LongLineIsReadInPiecesOf255)
{
    // 300 characters: the first piece sets one value, the other 45 another.
    std::string piece1 = "delay_light_off=7";
    piece1.resize(255, ' ');
    std::string piece2 = "lux_threshold=33";
    piece2.resize(45, 'x');
    EXPECT_EQ(load(piece1 + piece2 + "\n"), echo(33, 7, 10));
}

TEST_F(ConfigTest, ReadsAgainOnlyWhenTheModificationTimeChanges)
{
    EXPECT_EQ(load("lux_threshold=20\n"), echo(20, 30, 10));
    EXPECT_EQ(call_config(), "");

    // Touched without an edit: read and echoed again.
    set_new_mtime(path);
    EXPECT_EQ(call_config(), echo(20, 30, 10));

    // A key no longer in the file keeps the value read last.
    EXPECT_EQ(load("light_ctrl_cycle=5\n"), echo(20, 30, 5));

    // An earlier time is a change too.
    const timespec earlier[2] = {{0, UTIME_OMIT}, {1, 0}};
    write_file(path, "lux_threshold=9\n");
    utimensat(AT_FDCWD, path.c_str(), earlier, 0);
    EXPECT_EQ(call_config(), echo(9, 30, 5));

    // An edit that keeps the time goes unnoticed.
    write_file(path, "lux_threshold=10\n");
    utimensat(AT_FDCWD, path.c_str(), earlier, 0);
    EXPECT_EQ(call_config(), "");
    EXPECT_EQ(lux_threshold, 9);

    // Removed: nothing happens, the values stay.
    unlink(path.c_str());
    EXPECT_EQ(call_config(), "");
    EXPECT_EQ(lux_threshold, 9);
}

TEST_F(ConfigTest, DirectoryInItsPlaceIsEchoedOnce)
{
    ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
    set_new_mtime(path);
    EXPECT_EQ(call_config(), echo(15, 30, 10));
    EXPECT_EQ(call_config(), "");
}

TEST_F(ConfigTest, FileThatCannotBeOpenedIsEchoedOnce)
{
    // A socket has a modification time but cannot be opened, even by root.
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_NE(fd, -1);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof address.sun_path);
    strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    set_new_mtime(path);

    lux_threshold = 4;
    EXPECT_EQ(call_config(), echo(4, 30, 10));
    EXPECT_EQ(call_config(), "");
    close(fd);
}

TEST_F(ConfigTest, UnreadableFileIsEchoedOnce)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads any file";
    write_file(path, "lux_threshold=20\n");
    chmod(path.c_str(), 0);
    set_new_mtime(path);
    EXPECT_EQ(call_config(), echo(15, 30, 10));
    EXPECT_EQ(call_config(), "");
}

struct DecimalCase {
    const char* text;
    int32_t value;
};

class DecimalTest : public testing::TestWithParam<DecimalCase> {};

TEST_P(DecimalTest, ReadsAsAtoiWithinThe32BitRange)
{
    EXPECT_EQ(decimal_value(GetParam().text), GetParam().value) << '"' << GetParam().text << '"';
}

INSTANTIATE_TEST_SUITE_P(Texts, DecimalTest,
                         testing::Values(DecimalCase{"42", 42}, DecimalCase{" \t\n\v\f\r+12abc", 12},
                                         DecimalCase{"-7", -7}, DecimalCase{"0012", 12},
                                         DecimalCase{"", 0}, DecimalCase{"-", 0},
                                         DecimalCase{"+-1", 0}, DecimalCase{"x1", 0},
                                         DecimalCase{"2147483647", INT32_MAX},
                                         DecimalCase{"2147483648", INT32_MAX},
                                         DecimalCase{"-2147483648", INT32_MIN},
                                         DecimalCase{"-2147483649", INT32_MIN},
                                         DecimalCase{"99999999999999999999999999", INT32_MAX},
                                         DecimalCase{"-99999999999999999999999999", INT32_MIN}));

TEST(SecondsToMs, SaturatesAtThe32BitLimits)
{
    EXPECT_EQ(seconds_to_ms(45), 45000);
    EXPECT_EQ(seconds_to_ms(2147483), 2147483000);
    EXPECT_EQ(seconds_to_ms(2147484), INT32_MAX);
    EXPECT_EQ(seconds_to_ms(-2147483), -2147483000);
    EXPECT_EQ(seconds_to_ms(-2147484), INT32_MIN);
    EXPECT_EQ(seconds_to_ms(INT32_MIN), INT32_MIN);
}

}  // namespace
