// The board queries read from device trees as the boards present them: the
// fixture trees beside this file are copies of what each board's kernel shows
// in /proc, and the cases that no real board shows are built in a scratch tree.
#include "platform/pi/bcm_host_reader.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string fixture_root(const char* board)
{
    return (fs::path(__FILE__).parent_path() / "fixtures" / board).string();
}

struct Board {
    const char* fixture;
    unsigned peripheral_address;
    int model_type;
};

void PrintTo(const Board& b, std::ostream* os)
{
    *os << b.fixture;
}

class FixtureBoard : public testing::TestWithParam<Board> {};

TEST_P(FixtureBoard, ReadsPeripheralBaseAndBoardType)
{
    const Board& board = GetParam();
    std::string root = fixture_root(board.fixture);
    EXPECT_EQ(bcm_host_read_peripheral_address(root.c_str()), board.peripheral_address);
    EXPECT_EQ(bcm_host_read_model_type(root.c_str()), board.model_type);
}

INSTANTIATE_TEST_SUITE_P(Boards, FixtureBoard,
                         testing::Values(Board{"pi1b", 0x20000000, 1},     // old-style code, only in /proc/cpuinfo
                                         Board{"pi3b", 0x3F000000, 8},     // a02082
                                         Board{"zero2w", 0x3F000000, 18},  // 902120
                                         Board{"pi4b", 0xFE000000, 17},    // c03111, two-cell parent address
                                         Board{"missing", 0, 0}),          // no tree at all: not a Pi
                         [](const testing::TestParamInfo<Board>& p) { return std::string(p.param.fixture); });

struct Revision {
    uint32_t code;
    int model_type;
};

void PrintTo(const Revision& r, std::ostream* os)
{
    *os << "revision 0x" << std::hex << r.code << std::dec << " -> type " << r.model_type;
}

std::string revision_name(const testing::TestParamInfo<Revision>& case_info)
{
    char name[24];
    std::snprintf(name, sizeof name, "revision_%x", static_cast<unsigned>(case_info.param.code));
    return name;
}

class RevisionCode : public testing::TestWithParam<Revision> {};

TEST_P(RevisionCode, NamesItsBoardType)
{
    EXPECT_EQ(bcm_host_model_type_of_revision(GetParam().code), GetParam().model_type) << std::hex << GetParam().code;
}

INSTANTIATE_TEST_SUITE_P(OldStyle, RevisionCode,
                         testing::Values(Revision{0x0002, 1}, Revision{0x0006, 1}, Revision{0x0007, 0},
                                         Revision{0x0009, 0}, Revision{0x000d, 1}, Revision{0x000f, 1},
                                         Revision{0x0010, 3}, Revision{0x0013, 3}, Revision{0x0011, 6},
                                         Revision{0x0014, 6}, Revision{0x0012, 2}, Revision{0x0015, 2},
                                         Revision{0x1000002, 1},  // warranty voided by overvolting
                                         Revision{0x1000015, 2},
                                         // No board had these codes.
                                         Revision{0x0000, 0}, Revision{0x0001, 0}, Revision{0x000a, 0},
                                         Revision{0x0016, 0}, Revision{0x4000002, 0}),
                         revision_name);

INSTANTIATE_TEST_SUITE_P(NewStyle, RevisionCode,
                         testing::Values(Revision{0xa01041, 4},   // Pi 2 B
                                         Revision{0xa02082, 8},   // Pi 3 B
                                         Revision{0x2a02082, 8},  // Pi 3 B, warranty bit set
                                         Revision{0x9000c1, 12},  // Zero W
                                         Revision{0x902120, 18},  // Zero 2 W
                                         Revision{0xc03111, 17},  // Pi 4 B
                                         Revision{0xd04170, 23},  // Pi 5
                                         Revision{0x800ff0, 0xff}),
                         revision_name);

// A tree of the caller's making under a scratch folder.
class ScratchTree : public testing::Test {
protected:
    void SetUp() override
    {
        char name[] = "/tmp/halvory-tree-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        root_ = name;
    }
    void TearDown() override { fs::remove_all(root_); }

    void write(const std::string& path, const std::string& bytes)
    {
        fs::path file = fs::path(root_) / path;
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << bytes;
    }
    unsigned address() { return bcm_host_read_peripheral_address(root_.c_str()); }
    int type() { return bcm_host_read_model_type(root_.c_str()); }

    std::string root_;
};

const char RANGES[] = "proc/device-tree/soc/ranges";
const char DT_REVISION[] = "proc/device-tree/system/linux,revision";
const char CPUINFO[] = "proc/cpuinfo";

TEST_F(ScratchTree, RangesTooShortForAnAddressGiveNoBase)
{
    write(RANGES, std::string("\x7e\x00\x00\x00\x3f\x00\x00", 7));
    EXPECT_EQ(address(), 0u);
    // A two-cell parent address whose low cell is missing.
    write(RANGES, std::string("\x7e\x00\x00\x00\x00\x00\x00\x00", 8));
    EXPECT_EQ(address(), 0u);
}

TEST_F(ScratchTree, DeviceTreeRevisionWinsOverCpuinfo)
{
    write(DT_REVISION, std::string("\x00\xc0\x31\x11", 4));
    write(CPUINFO, "Revision\t: 000e\n");
    EXPECT_EQ(type(), 17);
}

TEST_F(ScratchTree, ShortDeviceTreeRevisionFallsBackToCpuinfo)
{
    write(DT_REVISION, std::string("\x00\xc0", 2));
    write(CPUINFO, "Revision\t: a02082\n");
    EXPECT_EQ(type(), 8);
}

TEST_F(ScratchTree, CpuinfoWithoutRevisionLineGivesTypeZero)
{
    write(CPUINFO, "processor\t: 0\nCPU revision\t: 4\nRevisionless\n\n");
    EXPECT_EQ(type(), 0);
    write(CPUINFO, "Revision\t: \n");
    EXPECT_EQ(type(), 0);
}

TEST_F(ScratchTree, FindsRevisionAsLastLineWithoutLineFeed)
{
    write(CPUINFO, "Hardware\t: BCM2835\nRevision\t: 902120");
    EXPECT_EQ(type(), 18);
}

// A PC with many cores has a cpuinfo of hundreds of kilobytes, with lines far
// longer than the revision line.
TEST_F(ScratchTree, FindsRevisionBehindLongLinesAndManyPieces)
{
    std::string text;
    for (int cpu = 0; cpu < 64; ++cpu) {
        text += "processor\t: " + std::to_string(cpu) + "\n";
        text += "flags\t\t: " + std::string(700, 'x') + " Revision\t: 0002\n";
    }
    text += "Revision\t: c03111\n";
    write(CPUINFO, text);
    EXPECT_EQ(type(), 17);
}

}  // namespace
