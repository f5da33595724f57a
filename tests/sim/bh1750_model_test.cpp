// The BH1750 model, driven with the instruction bytes of its datasheet and set
// with lux values: measurement times, counts, the data register between
// measurements, power states and the measurement-time register.
#include "sim/models/bh1750_model.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

constexpr uint8_t POWER_DOWN = 0x00;
constexpr uint8_t POWER_ON = 0x01;
constexpr uint8_t RESET = 0x07;
constexpr uint8_t CONT_H = 0x10;
constexpr uint8_t CONT_H2 = 0x11;
constexpr uint8_t CONT_L = 0x13;
constexpr uint8_t ONCE_H = 0x20;
constexpr uint8_t ONCE_H2 = 0x21;
constexpr uint8_t ONCE_L = 0x23;

constexpr int64_t ms = 1000000;
constexpr int64_t t0 = 1000 * ms;
constexpr int no_ack = -1;

class Bh1750ModelTest : public testing::Test {
protected:
    void SetUp() override { sensor_.reset(); }

    bool send(uint8_t instruction, int64_t now, bool light_on = false)
    {
        sensor_.set_light_on(light_on, now);
        return sensor_.write(&instruction, 1, now);
    }
    void set_mtreg(uint8_t mt, int64_t now)
    {
        send(static_cast<uint8_t>(0x40 | mt >> 5), now);
        send(static_cast<uint8_t>(0x60 | (mt & 0x1F)), now);
    }
    // The data register, or no_ack.
    int result(int64_t now)
    {
        uint8_t bytes[2];
        if (!sensor_.read(bytes, sizeof bytes, now)) return no_ack;
        return bytes[0] << 8 | bytes[1];
    }

    sim::Bh1750Model sensor_;
};

TEST_F(Bh1750ModelTest, MeasurementTimeScalesWithMtreg)
{
    struct Case {
        uint8_t instruction;
        uint8_t mt;
        int64_t time_ns;
    };
    const Case cases[] = {
        {ONCE_H, 69, 120 * ms},
        {ONCE_H2, 69, 120 * ms},
        {ONCE_L, 69, 16 * ms},
        {CONT_H, 69, 120 * ms},
        {CONT_H2, 69, 120 * ms},
        {CONT_L, 69, 16 * ms},
        {ONCE_H, 138, 240 * ms},
        {ONCE_L, 138, 32 * ms},
        {ONCE_H, 31, 120 * ms * 31 / 69},
        {ONCE_H2, 254, 120 * ms * 254 / 69},
    };
    for (const Case& c : cases) {
        SetUp();
        sensor_.set_ambient(100);
        set_mtreg(c.mt, t0 - ms);
        send(c.instruction, t0);
        EXPECT_EQ(result(t0 + c.time_ns - 1), 0) << int(c.instruction) << " mt " << int(c.mt);
        EXPECT_NE(result(t0 + c.time_ns), 0) << int(c.instruction) << " mt " << int(c.mt);
    }
}

TEST_F(Bh1750ModelTest, CountsFollowLuxModeAndMtreg)
{
    struct Case {
        double lux;
        uint8_t instruction;
        uint8_t mt;
        int count;
    };
    const Case cases[] = {
        {100, ONCE_H, 69, 120},      {100, ONCE_H2, 69, 240}, {100, ONCE_L, 69, 120},     {100, CONT_H, 69, 120},
        {100, CONT_H2, 69, 240},     {100, CONT_L, 69, 120},  {5, ONCE_H2, 69, 12},       {250, ONCE_H, 69, 300},
        {100, ONCE_H, 138, 240},     {100, ONCE_H2, 31, 108},  // 239.99... * 31 / 69 = 107.8
        {1.25, ONCE_H, 69, 2},                                 // 1.5 rounds up
        {0.4, ONCE_H, 69, 0},        {0, ONCE_H2, 69, 0},     {54612, ONCE_H, 69, 65534}, {60000, ONCE_H, 69, 65535},
        {30000, ONCE_H2, 69, 65535},
    };
    for (const Case& c : cases) {
        SetUp();
        sensor_.set_ambient(c.lux);
        set_mtreg(c.mt, t0 - ms);
        send(c.instruction, t0);
        EXPECT_EQ(result(t0 + 1000 * ms), c.count) << c.lux << " lx, " << int(c.instruction) << ", mt " << int(c.mt);
    }
}

TEST_F(Bh1750ModelTest, ReadBeforeCompletionGivesThePreviousResult)
{
    sensor_.set_ambient(100);
    EXPECT_EQ(result(t0), 0);
    send(ONCE_H2, t0);
    EXPECT_EQ(result(t0 + 119 * ms), 0);
    EXPECT_EQ(result(t0 + 120 * ms), 240);

    sensor_.set_ambient(200);
    send(ONCE_H2, t0 + 300 * ms);
    EXPECT_EQ(result(t0 + 300 * ms), 240);
    EXPECT_EQ(result(t0 + 419 * ms), 240);
    EXPECT_EQ(result(t0 + 420 * ms), 480);
}

TEST_F(Bh1750ModelTest, LightIsTakenAtTheStartWithTheLampOnlyWhileOn)
{
    sensor_.set_ambient(5);
    sensor_.set_lamp(200);
    send(ONCE_H2, t0, false);
    EXPECT_EQ(result(t0 + 200 * ms), 12);
    send(ONCE_H2, t0 + 300 * ms, true);
    sensor_.set_ambient(1000);  // during the measurement: too late for it
    EXPECT_EQ(result(t0 + 500 * ms), 492);
}

