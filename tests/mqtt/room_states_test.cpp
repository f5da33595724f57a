// The entities' states as the console lines set them: the motion's hold, a
// light level that is unknown rather than 0, and the JSON of a script failure.
#include <gtest/gtest.h>

#include <string>

#include "mqtt/json_text.h"
#include "mqtt/room_states.h"

namespace {

constexpr int64_t wall_us = 1797638400000000;  // 2026-12-19T00:00:00+00:00

std::string payload(const RoomStates& states, Entity entity)
{
    return states.state(entity).payload;
}

TEST(RoomStates, MotionHoldsASecondAfterTheLastPirLine)
{
    RoomStates states;
    states.apply("PIR (5-)", 1000, 1000, wall_us);
    EXPECT_EQ(payload(states, Entity::motion), "ON");
    // One line every 300 ms keeps it on.
    for (int64_t t = 1300; t <= 2500; t += 300) {
        states.tick(t);
        states.apply("PIR (5-)", t, t, wall_us);
        EXPECT_EQ(payload(states, Entity::motion), "ON") << t;
    }
    EXPECT_EQ(states.next_tick_ms(), 2500 + motion_hold_ms);
    states.tick(2500 + motion_hold_ms - 1);
    EXPECT_EQ(payload(states, Entity::motion), "ON");
    states.tick(2500 + motion_hold_ms);
    EXPECT_EQ(payload(states, Entity::motion), "OFF");
    EXPECT_EQ(states.next_tick_ms(), INT64_MAX);
}

TEST(RoomStates, OldLinesSayNothingOfMotionNow)
{
    RoomStates states;
    // A line of an earlier boot, and one written long before it was read.
    states.apply("PIR (7)", RoomStates::no_time, 50000, wall_us);
    EXPECT_EQ(payload(states, Entity::motion), "OFF");
    states.apply("PIR (8)", 10000, 50000, wall_us);
    EXPECT_EQ(payload(states, Entity::motion), "OFF");
    EXPECT_EQ(payload(states, Entity::light_level), "8");
}

TEST(RoomStates, AFailedMeasurementMakesTheLevelUnknown)
{
    struct Case {
        const char* line;
        const char* level;
    };
    const Case cases[] = {{"PIR (250)", "250"}, {"PIR (?)", "None"}, {"PIR (0-)", "0"}, {"PIR (-1)", "None"}};
    RoomStates states;
    for (const Case& c : cases) {
        states.apply(c.line, 0, 0, wall_us);
        EXPECT_EQ(payload(states, Entity::light_level), c.level) << c.line;
    }
}

TEST(RoomStates, ReportsEachChangeOnceAndAllAgainForANewConnection)
{
    RoomStates states;
    states.apply("LIGHT ON", 0, 0, wall_us);
    states.apply("not a console line", 0, 0, wall_us);
    EXPECT_TRUE(states.take_change(Entity::light));
    EXPECT_FALSE(states.take_change(Entity::light));
    states.apply("LIGHT ON", 0, 0, wall_us);
    EXPECT_FALSE(states.take_change(Entity::light));
    EXPECT_FALSE(states.take_change(Entity::someone_close));
    states.mark_all_changed();
    EXPECT_TRUE(states.take_change(Entity::light));
    // Nothing known, nothing to publish.
    EXPECT_FALSE(states.take_change(Entity::someone_close));
}

TEST(RoomStates, AScriptFailureIsItsTimeWithTheLineAsValidJson)
{
    RoomStates states;
    states.apply("system(\"/etc/halvory/\xff\"\\.sh\x01 on\") = 256", 0, 0, wall_us);
    EXPECT_EQ(payload(states, Entity::script_failure),
              "{\"time\":\"2026-12-19T00:00:00+00:00\","
              "\"line\":\"system(\\\"/etc/halvory/\xEF\xBF\xBD\\\"\\\\.sh\\u0001 on\\\") = 256\",\"status\":256}");
}

TEST(JsonText, KeepsUtf8AndReplacesWhatIsNot)
{
    struct Case {
        std::string text;
        std::string json;
    };
    const Case cases[] = {
        {"K\xC3\xBC"
         "che \xE2\x82\xAC \xF0\x9F\x92\xA1",
         "\"K\xC3\xBC"
         "che \xE2\x82\xAC \xF0\x9F\x92\xA1\""},
        {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},                  // overlong
        {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // a surrogate
        {"\xE2\x82", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},                  // cut short
        {std::string("a\0b\x7f", 4), "\"a\\u0000b\\u007f\""},
    };
    for (const Case& c : cases) {
        std::string out;
        append_json_string(out, c.text);
        EXPECT_EQ(out, c.json);
    }
}

TEST(RoomStates, AutomaticFollowsItsCommandsAndTheStatus)
{
    RoomStates states;
    EXPECT_EQ(payload(states, Entity::automatic), "");  // not known before the controller says
    states.apply("COMMAND auto off", 0, 0, wall_us);
    EXPECT_EQ(payload(states, Entity::automatic), "OFF");
    states.apply("COMMAND on", 0, 0, wall_us);  // the light's own line follows
    EXPECT_EQ(payload(states, Entity::light), "");
    states.apply("COMMAND auto on", 0, 0, wall_us);
    EXPECT_EQ(payload(states, Entity::automatic), "ON");
    EXPECT_TRUE(states.take_change(Entity::automatic));
    states.apply_status(ControllerStatus{true, true, false});
    EXPECT_EQ(payload(states, Entity::light), "ON");
    // Told again though it did not change: a status is published whole.
    EXPECT_TRUE(states.take_change(Entity::automatic));
}

}  // namespace
