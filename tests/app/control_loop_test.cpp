#include "app/control_loop.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "app/settings.h"
#include "app/startup.h"
#include "app/wiring.h"
#include "args.h"
#include "built_in_settings.h"
#include "capture.h"
#include "drivers/bh1750.h"
#include "drivers/fresh_board.h"
#include "drivers/irps.h"
#include "drivers/twi.h"
#include "sim/models/i2c_adapter.h"
#include "sim/outputs/access_log.h"
#include "sim/room/script_time.h"
#include "sim/room/sim_clock.h"
#include "sim/room/world.h"
#include "temp_dir.h"

namespace {

constexpr int64_t ns_per_ms = 1000000;
constexpr int cycles_per_30s = 100;

// Registers of the pi4b's GPIO block, at its physical address.
constexpr uint64_t gpio_base = 0xFE200000;
constexpr uint64_t GPFSEL1 = gpio_base + 0x04;  // holds GPIO13, the IR LED
constexpr uint64_t GPSET0 = gpio_base + 0x1C;
constexpr uint64_t GPCLR0 = gpio_base + 0x28;
constexpr uint32_t light_bit = 1u << 21;

// The controller as main runs it, on a simulated pi4b, with its program, its
// settings file and a light script that logs its argument in a temporary
// directory.
class ControlLoopTest : public testing::Test {
protected:
    void SetUp() override
    {
        restore_built_in_settings();
        optind = 0;
        fresh_board();
        // The script's runs take no simulated time: the cycles' times must
        // not depend on how fast the machine starts a shell.
        sim::script_time_set(sim::ScriptTime{false, 0});
        write_script(program + ".sh", "echo \"$1\" >> '" + runs_path + "'\n");
        Args args{program};
        ASSERT_EQ(start_up(args.argc(), args.argv(), twi), 0);
        loop.prepare();
        start_ns = sim::now_ns();
    }

    // One cycle; returns its console lines.
    std::string cycle()
    {
        cycle_starts_ms.push_back((sim::now_ns() - start_ns) / ns_per_ms);
        loop.cycle();
        return out.take();
    }

    // Arguments of the script runs so far, one a line.
    std::string runs() const { return read_file(runs_path); }
    size_t run_count() const
    {
        const std::string text = runs();
        return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
    }

    void write_settings(const std::string& text)
    {
        write_file(conf_path, text);
        set_new_mtime(conf_path);
    }

    static sim::World& world() { return sim::world(); }

    // Stores to a register since the access log was cleared, with any of bits set.
    static int stores(uint64_t phys, uint32_t bits)
    {
        int count = 0;
        for (size_t i = 0; i < sim::access_log_size() && i < sim::access_log_capacity; ++i) {
            const sim::RegisterAccess& a = sim::access_log_at(i);
            if (a.store && a.phys == phys && (a.value & bits) != 0) ++count;
        }
        return count;
    }

