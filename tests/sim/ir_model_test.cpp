// The IR receiver: low after 200 us of reflected carrier, held low for less
// than 300 us after it, and the scenario's overrides.
#include "sim/models/ir_model.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

constexpr bool HIGH = true;
constexpr bool LOW = false;
constexpr int64_t us = 1000;
constexpr int64_t t0 = 1000000 * us;

class IrModelTest : public testing::Test {
protected:
    void SetUp() override
    {
        ir_.reset();
        ir_.set_near(true);
    }
    // The LED lit at from for length ns, then dark.
    void flash(int64_t from, int64_t length)
    {
        ir_.led(true, from);
        ir_.led(false, from + length);
    }
    sim::IrModel ir_;
};

TEST_F(IrModelTest, LowOnlyAfter200usOfCarrier)
{
    ir_.led(true, t0);
    EXPECT_EQ(ir_.receiver_level(t0), HIGH);
    EXPECT_EQ(ir_.receiver_level(t0 + 200 * us - 1), HIGH);
    EXPECT_EQ(ir_.receiver_level(t0 + 200 * us), LOW);
    EXPECT_EQ(ir_.receiver_level(t0 + 10000 * us), LOW);
}

TEST_F(IrModelTest, HeldLowFor300usAfterALongEnoughBurst)
{
    struct Case {
        int64_t lit;      // length of the flash
        int64_t sampled;  // after the LED went dark
        bool level;
    };
    const Case cases[] = {
        {200 * us, 0, LOW},         {200 * us, 300 * us - 1, LOW},
        {200 * us, 300 * us, HIGH}, {600 * us, 299 * us, LOW},
        {600 * us, 900 * us, HIGH}, {200 * us - 1, 0, HIGH},  // too short to be detected at all
        {100 * us, 50 * us, HIGH},
    };
    for (const Case& c : cases) {
        SetUp();
        flash(t0, c.lit);
        EXPECT_EQ(ir_.receiver_level(t0 + c.lit + c.sampled), c.level) << c.lit << " " << c.sampled;
    }
}

TEST_F(IrModelTest, RepeatedReportsOfTheSameStateKeepTheStretch)
{
    ir_.led(true, t0);
    ir_.led(true, t0 + 150 * us);
    EXPECT_EQ(ir_.receiver_level(t0 + 200 * us), LOW);
    ir_.led(false, t0 + 400 * us);
    ir_.led(false, t0 + 500 * us);
    EXPECT_EQ(ir_.receiver_level(t0 + 699 * us), LOW);
    EXPECT_EQ(ir_.receiver_level(t0 + 700 * us), HIGH);
}

TEST_F(IrModelTest, ShortFlashDoesNotCutTheHoldOfTheBurstBefore)
{
    flash(t0, 600 * us);
    flash(t0 + 700 * us, 50 * us);
    EXPECT_EQ(ir_.receiver_level(t0 + 800 * us), LOW);
    EXPECT_EQ(ir_.receiver_level(t0 + 900 * us), HIGH);
}

TEST_F(IrModelTest, IrpsSlotsEchoOnlyTheLitSlots)
{
    // Slots of 600 us lit or dark, then 900 us dark; sampled at 600 us.
    const uint8_t code = 0xA5;
    for (int k = 0; k < 8; ++k) {
        int64_t start = t0 + k * 1500 * us;
        bool lit = ((code >> k) & 1) != 0;
        ir_.led(lit, start);
        EXPECT_EQ(ir_.receiver_level(start + 600 * us), lit ? LOW : HIGH) << k;
        ir_.led(false, start + 600 * us);
    }
}

TEST_F(IrModelTest, HighWhileNothingIsNear)
{
    ir_.set_near(false);
    ir_.led(true, t0);
    EXPECT_EQ(ir_.receiver_level(t0 + 1000 * us), HIGH);
    ir_.set_near(true);
    EXPECT_EQ(ir_.receiver_level(t0 + 1000 * us), LOW);
}

TEST_F(IrModelTest, StuckOutputOverridesWhatItSees)
{
    ir_.set_rx(sim::RxMode::stuck_low);
    EXPECT_EQ(ir_.receiver_level(t0), LOW);
    ir_.led(true, t0);
    ir_.set_rx(sim::RxMode::stuck_high);
    EXPECT_EQ(ir_.receiver_level(t0 + 1000 * us), HIGH);
    ir_.set_rx(sim::RxMode::ok);
    EXPECT_EQ(ir_.receiver_level(t0 + 1000 * us), LOW);
}

TEST_F(IrModelTest, ResetForgetsTheLed)
{
    ir_.led(true, t0);
    ir_.set_rx(sim::RxMode::stuck_low);
    ir_.reset();
    ir_.set_near(true);
    EXPECT_EQ(ir_.receiver_level(t0 + 1000 * us), HIGH);
}

}  // namespace
