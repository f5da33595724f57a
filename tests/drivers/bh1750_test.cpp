#include "drivers/bh1750.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "case_names.h"
#include "fresh_board.h"
#include "recording_bus.h"
#include "sim/room/sim_clock.h"
#include "sim/room/world.h"

namespace {

constexpr uint8_t sensor = 0x23;
constexpr int64_t ns_per_ms = 1000000;

class Bh1750Test : public testing::Test {
protected:
    void SetUp() override { fresh_board(); }

    // Starts a measurement and returns how long it blocked, in ms of the
    // simulated clock.
    int64_t timed_start(BH1750_MODE mode, bool* result)
    {
        const int64_t before = sim::now_ns();
        *result = als.start(mode);
        return (sim::now_ns() - before) / ns_per_ms;
    }

    // The bytes written by each transfer since the last call; a read shows as
    // an empty write.
    std::vector<std::vector<uint8_t>> writes()
    {
        std::vector<std::vector<uint8_t>> result;
        for (const Transfer& t : bus.transfers) {
            EXPECT_EQ(t.address, sensor);
            result.push_back(t.written);
        }
        bus.transfers.clear();
        return result;
    }

    RecordingBus bus;
    BH1750 als{&bus, sensor};
};

using Bytes = std::vector<std::vector<uint8_t>>;

TEST_F(Bh1750Test, FirstMeasurementWritesTheTimeRegisterAndWaitsTwice)
{
    bool ok = false;
    EXPECT_EQ(timed_start(ONE_TIME_HIGH_RES2, &ok), 360);
    EXPECT_TRUE(ok);
    ASSERT_EQ(bus.transfers.size(), 4u);
    EXPECT_EQ(bus.transfers[3].read_length, 2u);
    EXPECT_EQ(writes(), (Bytes{{0x42}, {0x65}, {0x21}, {}}));

    EXPECT_EQ(timed_start(ONE_TIME_HIGH_RES2, &ok), 180);
    EXPECT_TRUE(ok);
    EXPECT_EQ(writes(), (Bytes{{0x21}, {}}));
}

TEST_F(Bh1750Test, LowResolutionWaits24msOr48msAfterTheRegisterWrite)
{
    bool ok = false;
    EXPECT_EQ(timed_start(ONE_TIME_LOW_RES, &ok), 48);
    EXPECT_EQ(writes(), (Bytes{{0x42}, {0x65}, {0x23}, {}}));
    EXPECT_EQ(timed_start(ONE_TIME_LOW_RES, &ok), 24);
    EXPECT_EQ(writes(), (Bytes{{0x23}, {}}));
}

TEST_F(Bh1750Test, ContinuousModeReturnsAtOnceWithoutReading)
{
    bus.answer[0] = 0x03;
    bus.answer[1] = 0xE8;
    bool ok = false;
    ASSERT_EQ(timed_start(ONE_TIME_HIGH_RES, &ok), 360);
    const uint32_t before = als.lux(120);
    writes();

    bus.answer[1] = 0x00;
    EXPECT_EQ(timed_start(CONTINUOUS_HIGH_RES2, &ok), 0);
    EXPECT_TRUE(ok);
    EXPECT_EQ(writes(), (Bytes{{0x11}}));
    EXPECT_EQ(als.lux(120), before);
}

TEST_F(Bh1750Test, RefusedRegisterWriteStaysPending)
{
    bus.refused_byte = 0x65;
    bool ok = true;
    timed_start(ONE_TIME_HIGH_RES2, &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(writes(), (Bytes{{0x42}, {0x65}}));

    bus.refused_byte = -1;
    EXPECT_EQ(timed_start(ONE_TIME_HIGH_RES2, &ok), 360);
    EXPECT_TRUE(ok);
    EXPECT_EQ(writes(), (Bytes{{0x42}, {0x65}, {0x21}, {}}));
}

TEST_F(Bh1750Test, RefusedInstructionSendsNothingMoreAndKeepsTheRegisterPending)
{
    bus.refused_byte = 0x21;
    bool ok = true;
    EXPECT_EQ(timed_start(ONE_TIME_HIGH_RES2, &ok), 0);
    EXPECT_FALSE(ok);
    EXPECT_EQ(writes(), (Bytes{{0x42}, {0x65}, {0x21}}));

    bus.refused_byte = -1;
    EXPECT_EQ(timed_start(ONE_TIME_HIGH_RES2, &ok), 360);
    EXPECT_EQ(writes(), (Bytes{{0x42}, {0x65}, {0x21}, {}}));
}

TEST_F(Bh1750Test, FailedReadKeepsTheLastResultAfterTheFullWait)
{
    bus.answer[0] = 0x03;
    bus.answer[1] = 0xE8;
    bool ok = false;
    timed_start(ONE_TIME_HIGH_RES2, &ok);
    ASSERT_TRUE(ok);

    bus.refuse_reads = true;
    bus.answer[0] = 0;
    EXPECT_EQ(timed_start(ONE_TIME_HIGH_RES, &ok), 180);
    EXPECT_FALSE(ok);
    EXPECT_EQ(als.lux(120), 6666u);  // still the half-lux count of 1000
}

TEST_F(Bh1750Test, ModeOutsideTheTableSendsNothing)
{
    for (int mode : {-1, 6, 100}) {
        bool ok = true;
        EXPECT_EQ(timed_start(static_cast<BH1750_MODE>(mode), &ok), 0);
        EXPECT_FALSE(ok) << mode;
    }
    EXPECT_TRUE(bus.transfers.empty());
    // The register value is still pending for the first real measurement.
    bool ok = false;
    timed_start(ONE_TIME_HIGH_RES2, &ok);
    EXPECT_EQ(writes(), (Bytes{{0x42}, {0x65}, {0x21}, {}}));
}

TEST_F(Bh1750Test, PowerInstructionsAreSingleBytes)
{
    EXPECT_TRUE(als.power(true));
    EXPECT_TRUE(als.stop());
    EXPECT_EQ(writes(), (Bytes{{0x01}, {0x00}}));
    bus.refused_byte = 0x00;
    EXPECT_FALSE(als.stop());
}

TEST_F(Bh1750Test, DestructorPowersTheSensorDown)
{
    RecordingBus own_bus;
    {
        BH1750 temporary(&own_bus, 0x5C);
    }
    ASSERT_EQ(own_bus.transfers.size(), 1u);
    EXPECT_EQ(own_bus.transfers[0].address, 0x5C);
    EXPECT_EQ(own_bus.transfers[0].written, (std::vector<uint8_t>{0x00}));
}

struct LuxCase {
    BH1750_MODE mode;
    uint16_t raw;
    uint8_t accuracy;
    uint32_t expected;  // 1/16 lx
};

void PrintTo(const LuxCase& c, std::ostream* os)
{
    *os << "mode 0x" << std::hex << c.mode << std::dec << ", count " << c.raw << ", accuracy " << int{c.accuracy}
        << " -> " << c.expected << "/16 lx";
}

std::string lux_case_words(const LuxCase& c)
{
    return "mode_" + std::to_string(c.mode) + "_count_" + std::to_string(c.raw) + "_accuracy_" +
           std::to_string(c.accuracy);
}

class Bh1750LuxTest : public Bh1750Test, public testing::WithParamInterface<LuxCase> {};

TEST_P(Bh1750LuxTest, ConvertsTheCount)
{
    const LuxCase& c = GetParam();
    bus.answer[0] = static_cast<uint8_t>(c.raw >> 8);
    bus.answer[1] = static_cast<uint8_t>(c.raw & 0xFF);
    ASSERT_TRUE(als.start(c.mode));
    EXPECT_EQ(als.lux(c.accuracy), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Counts, Bh1750LuxTest,
                         testing::Values(LuxCase{ONE_TIME_HIGH_RES2, 1000, 120, 6666},  // 416 lx
                                         LuxCase{ONE_TIME_HIGH_RES, 1000, 120, 13333},  // 833 lx
                                         LuxCase{ONE_TIME_LOW_RES, 1000, 120, 13333},
                                         LuxCase{ONE_TIME_HIGH_RES, 0xFFFF, 96, 1092250},
                                         LuxCase{ONE_TIME_HIGH_RES2, 0xFFFF, 144, 364083},
                                         LuxCase{ONE_TIME_HIGH_RES, 1000, 0, 16666},    // as 96
                                         LuxCase{ONE_TIME_HIGH_RES, 1000, 255, 11111},  // as 144
                                         LuxCase{ONE_TIME_HIGH_RES2, 0, 120, 0}),
                         case_names::described_by(lux_case_words));

}  // namespace