    TempDir dir;
    const std::string program = dir / "halvory";
    const std::string runs_path = dir / "runs";
    TWI twi;
    BH1750 als{&twi, 0x23};
    IRPS ps{ir_receiver_line, ir_led_carrier};
    ControlLoop loop{als, ps, conf_path};
    Capture out{stdout};
    int64_t start_ns = 0;
    std::vector<int64_t> cycle_starts_ms;
};

TEST_F(ControlLoopTest, MotionInTheDarkSwitchesTheLightOnAndRunsTheScript)
{
    world().light_sensor.set_ambient(5);
    world().gpio.set_motion(true);
    EXPECT_EQ(cycle(), "PIR (5-)\nLIGHT ON\n");
    EXPECT_TRUE(world().gpio.light_on());
    EXPECT_EQ(runs(), "on\n");

    EXPECT_EQ(cycle(), "PIR (5-)\n");
    EXPECT_EQ(runs(), "on\n");
}

struct MotionCase {
    const char* name;
    double lux;  // at the sensor; negative: the sensor does not answer
    int32_t threshold;
    std::string lines;  // of the first cycle
    bool light;
};

class ControlLoopMotionTest : public ControlLoopTest, public testing::WithParamInterface<MotionCase> {};

TEST_P(ControlLoopMotionTest, ComparesTheLightLevelWithTheThreshold)
{
    const MotionCase& c = GetParam();
    if (c.lux < 0)
        world().light_sensor.set_connected(false);
    else
        world().light_sensor.set_ambient(c.lux);
    lux_threshold = c.threshold;
    world().gpio.set_motion(true);

    EXPECT_EQ(cycle(), c.lines);
    EXPECT_EQ(world().gpio.light_on(), c.light);
    // The first cycle runs the script in any case, with the light's state.
    EXPECT_EQ(runs(), c.light ? "on\n" : "off\n");
}

INSTANTIATE_TEST_SUITE_P(Levels, ControlLoopMotionTest,
                         testing::Values(MotionCase{"below", 14, 15, "PIR (14-)\nLIGHT ON\n", true},
                                         MotionCase{"equal_is_bright", 15, 15, "PIR (15)\n", false},
                                         MotionCase{"bright", 250, 15, "PIR (250)\n", false},
                                         MotionCase{"failed_is_dark", -1, 15, "PIR (?)\nLIGHT ON\n", true},
                                         MotionCase{"failed_below_negative_threshold", -1, -1, "PIR (-1)\n", false}),
                         [](const testing::TestParamInfo<MotionCase>& case_info) { return case_info.param.name; });

TEST_F(ControlLoopTest, SomeoneCloseKeepsTheLightOnUntil30sAfterTheLastEcho)
{
    world().light_sensor.set_ambient(5);
    world().gpio.set_motion(true);
    ASSERT_EQ(cycle(), "PIR (5-)\nLIGHT ON\n");
    world().gpio.set_motion(false);
    world().ir.set_near(true);

    // Two minutes close: one PS line, and the light stays on.
    std::string lines;
    for (int i = 0; i < 4 * cycles_per_30s; ++i) lines += cycle();
    EXPECT_EQ(lines, "PS ON\n");
    EXPECT_TRUE(world().gpio.light_on());

    world().ir.set_near(false);
    EXPECT_EQ(cycle(), "PS OFF\n");
    // Off in the first cycle 30 s after the last cycle that saw someone.
    for (int i = 2; i < cycles_per_30s; ++i) ASSERT_EQ(cycle(), "") << i;
    EXPECT_EQ(cycle(), "LIGHT OFF\n");
    EXPECT_FALSE(world().gpio.light_on());
    // The periodic runs said "on" until then; this change runs it with "off".
    EXPECT_EQ(runs().find("off"), runs().size() - 4);

    // No burst while the light timer is stopped, so nobody is seen.
    world().ir.set_near(true);
    EXPECT_EQ(cycle(), "");
}

TEST_F(ControlLoopTest, WithoutMotionNothingIsMeasuredOrSent)
{
    // A request of our own marks the adapter; no measurement comes behind it.
    const uint8_t mark = 0x00;
    twi.write(0x50, &mark, 1);
    sim::access_log_clear();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(cycle(), "");
    EXPECT_EQ(sim::last_i2c_request().msgs[0].addr, 0x50);
    EXPECT_EQ(stores(GPFSEL1, ~0u), 0);
}

TEST_F(ControlLoopTest, LightThatStaysOnIsNotSwitchedAgain)
{
    world().light_sensor.set_ambient(5);
    world().gpio.set_motion(true);
    ASSERT_EQ(cycle(), "PIR (5-)\nLIGHT ON\n");
    sim::access_log_clear();
    for (int i = 0; i < 3; ++i) cycle();
    EXPECT_EQ(stores(GPSET0, light_bit) + stores(GPCLR0, light_bit), 0);
    EXPECT_GT(stores(GPFSEL1, ~0u), 0);  // the bursts go on
}

TEST_F(ControlLoopTest, NoOffDelayMeansTheLightNeverTurnsOn)
{
    write_settings("delay_light_off=0\n");
    world().light_sensor.set_ambient(5);
    world().gpio.set_motion(true);
    world().ir.set_near(true);
    EXPECT_EQ(cycle(),
              "lux_threshold    = 15 lux\ndelay_light_off  = 0 sec\nlight_ctrl_cycle = 10 sec\n"
              "PIR (5-)\nPS ON\n");
    EXPECT_EQ(cycle(), "PIR (5-)\n");
    EXPECT_FALSE(world().gpio.light_on());
}

TEST_F(ControlLoopTest, NewSettingsTakeEffectInTheCycleThatLoadsThem)
{
    world().light_sensor.set_ambient(5);
    world().gpio.set_motion(true);
    ASSERT_EQ(cycle(), "PIR (5-)\nLIGHT ON\n");
    world().gpio.set_motion(false);

    write_settings("lux_threshold=3\ndelay_light_off=1\n");
    EXPECT_EQ(cycle(), "lux_threshold    = 3 lux\ndelay_light_off  = 1 sec\nlight_ctrl_cycle = 10 sec\n");
    // The light timer was set at 360 ms, behind the first measurement; the
    // new delay ends it in the first cycle at least 1 s after that.
    std::string lines;
    while (lines.empty()) lines = cycle();
    EXPECT_EQ(lines, "LIGHT OFF\n");
    EXPECT_EQ(cycle_starts_ms.back(), 1500);

    world().gpio.set_motion(true);
    EXPECT_EQ(cycle(), "PIR (5)\n");
}

TEST_F(ControlLoopTest, CyclesKeepTheir300msGridAfterAnOverrun)
{
    // A bright room and no script due: the measurement is the only work.
    light_ctrl_cycle = INT32_MAX;
    world().light_sensor.set_ambient(250);
    world().gpio.set_motion(true);
    for (int i = 0; i < 4; ++i) cycle();
    // The first measurement takes 360 ms: the second cycle starts without a
    // sleep, and its 180 ms measurement brings the third back on the grid.
    EXPECT_EQ(cycle_starts_ms, (std::vector<int64_t>{0, 360, 600, 900}));
}

void PrintTo(const MotionCase& c, std::ostream* os)
{
    *os << c.name;
}

struct CadenceCase {
    const char* name;
    const char* settings;  // nullptr: no settings file
    int cycles;
    std::vector<int> run_cycles;
};

void PrintTo(const CadenceCase& c, std::ostream* os)
{
    *os << c.name;
}

class ControlLoopCadenceTest : public ControlLoopTest, public testing::WithParamInterface<CadenceCase> {};

TEST_P(ControlLoopCadenceTest, ScriptRunsOnItsCycle)
{
    const CadenceCase& c = GetParam();
    if (c.settings != nullptr) write_settings(c.settings);
    std::vector<int> ran;
    for (int i = 0; i < c.cycles; ++i) {
        const size_t before = run_count();
        cycle();
        if (run_count() > before) ran.push_back(i);
    }
    EXPECT_EQ(ran, c.run_cycles);
    EXPECT_EQ(runs().substr(0, 4), "off\n");
}

std::vector<int> every_cycle(int n)
{
    std::vector<int> all;
    for (int i = 0; i < n; ++i) all.push_back(i);
    return all;
}

// Cycle k starts at 300·k ms; a run is due once its stamp is a script cycle old.
INSTANTIATE_TEST_SUITE_P(Cycles, ControlLoopCadenceTest,
                         testing::Values(CadenceCase{"built_in_10s", nullptr, 200, {0, 34, 67, 100, 134, 167}},
                                         CadenceCase{"file_5s",
                                                     "light_ctrl_cycle=5\n",
                                                     200,
                                                     {0, 1, 17, 34, 50, 67, 84, 100, 117, 134, 150, 167, 184}},
                                         // The first stamp is 10 s back, so the first run comes at 50 s.
                                         CadenceCase{"file_60s", "light_ctrl_cycle=60\n", 200, {167}},
                                         CadenceCase{"file_0s", "light_ctrl_cycle=0\n", 8, every_cycle(8)},
                                         CadenceCase{"file_negative", "light_ctrl_cycle=-5\n", 8, every_cycle(8)}),
                         [](const testing::TestParamInfo<CadenceCase>& case_info) { return case_info.param.name; });

}  // namespace
