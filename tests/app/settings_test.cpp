#include "app/settings.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "app/decimal.h"
#include "app/settings_file.h"
#include "app/settings_lines.h"
#include "built_in_settings.h"
#include "capture.h"
#include "case_names.h"
#include "temp_dir.h"

namespace {

std::string echo(int lux, int off_sec, int cycle_sec)
{
    return "lux_threshold    = " + std::to_string(lux) + " lux\n" + "delay_light_off  = " + std::to_string(off_sec) +
           " sec\n" + "light_ctrl_cycle = " + std::to_string(cycle_sec) + " sec\n";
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
        const std::string text =
            std::string("lux_threshold=20") + end + "delay_light_off=45" + end + "light_ctrl_cycle=60" + end;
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

void PrintTo(const LineCase& c, std::ostream* os)
{
    *os << case_names::quoted(c.text) << " -> lux " << c.lux << ", off " << c.off << " ms";
}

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
                    LineCase{"lux_threshold= 20\n", 20, 30000}, LineCase{" lux_threshold=20\n", 15, 30000},
                    LineCase{"LUX_THRESHOLD=20\n", 15, 30000}, LineCase{"#lux_threshold=20\n", 15, 30000},
                    LineCase{"lux_threshold\n", 15, 30000}, LineCase{"lux_threshold=20=30\n", 20, 30000},
                    LineCase{"lux_threshold=\t20 \t\r\n", 20, 30000},
                    LineCase{"lux_threshold=20", 20, 30000},  // no line end at all
                    LineCase{"lux_threshold=1\nlux_threshold=2\n", 2, 30000},
                    LineCase{"lux_threshold=\xff"
                             "7\n",
                             0, 30000},
                    LineCase{"lux_threshold=-3\n", -3, 30000}, LineCase{"delay_light_off=1.5\n", 15, 1000},
                    LineCase{"delay_light_off=abc\n", 15, 0}, LineCase{"delay_light_off=-5\n", 15, -5000},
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

// A file that cannot be read keeps the values in force; it is echoed once and
// not tried again until it changes. Root opens any file, so the second way,
// a regular file whose read fails (/proc/self/mem has nothing mapped at its
// offset 0: EIO), is what a test run as root sees.
TEST_F(ConfigTest, UnreadableFileIsEchoedOnce)
{
    if (geteuid() != 0) {
        write_file(path, "lux_threshold=20\n");
        chmod(path.c_str(), 0);
        set_new_mtime(path);
        EXPECT_EQ(call_config(), echo(15, 30, 10));
        EXPECT_EQ(call_config(), "");
        unlink(path.c_str());
    }
    ASSERT_EQ(symlink("/proc/self/mem", path.c_str()), 0);
    EXPECT_EQ(call_config(), echo(15, 30, 10));
    EXPECT_EQ(call_config(), "");
    EXPECT_EQ(lux_threshold, 15);
}

// Things that pass stat but are no regular file are never opened: a FIFO
// would hold the open until a writer comes, a device would give endless text.
// Each is echoed once for its modification time, and the values stay.
TEST_F(ConfigTest, NonRegularFilesAreNotOpened)
{
    struct Case {
        const char* name;
        int (*make)(const char* path);
    };
    const Case cases[] = {
        {"fifo", [](const char* p) { return mkfifo(p, 0644); }},
        {"link to /dev/zero", [](const char* p) { return symlink("/dev/zero", p); }},
        {"link to /dev/urandom", [](const char* p) { return symlink("/dev/urandom", p); }},
        {"link to a fifo",
         [](const char* p) {
             const std::string fifo = std::string(p) + ".fifo";
             return mkfifo(fifo.c_str(), 0644) != 0 ? -1 : symlink(fifo.c_str(), p);
         }},
    };
    // A reader that blocks or never ends fails the test instead of hanging it.
    alarm(20);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unlink(path.c_str());
        unlink((path + ".fifo").c_str());
        load("lux_threshold=4\n");  // a regular file first, so the time last seen is its own
        unlink(path.c_str());
        ASSERT_EQ(c.make(path.c_str()), 0);
        EXPECT_EQ(call_config(), echo(4, 30, 10));
        EXPECT_EQ(call_config(), "");
        EXPECT_EQ(lux_threshold, 4);
    }
    alarm(0);
}

// Filler of exactly n bytes: comment lines, each with its line end.
std::string filler(size_t n)
{
    std::string text;
    while (text.size() < n) {
        const size_t line = n - text.size() < 64 ? n - text.size() : 64;
        text += std::string(line - 1, '#') + "\n";
    }
    return text;
}

struct LimitCase {
    const char* name;
    std::string text;
    int32_t lux;  // lux_threshold afterwards, from 15
};

void PrintTo(const LimitCase& c, std::ostream* os)
{
    *os << c.name;
}

class ConfigLimitTest : public ConfigTest, public testing::WithParamInterface<LimitCase> {};

// A reload reads 64 KiB at most. A piece that the limit cuts is dropped, and
// everything after it; a piece that ends at the limit is whole.
TEST_P(ConfigLimitTest, ReadsTheFirst64KiB)
{
    EXPECT_EQ(load(GetParam().text), echo(GetParam().lux, 30, 10));
    EXPECT_EQ(lux_threshold, GetParam().lux);
}

constexpr size_t limit = 64 * 1024;
const std::string setting = "lux_threshold=20";  // 16 characters

INSTANTIATE_TEST_SUITE_P(
    Limit, ConfigLimitTest,
    testing::Values(LimitCase{"line_end_at_the_limit", filler(limit - 17) + setting + "\n", 20},
                    LimitCase{"file_end_at_the_limit", filler(limit - 16) + setting, 20},
                    LimitCase{"one_byte_past_the_limit", filler(limit - 16) + setting + "0\n", 15},
                    LimitCase{"line_across_the_limit", filler(limit - 10) + setting + "\n", 15},
                    LimitCase{"line_after_the_limit", filler(limit) + setting + "\n", 15},
                    LimitCase{"lines_before_and_after", filler(limit - 17) + setting + "\n" + "lux_threshold=30\n", 20},
                    LimitCase{"whole_piece_ends_at_the_limit",
                              filler(limit - 255) + setting + std::string(239, ' ') + "lux_threshold=9\n", 20}),
    [](const testing::TestParamInfo<LimitCase>& case_info) { return std::string(case_info.param.name); });

// A sparse file of a gigabyte is not read beyond its first 64 KiB.
TEST_F(ConfigTest, HugeSparseFileIsReadOnlyAtItsStart)
{
    write_file(path, "lux_threshold=20\n");
    const int fd = open(path.c_str(), O_WRONLY);
    ASSERT_NE(fd, -1);
    const std::string late = "\nlux_threshold=30\n";
    ASSERT_EQ(pwrite(fd, late.data(), late.size(), 1LL << 30), static_cast<ssize_t>(late.size()));
    close(fd);
    set_new_mtime(path);
    EXPECT_EQ(call_config(), echo(20, 30, 10));
}

TEST(SettingsText, SaysWhatWasReadAndWhetherMoreFollows)
{
    TempDir dir;
    static char buffer[settings_read_limit];
    const std::string path = dir / "s.conf";

    write_file(path, "lux_threshold=20\n");
    SettingsText text = read_settings_text(path.c_str(), buffer);
    EXPECT_EQ(text.result, SettingsReadResult::read);
    EXPECT_EQ(std::string(buffer, text.length), "lux_threshold=20\n");
    EXPECT_FALSE(text.cut());

    write_file(path, filler(limit + 1));
    text = read_settings_text(path.c_str(), buffer);
    EXPECT_EQ(text.length, limit);
    EXPECT_TRUE(text.past_limit);

    EXPECT_EQ(read_settings_text((dir / "none").c_str(), buffer).result, SettingsReadResult::cannot_open);
    // Opened without waiting for a writer, then refused.
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
    EXPECT_EQ(read_settings_text((dir / "fifo").c_str(), buffer).result, SettingsReadResult::not_regular);

    EXPECT_EQ(stat_settings_file(path.c_str()).kind, SettingsFileKind::regular);
    EXPECT_EQ(stat_settings_file((dir / "fifo").c_str()).kind, SettingsFileKind::not_regular);
    EXPECT_EQ(stat_settings_file(dir.path().c_str()).kind, SettingsFileKind::not_regular);
    EXPECT_EQ(stat_settings_file((dir / "none").c_str()).kind, SettingsFileKind::missing);
}

struct PieceSeen {
    std::string text;
    int line;
    bool continued;
    bool operator==(const PieceSeen& o) const { return text == o.text && line == o.line && continued == o.continued; }
};

void PrintTo(const PieceSeen& p, std::ostream* os)
{
    *os << '"' << p.text << "\" line " << p.line << (p.continued ? " continued" : "");
}

std::vector<PieceSeen> pieces_of(const std::string& text, bool cut, int* dropped_line = nullptr)
{
    SettingsPieces pieces(text.data(), text.size(), cut);
    SettingsPiece piece;
    std::vector<PieceSeen> seen;
    while (pieces.next(piece)) seen.push_back({piece.text, piece.line, piece.continued});
    if (dropped_line != nullptr) *dropped_line = pieces.dropped_line();
    return seen;
}

// The pieces as the controller takes them, with the line each comes from.
TEST(SettingsPieces, GivesEachPieceWithItsLine)
{
    const std::string long_line = "delay_light_off=7" + std::string(283, 'x');  // 300 characters
    const std::string text =
        "a=1 \r\n" + long_line + "\n\n" + std::string(255, 'y') + "\n" + std::string("b=2\0c\n", 6) + "lux_threshold=3";
    const std::vector<PieceSeen> whole = {
        {"a=1", 1, false},
        {long_line.substr(0, 255), 2, false},
        {long_line.substr(255), 2, true},
        {"\n", 3, false},  // the first character is never cut
        {std::string(255, 'y'), 4, false},
        {"\n", 4, true},
        {"b=2", 5, false},  // up to the NUL
        {"lux_threshold=3", 6, false},
    };
    int dropped = -1;
    EXPECT_EQ(pieces_of(text, false, &dropped), whole);
    EXPECT_EQ(dropped, 0);

    // Cut inside the file: the last piece has no line end and is dropped.
    std::vector<PieceSeen> cut = whole;
    cut.pop_back();
    EXPECT_EQ(pieces_of(text, true, &dropped), cut);
    EXPECT_EQ(dropped, 6);
    EXPECT_EQ(pieces_of("a=1\n", true, &dropped), (std::vector<PieceSeen>{{"a=1", 1, false}}));
    EXPECT_EQ(dropped, 2);
}

TEST(SplitSetting, CutsAtTheFirstEquals)
{
    char piece[] = "lux_threshold=12=13";
    const char* value = split_setting(piece);
    ASSERT_NE(value, nullptr);
    EXPECT_STREQ(piece, "lux_threshold");
    EXPECT_STREQ(value, "12=13");
    char no_equals[] = "lux_threshold 12";
    EXPECT_EQ(split_setting(no_equals), nullptr);
}

struct ApplyCase {
    const char* key;
    const char* value;
    Setting setting;
    int32_t stored;  // in the setting's own unit (ms for the times)
    bool digits, saturated, trailing;
};

void PrintTo(const ApplyCase& c, std::ostream* os)
{
    *os << c.key << "=" << c.value;
}

class ApplySettingTest : public testing::TestWithParam<ApplyCase> {
protected:
    void SetUp() override { restore_built_in_settings(); }
};

// Which setting a key sets, and what the number's reading found.
TEST_P(ApplySettingTest, SaysWhatItSetAndHowTheNumberRead)
{
    const ApplyCase& c = GetParam();
    DecimalReading reading{};
    EXPECT_EQ(apply_setting(c.key, c.value, &reading), c.setting);
    const int32_t stored = c.setting == Setting::threshold ? lux_threshold
                           : c.setting == Setting::delay   ? delay_light_off
                           : c.setting == Setting::cycle   ? light_ctrl_cycle
                                                           : 0;
    if (c.setting != Setting::none)
        EXPECT_EQ(stored, c.stored);
    else
        EXPECT_EQ(lux_threshold, 15);
    EXPECT_EQ(reading.digits, c.digits);
    EXPECT_EQ(reading.saturated, c.saturated);
    EXPECT_EQ(reading.trailing, c.trailing);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, ApplySettingTest,
    testing::Values(ApplyCase{"lux_threshold", "20", Setting::threshold, 20, true, false, false},
                    ApplyCase{"lux_threshold", " -3", Setting::threshold, -3, true, false, false},
                    ApplyCase{"lux_threshold", "99999999999", Setting::threshold, INT32_MAX, true, true, false},
                    ApplyCase{"delay_light_off", "1.5", Setting::delay, 1000, true, false, true},
                    ApplyCase{"delay_light_off", "2147484", Setting::delay, INT32_MAX, true, true, false},
                    ApplyCase{"light_ctrl_cycle", "abc", Setting::cycle, 0, false, false, true},
                    ApplyCase{"light_ctrl_cycle", "", Setting::cycle, 0, false, false, false},
                    ApplyCase{"lux_threshold ", "20", Setting::none, 0, true, false, false},
                    ApplyCase{"LUX_THRESHOLD", "20", Setting::none, 0, true, false, false}));

struct DecimalCase {
    const char* text;
    int32_t value;
};

void PrintTo(const DecimalCase& c, std::ostream* os)
{
    *os << case_names::quoted(c.text) << " -> " << c.value;
}

class DecimalTest : public testing::TestWithParam<DecimalCase> {};

TEST_P(DecimalTest, ReadsAsAtoiWithinThe32BitRange)
{
    EXPECT_EQ(decimal_value(GetParam().text), GetParam().value) << '"' << GetParam().text << '"';
}

INSTANTIATE_TEST_SUITE_P(Texts, DecimalTest,
                         testing::Values(DecimalCase{"42", 42}, DecimalCase{" \t\n\v\f\r+12abc", 12},
                                         DecimalCase{"-7", -7}, DecimalCase{"0012", 12}, DecimalCase{"", 0},
                                         DecimalCase{"-", 0}, DecimalCase{"+-1", 0}, DecimalCase{"x1", 0},
                                         DecimalCase{"2147483647", INT32_MAX}, DecimalCase{"2147483648", INT32_MAX},
                                         DecimalCase{"-2147483648", INT32_MIN}, DecimalCase{"-2147483649", INT32_MIN},
                                         DecimalCase{"99999999999999999999999999", INT32_MAX},
                                         DecimalCase{"-99999999999999999999999999", INT32_MIN}),
                         case_names::described_by([](const DecimalCase& c) {
                             return std::string(c.text[0] == '-' ? "minus " : "") + c.text;
                         }));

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
