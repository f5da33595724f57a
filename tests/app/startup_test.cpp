#include "app/startup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "app/light_script.h"
#include "args.h"
#include "capture.h"
#include "drivers/fresh_board.h"
#include "drivers/twi.h"
#include "rpio/pin_types.h"
#include "sim/room/world.h"

namespace {

const std::string usage_text =
    "Halvory, Version 1.00\n"
    "Copyright (C) 2026 Halvory developers\n"
    "\n"
    "options: -d device ... I2C device name (\"/dev/i2c-1\")\n";

struct OptionCase {
    const char* name;
    Args args;
    const char* device;  // nullptr: refused
    std::string error;   // on standard error after the usage text
};

void PrintTo(const OptionCase& c, std::ostream* os)
{
    *os << c.name;
}

class OptionsTest : public testing::TestWithParam<OptionCase> {
protected:
    // A fresh scan for every test: glibc's getopt restarts at optind 0.
    void SetUp() override { optind = 0; }
};

TEST_P(OptionsTest, ReadsTheDeviceOrRefuses)
{
    OptionCase c = GetParam();
    Capture err{stderr};
    const char* device = nullptr;
    const bool accepted = read_options(c.args.argc(), c.args.argv(), &device);
    if (c.device != nullptr) {
        ASSERT_TRUE(accepted);
        EXPECT_STREQ(device, c.device);
        EXPECT_EQ(err.take(), "");
    } else {
        EXPECT_FALSE(accepted);
        EXPECT_EQ(err.take(), usage_text + c.error);
    }
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, OptionsTest,
    testing::Values(
        OptionCase{"default", {"./a"}, "/dev/i2c-1", ""},
        OptionCase{"device", {"./a", "-d", "/dev/i2c-0"}, "/dev/i2c-0", ""},
        OptionCase{"joined", {"./a", "-d/dev/i2c-2"}, "/dev/i2c-2", ""},
        OptionCase{"last_wins", {"./a", "-d", "/dev/i2c-0", "-d", "/dev/i2c-3"}, "/dev/i2c-3", ""},
        OptionCase{"other_letter", {"./a", "-x"}, nullptr, "\ninvalid option: x\n"},
        OptionCase{"no_help", {"./a", "-h"}, nullptr, "\ninvalid option: h\n"},
        OptionCase{"missing_argument", {"./a", "-d"}, nullptr, "\ninvalid option: d\n"},
        OptionCase{"operand", {"./a", "extra"}, nullptr, "\ninvalid option: extra\n"},
        OptionCase{"operand_first", {"./a", "extra", "-d", "/dev/i2c-0"}, nullptr, "\ninvalid option: extra\n"},
        OptionCase{"operand_last", {"./a", "-d", "/dev/i2c-0", "extra", "more"}, nullptr, "\ninvalid option: extra\n"}),
    [](const testing::TestParamInfo<OptionCase>& case_info) { return case_info.param.name; });

class StartUpTest : public testing::Test {
protected:
    void SetUp() override
    {
        optind = 0;
        fresh_board();
    }

    int start(Args args)
    {
        const int result = start_up(args.argc(), args.argv(), bus);
        output = out.take();
        return result;
    }

    TWI bus;
    Capture out{stdout};
    std::string output;
};

TEST_F(StartUpTest, DerivesTheNamesAndSetsUpThePins)
{
    ASSERT_EQ(start({"./a"}), 0);
    EXPECT_EQ(output, "");
    EXPECT_STREQ(conf_path, "./a.conf");
    EXPECT_STREQ(script, "./a.sh ");
    EXPECT_EQ(script_arg, script + 7);

    const sim::GpioModel& gpio = sim::world().gpio;
    EXPECT_EQ(gpio.function(10), static_cast<uint32_t>(FUNC_INPUT));
    EXPECT_EQ(gpio.pull(10), sim::Pull::down);
    EXPECT_EQ(gpio.function(21), static_cast<uint32_t>(FUNC_OUTPUT));
    EXPECT_EQ(gpio.pull(21), sim::Pull::none);
    EXPECT_FALSE(gpio.latch(21));
    // The bus is open.
    const uint8_t power_on = 0x01;
    EXPECT_NE(bus.write(0x23, &power_on, 1), -1);
}

// Read from the process's own /proc/self/status: run as root, the test
// begins with root's full set.
TEST_F(StartUpTest, NoCapabilityIsLeftOnceItIsDone)
{
    ASSERT_EQ(start({"./a"}), 0);
    std::ifstream status("/proc/self/status");
    std::string line;
    int seen = 0;
    while (std::getline(status, line)) {
        if (line.rfind("CapEff:", 0) == 0 || line.rfind("CapPrm:", 0) == 0 || line.rfind("CapInh:", 0) == 0) {
            EXPECT_EQ(line.substr(line.find_first_not_of(" \t", 7)), "0000000000000000") << line;
            ++seen;
        }
    }
    EXPECT_EQ(seen, 3);
}

TEST_F(StartUpTest, MissingDeviceIsReportedOnStandardOutput)
{
    EXPECT_EQ(start({"./a", "-d", "/nonexistent/i2c-7"}), -1);
    EXPECT_EQ(output, "Error: TWI::begin(/nonexistent/i2c-7) = No such file or directory\n");
}

TEST_F(StartUpTest, ProgramPathTooLongIsRefusedBeforeTheBusIsOpened)
{
    // Had the bus been opened first, its failure would be the one reported.
    EXPECT_EQ(start({std::string(1012, 'a'), "-d", "/nonexistent/i2c-7"}), -1);
    EXPECT_EQ(output, "Error: program path too long for the light script command line\n");

    optind = 0;
    EXPECT_EQ(start({"./" + std::string(1006, 'a') + " b", "-d", "/nonexistent/i2c-7"}), -1);
    EXPECT_EQ(output, "Error: program path too long for the light script command line\n");
}

TEST_F(StartUpTest, LongestProgramPathStillStarts)
{
    const std::string program = "/" + std::string(1010, 'a');
    ASSERT_EQ(start({program}), 0);
    EXPECT_EQ(std::string(conf_path), program + ".conf");
    EXPECT_EQ(script_arg, script + 1015);
}

}  // namespace