TEST_F(Bh1750ModelTest, OneTimeMeasurementPowersDownAfterwards)
{
    sensor_.set_ambient(100);
    send(ONCE_H, t0);
    EXPECT_EQ(sensor_.state(t0 + 119 * ms), sim::Bh1750State::measuring);
    EXPECT_EQ(sensor_.state(t0 + 120 * ms), sim::Bh1750State::power_down);
    // Reset is not taken in power down, so the result stays.
    send(RESET, t0 + 130 * ms);
    EXPECT_EQ(result(t0 + 140 * ms), 120);
    send(POWER_ON, t0 + 150 * ms);
    EXPECT_EQ(sensor_.state(t0 + 150 * ms), sim::Bh1750State::power_on);
    send(RESET, t0 + 160 * ms);
    EXPECT_EQ(result(t0 + 170 * ms), 0);
}

TEST_F(Bh1750ModelTest, ContinuousModeMeasuresEveryMeasurementTime)
{
    sensor_.set_ambient(100);
    sensor_.set_lamp(100);
    send(CONT_H, t0);
    EXPECT_EQ(result(t0 + 119 * ms), 0);
    EXPECT_EQ(result(t0 + 120 * ms), 120);
    // The lamp goes on during the second measurement, which started without it.
    send(POWER_ON, t0 + 130 * ms, true);
    EXPECT_EQ(result(t0 + 239 * ms), 120);
    EXPECT_EQ(result(t0 + 240 * ms), 120);
    EXPECT_EQ(result(t0 + 360 * ms), 240);
    EXPECT_EQ(result(t0 + 10000 * ms), 240);
    EXPECT_EQ(sensor_.state(t0 + 10000 * ms), sim::Bh1750State::measuring);
    // Reset clears the data register of a running sensor.
    send(RESET, t0 + 10000 * ms, true);
    EXPECT_EQ(result(t0 + 10001 * ms), 0);
    send(POWER_DOWN, t0 + 10002 * ms, true);
    EXPECT_EQ(result(t0 + 20000 * ms), 0);
}

TEST_F(Bh1750ModelTest, PowerDownEndsAMeasurementWithoutAResult)
{
    sensor_.set_ambient(100);
    send(ONCE_H, t0);
    send(POWER_DOWN, t0 + 60 * ms);
    EXPECT_EQ(result(t0 + 1000 * ms), 0);
    EXPECT_EQ(sensor_.state(t0 + 1000 * ms), sim::Bh1750State::power_down);
}

TEST_F(Bh1750ModelTest, MtregInstructionsSetTheirOwnBitsInAnyState)
{
    EXPECT_EQ(sensor_.mtreg(), 69);
    send(0x47, t0);  // MT[7:5] = 111, in power down
    EXPECT_EQ(sensor_.mtreg(), 0xE5);
    send(0x7F, t0);  // MT[4:0] = 11111
    EXPECT_EQ(sensor_.mtreg(), 0xFF);
    send(POWER_ON, t0);
    send(0x40, t0);
    send(0x7F, t0);
    EXPECT_EQ(sensor_.mtreg(), 0x1F);
    send(CONT_L, t0);
    send(0x42, t0);
    send(0x65, t0);
    EXPECT_EQ(sensor_.mtreg(), 69);
}

TEST_F(Bh1750ModelTest, ReadGivesHighByteFirstThenReleasesTheBus)
{
    sensor_.set_ambient(250);  // 300 = 0x012c
    send(ONCE_H, t0);
    uint8_t bytes[4] = {0, 0, 0, 0};
    ASSERT_TRUE(sensor_.read(bytes, sizeof bytes, t0 + 200 * ms));
    EXPECT_EQ(bytes[0], 0x01);
    EXPECT_EQ(bytes[1], 0x2c);
    EXPECT_EQ(bytes[2], 0xff);
    EXPECT_EQ(bytes[3], 0xff);
    uint8_t high = 0;
    ASSERT_TRUE(sensor_.read(&high, 1, t0 + 200 * ms));
    EXPECT_EQ(high, 0x01);
}

TEST_F(Bh1750ModelTest, OnlyTheFirstByteOfAMessageIsAnInstruction)
{
    sensor_.set_ambient(100);
    const uint8_t bytes[] = {ONCE_H, POWER_DOWN};
    ASSERT_TRUE(sensor_.write(bytes, sizeof bytes, t0));
    EXPECT_EQ(result(t0 + 120 * ms), 120);
    EXPECT_TRUE(sensor_.write(nullptr, 0, t0));
}

TEST_F(Bh1750ModelTest, OtherOpcodesChangeNothing)
{
    for (uint8_t opcode : {0x02, 0x05, 0x12, 0x22, 0x30, 0x48, 0x80, 0xFF}) {
        EXPECT_TRUE(send(opcode, t0)) << int(opcode);
    }
    EXPECT_EQ(sensor_.mtreg(), 69);
    EXPECT_EQ(sensor_.state(t0 + 1000 * ms), sim::Bh1750State::power_down);
}

TEST_F(Bh1750ModelTest, DisconnectedSensorAcknowledgesNothing)
{
    sensor_.set_ambient(100);
    sensor_.set_connected(false);
    EXPECT_FALSE(sensor_.acknowledges());
    EXPECT_FALSE(send(ONCE_H, t0));
    EXPECT_EQ(result(t0 + 200 * ms), no_ack);
    sensor_.set_connected(true);
    EXPECT_TRUE(sensor_.acknowledges());
    EXPECT_EQ(result(t0 + 200 * ms), 0);  // the refused instruction did nothing
    EXPECT_EQ(sensor_.state(t0 + 200 * ms), sim::Bh1750State::power_down);
}

}  // namespace
