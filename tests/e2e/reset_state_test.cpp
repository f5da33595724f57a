// The controller on a board that other users left behind: the simulator's
// statements for the state at reset, as halvory-check also meets them.
#include <gtest/gtest.h>

#include <string>

#include "e2e_run.h"

namespace e2e {
namespace {

RunResult run_board(const Sandbox& box, const std::string& board)
{
    box.script("halvory-sim.sh", quiet_script);
    return run_sim(box, board + "script takes 0\nat 0 lux 5\nat 1 motion on\nat 1.5 motion off\nat 3 end\n");
}

TEST(ResetState, ARunningPwmClockIsStoppedBeforeTheCarrierStarts)
{
    Sandbox box;
    RunResult r = run_board(box, "clock pwm 6 0x2000 1\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(in_order(of_kind(r.trace, "clock"), {"0.000 clock pwm off", "0.004 clock pwm 6 0xf000 1"}));
    EXPECT_TRUE(of_kind(r.trace, "fault").empty()) << first(of_kind(r.trace, "fault"));
}

TEST(ResetState, PinsLeftByOthersAreSetUpAsTheControllerNeedsThem)
{
    Sandbox box;
    RunResult r = run_board(box, "pin 10 func 4\npin 21 func 2\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(count(r.trace, "0.000 func 10 0"), 1);
    EXPECT_EQ(count(r.trace, "0.000 func 21 1"), 1);
}

TEST(ResetState, ASensorAtItsOtherAddressIsNotFound)
{
    Sandbox box;
    RunResult r = run_board(box, "sensor address 0x5c\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(first(split_lines(r.out)), "PIR (?)");
}

struct Refusal {
    const char* name;
    const char* board;
};

class MemoryRefusals : public testing::TestWithParam<Refusal> {};

TEST_P(MemoryRefusals, EndTheStartUpWithOperationNotPermitted)
{
    Sandbox box;
    RunResult r = run_board(box, GetParam().board);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "Error: RPIO::begin() = Operation not permitted\n");
}

INSTANTIATE_TEST_SUITE_P(Kinds, MemoryRefusals,
                         testing::Values(Refusal{"locked_down", "mem locked-down\n"},
                                         Refusal{"first_map_denied", "mem map-denied 1\n"},
                                         Refusal{"last_map_denied", "mem map-denied 4\n"}),
                         ByName());

TEST(ResetState, AnUnknownBoardIsNoDevice)
{
    Sandbox box;
    RunResult r = run_board(box, "board unknown\n");
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "Error: RPIO::begin() = No such device\n");
}

}  // namespace
}  // namespace e2e
