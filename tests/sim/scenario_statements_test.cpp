#include "sim/room/scenario_statements.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

namespace {

// The schedule and the fuzzer name a timed statement by its action: each
// action belongs to one statement that may be timed, and no board statement
// has one.
TEST(ScenarioStatements, EachActionIsOneTimedStatement)
{
    for (int a = 0; a < static_cast<int>(sim::Action::none); ++a) {
        const auto action = static_cast<sim::Action>(a);
        int rows = 0;
        for (size_t i = 0; i < sim::scenario_statement_count; ++i)
            if (sim::scenario_statements[i].action == action) {
                ++rows;
                EXPECT_NE(sim::scenario_statements[i].place, sim::StatementPlace::board)
                    << sim::scenario_statements[i].words;
                EXPECT_STREQ(sim::action_word(action), sim::scenario_statements[i].words);
            }
        EXPECT_EQ(rows, 1) << "action " << a;
    }
    for (size_t i = 0; i < sim::scenario_statement_count; ++i)
        if (sim::scenario_statements[i].place == sim::StatementPlace::board) {
            EXPECT_EQ(sim::scenario_statements[i].action, sim::Action::none) << sim::scenario_statements[i].words;
        }
}

// Two statements with the same words where both may stand: the second would
// never be read.
TEST(ScenarioStatements, NoTwoStatementsShareTheirWordsInOnePlace)
{
    std::set<std::pair<std::string, bool>> seen;  // words, and whether they stand timed
    for (size_t i = 0; i < sim::scenario_statement_count; ++i) {
        const sim::ScenarioStatement& s = sim::scenario_statements[i];
        ASSERT_NE(s.parse, nullptr) << s.words;
        for (const bool timed : {false, true})
            if (sim::may_stand(s, timed ? sim::StatementPlace::timed : sim::StatementPlace::board)) {
                EXPECT_TRUE(seen.insert({s.words, timed}).second) << s.words;
            }
    }
}

}  // namespace
