// RPIO::begin and RPIO::setupPeripheral: mapping, refusals, board and
// controller detection, and the clock frequencies.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "rpio_fixture.h"
#include "sim/models/memory_map.h"

namespace {

using rpio_test::BoardTest;
using rpio_test::load;

constexpr uint32_t CM_TIMERDIV = 0xEC;

// A known board with one of its facts changed; static because the world keeps
// a pointer to its board.
const sim::BoardInfo& variant(const char* name, int model_type, uint32_t base, uint32_t osc_divisor)
{
    static sim::BoardInfo boards[16];
    static size_t next = 0;
    sim::BoardInfo& board = boards[next++ % 16];
    board = *sim::find_board(name);
    board.model_type = model_type;
    board.peripheral_base = base;
    board.cm_osc_divisor = osc_divisor;
    return board;
}

const sim::BoardInfo& with_model_type(const char* name, int model_type)
{
    const sim::BoardInfo& known = *sim::find_board(name);
    return variant(name, model_type, known.peripheral_base, known.cm_osc_divisor);
}

void set_gpiochip(const char* label, uint32_t lines)
{
    sim::World& world = sim::world();
    world.gpiochip.present = true;
    std::strncpy(world.gpiochip.label, label, sizeof world.gpiochip.label - 1);
    world.gpiochip.label[sizeof world.gpiochip.label - 1] = '\0';
    world.gpiochip.lines = lines;
}

// begin(0, 0, 0) fails with this errno, no block is left mapped and no board
// is detected.
void expect_begin_refused(int error)
{
    errno = 0;
    EXPECT_EQ(RPIO::begin(0, 0, 0), -1);
    EXPECT_EQ(errno, error);
    EXPECT_EQ(RPIO::_gpio_reg, nullptr);
    EXPECT_EQ(RPIO::_cm_reg, nullptr);
    EXPECT_EQ(RPIO::_pwm_reg[0], nullptr);
    EXPECT_EQ(RPIO::_pwm_reg[1], nullptr);
    EXPECT_EQ(RPIO::_model_type, 0u);
}

struct BoardCase {
    const char* name;
    int32_t type;
    uint32_t xosc;
    uint32_t plld;
    int32_t chip;
    uint32_t pins;
};

class BeginTest : public BoardTest {};

TEST_F(BeginTest, DetectsEachBoardReadingOnlyTheTimerDivisor)
{
    const BoardCase cases[] = {
        {"pi1b", 1, 19200000, 500000000, 0, 54},
        {"pi3b", 8, 19200000, 500000000, 0, 54},
        {"zero2w", 18, 19200000, 500000000, 0, 54},
        {"pi4b", 17, 54000000, 750000000, 1, 58},
    };
    for (const BoardCase& c : cases) {
        SCOPED_TRACE(c.name);
        fresh(c.name);
        EXPECT_EQ(RPIO::begin(0, 0, 0), c.type);
        EXPECT_EQ(RPIO::_model_type, static_cast<uint32_t>(c.type));
        EXPECT_EQ(RPIO::_xosc_freq, c.xosc);
        EXPECT_EQ(RPIO::_plld_freq, c.plld);
        EXPECT_EQ(RPIO::_gpio_chip, c.chip);
        EXPECT_EQ(RPIO::_gpio_pins, c.pins);
        EXPECT_EQ(rpio_test::accesses(),
                  (std::vector<sim::RegisterAccess>{load(cm(CM_TIMERDIV), sim::world().board->cm_osc_divisor)}));
    }
}

TEST_F(BeginTest, MapsTheFourBlocksAndClosesTheMemoryDevice)
{
    fresh("pi4b");
    start_trace();
    ASSERT_EQ(RPIO::begin(0, 0, 0), 17);
    const std::vector<std::string> expected = {"open /dev/mem",       "map 0xfe200000",      "map 0xfe101000",
                                               "map 0xfe20c000",      "map 0xfe20c000",      "close /dev/mem",
                                               "open /dev/gpiochip0", "close /dev/gpiochip0"};
    EXPECT_EQ(trace(), expected);

    // PWM1 lies 0x800 bytes into the page it shares with PWM0.
    sim::access_log_clear();
    RPIO::analogWrite(40, 1000, 1, 2, false, false);
    EXPECT_FALSE(rpio_test::accesses_in(pwm1(0), 0x28).empty());
    EXPECT_FALSE(sim::faulted());
}

struct OscCase {
    uint32_t divisor;  // word at clock manager 0xEC
    uint32_t xosc;
    uint32_t plld;
};

TEST_F(BeginTest, DerivesTheOscillatorFromTheLow24BitsOfTheTimerDivisor)
{
    const OscCase cases[] = {
        {0x13333, 19200000, 500000000},
        {0x36000, 54000000, 750000000},
        {0x1A000, 26000000, 750000000},
        {0x5A013333, 19200000, 500000000},
        {0, 0, 750000000},
    };
    for (const OscCase& c : cases) {
        SCOPED_TRACE(c.divisor);
        fresh(variant("pi3b", 8, 0x3F000000, c.divisor));
        ASSERT_EQ(RPIO::begin(0, 0, 0), 8);
        EXPECT_EQ(RPIO::_xosc_freq, c.xosc);
        EXPECT_EQ(RPIO::_plld_freq, c.plld);
    }
}

struct FallbackCase {
    int model_type;
    int32_t chip;
};

TEST_F(BeginTest, WithoutAControllerTheBoardTypeChoosesTheLayout)
{
    const FallbackCase cases[] = {{1, 0}, {8, 0}, {16, 0}, {17, 1}, {18, 0}, {19, 1}, {22, 1}};
    for (const FallbackCase& c : cases) {
        SCOPED_TRACE(c.model_type);
        fresh(with_model_type("pi3b", c.model_type));
        sim::world().gpiochip.present = false;
        EXPECT_EQ(RPIO::begin(0, 0, 0), c.model_type);
        EXPECT_EQ(RPIO::_gpio_chip, c.chip);
        EXPECT_EQ(RPIO::_gpio_pins, 60u);
    }
}

TEST_F(BeginTest, AnUnknownLabelFallsBackAndKeepsTheLineCount)
{
    fresh("pi4b");
    set_gpiochip("pinctrl-rp1", 54);
    EXPECT_EQ(RPIO::begin(0, 0, 0), 17);
    EXPECT_EQ(RPIO::_gpio_chip, 1);
    EXPECT_EQ(RPIO::_gpio_pins, 60u);

    fresh("pi4b");
    set_gpiochip("pinctrl-bcm2835x", 54);  // only the exact label counts
    RPIO::begin(0, 0, 0);
    EXPECT_EQ(RPIO::_gpio_pins, 60u);
}

struct GivenCase {
    const char* board;
    bool gpiochip;
    uint32_t xosc, plld, chip;
    int32_t expected_chip;
};

TEST_F(BeginTest, GivenFrequenciesAreStoredAsGivenAndTheChipOnlyAsFallback)
{
    const GivenCase cases[] = {
        {"pi3b", true, 1000, 0, 1, 0},
        {"pi3b", false, 1000, 0, 1, 1},
        {"pi4b", false, 54000000, 750000000, 0, 0},
        {"pi3b", false, 19200000, 500000000, 7, 7},
    };
    for (const GivenCase& c : cases) {
        SCOPED_TRACE(c.board);
        fresh(c.board);
        sim::world().gpiochip.present = c.gpiochip;
        EXPECT_EQ(RPIO::begin(c.xosc, c.plld, c.chip), sim::world().board->model_type);
        EXPECT_EQ(RPIO::_xosc_freq, c.xosc);
        EXPECT_EQ(RPIO::_plld_freq, c.plld);
        EXPECT_EQ(RPIO::_gpio_chip, c.expected_chip);
        EXPECT_EQ(sim::access_log_size(), 0u);
    }
}

TEST_F(BeginTest, ASecondBeginMapsNothingButDetectsAgain)
{
    fresh("pi4b");
    ASSERT_EQ(RPIO::begin(0, 0, 0), 17);
    volatile uint32_t* const gpio_reg = RPIO::_gpio_reg;
    sim::mem_faults().denied = true;
    set_gpiochip("pinctrl-bcm2835", 40);
    start_trace();

    EXPECT_EQ(RPIO::begin(0, 0, 0), 17);
    EXPECT_EQ(RPIO::setupPeripheral(), 0);
    EXPECT_EQ(RPIO::_gpio_reg, gpio_reg);
    EXPECT_EQ(RPIO::_gpio_chip, 0);
    EXPECT_EQ(RPIO::_gpio_pins, 40u);
    EXPECT_EQ(trace(), (std::vector<std::string>{"open /dev/gpiochip0", "close /dev/gpiochip0"}));

    EXPECT_EQ(RPIO::begin(1, 2, 3), 17);
    EXPECT_EQ(RPIO::_xosc_freq, 1u);
    EXPECT_EQ(RPIO::_plld_freq, 2u);
}

// After a detection of n lines, pin n is ignored by every pin operation.
TEST_F(BeginTest, TheReportedLineCountBoundsThePins)
{
    fresh("pi4b");
    set_gpiochip("pinctrl-bcm2711", 40);
    ASSERT_EQ(RPIO::begin(0, 0, 0), 17);
    ASSERT_EQ(RPIO::_gpio_pins, 40u);
    RPIO::pinMode(40, INPUT, PULL_UP);
    sim::access_log_clear();

    RPIO::pinFunction(40, FUNC_OUTPUT);
    RPIO::pinPullUpDown(40, PULL_DOWN);
    RPIO::digitalWrite(40, HIGH);
    EXPECT_EQ(RPIO::digitalRead(40), 0);
    EXPECT_EQ(RPIO::pinFunction(40), FUNC_INPUT);
    EXPECT_EQ(sim::access_log_size(), 0u);

    RPIO::pinPullUpDown(39, PULL_UP);
    EXPECT_EQ(RPIO::digitalRead(39), 1);
}

// GPFSEL0..5 have room for 60 pins; a larger line count must not make pin 60
// and above reach GPSET0 and the registers after it.
TEST_F(BeginTest, PinsBeyondTheRegisterLayoutStayIgnored)
{
    fresh("pi3b");
    set_gpiochip("pinctrl-bcm2835", 80);
    ASSERT_EQ(RPIO::begin(0, 0, 0), 8);
    EXPECT_EQ(RPIO::_gpio_pins, 80u);
    sim::access_log_clear();
    for (const uint32_t pin : {60u, 64u, 79u}) {
        RPIO::pinFunction(pin, FUNC_OUTPUT);
        RPIO::pinPullUpDown(pin, PULL_UP);
        RPIO::digitalWrite(pin, HIGH);
        EXPECT_EQ(RPIO::digitalRead(pin), 0);
    }
    EXPECT_EQ(sim::access_log_size(), 0u);
    RPIO::pinFunction(53, FUNC_OUTPUT);
    EXPECT_EQ(sim::world().gpio.function(53), 1u);
}

// No store may reach a machine that is not a supported Pi: the descriptor is
// closed again and nothing is mapped.
TEST_F(BeginTest, RefusesBoardsWithoutTheseBlocks)
{
    const sim::BoardInfo* const boards[] = {sim::find_board("pi5"), &variant("pi3b", 8, 0, 0x13333),
                                            &with_model_type("pi4b", 24)};
    for (const sim::BoardInfo* board : boards) {
        SCOPED_TRACE(board->model_type);
        fresh(*board);
        start_trace();
        errno = 0;
        EXPECT_EQ(RPIO::beginRegisters(0, 0, 0), -1);
        EXPECT_EQ(errno, ENODEV);
        EXPECT_EQ(trace(), (std::vector<std::string>{"open /dev/mem", "close /dev/mem"}));
        EXPECT_EQ(sim::access_log_size(), 0u);
        EXPECT_FALSE(sim::faulted());
    }
}

TEST_F(BeginTest, AMemoryDeviceThatCannotBeOpenedChangesNothing)
{
    fresh("pi4b");
    sim::mem_faults().denied = true;
    RPIO::_xosc_freq = 1;
    RPIO::_plld_freq = 2;
    RPIO::_gpio_chip = 3;
    RPIO::_gpio_pins = 4;
    errno = 0;
    EXPECT_EQ(RPIO::begin(0, 0, 0), -1);
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(RPIO::_gpio_reg, nullptr);
    EXPECT_EQ(RPIO::_model_type, 0u);
    EXPECT_EQ(RPIO::_xosc_freq, 1u);
    EXPECT_EQ(RPIO::_plld_freq, 2u);
    EXPECT_EQ(RPIO::_gpio_chip, 3);
    EXPECT_EQ(RPIO::_gpio_pins, 4u);
}

// Whichever mapping fails, no block is left half mapped: all pointers stay
// null and the descriptor is closed. The pages already mapped are released:
// the board has room for only a few more mappings than the four, so failed
// attempts that kept theirs would leave a later begin nothing to map.
TEST_F(BeginTest, AFailedMappingLeavesNothingMapped)
{
    for (int failing = 1; failing <= 4; ++failing) {
        SCOPED_TRACE(failing);
        fresh("pi3b");
        for (int attempt = 1; attempt <= 3; ++attempt) {
            sim::mem_faults().map_fail = attempt * failing;  // counted over all mappings
            start_trace();
            expect_begin_refused(ENOMEM);
            const std::vector<std::string> lines = trace();
            EXPECT_EQ(lines.size(), static_cast<size_t>(failing + 1));
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines.back(), "close /dev/mem");
        }
        EXPECT_EQ(sim::access_log_size(), 0u);

        sim::mem_faults().map_fail = 0;
        EXPECT_EQ(RPIO::begin(0, 0, 0), 8);
        EXPECT_NE(RPIO::_pwm_reg[1], nullptr);
        RPIO::pinFunction(4, FUNC_OUTPUT);
        EXPECT_EQ(sim::world().gpio.function(4), 1u);
        EXPECT_FALSE(sim::faulted());
    }
}

}  // namespace
