#include "app/state.h"

#include <gtest/gtest.h>

namespace {

TEST(State, ReportsOnlyChangesAndKeepsTheNewValue)
{
    State<bool> state(false);
    EXPECT_FALSE(state.current());
    EXPECT_FALSE(state.update(false));
    EXPECT_TRUE(state.update(true));
    EXPECT_TRUE(state.current());
    EXPECT_FALSE(state.update(true));
    EXPECT_TRUE(state.update(false));
    EXPECT_FALSE(state.current());
}

TEST(State, ComparesWithNotEqual)
{
    State<int> state(3);
    EXPECT_TRUE(state.update(4));
    EXPECT_FALSE(state.update(4));
    EXPECT_EQ(state.current(), 4);
}

}  // namespace
