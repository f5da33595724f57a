#include "app/line_queue.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A queue of a few lines and about two counts, so that the cases fill it.
class LineQueueTest : public testing::Test {
protected:
    char storage[128];
    LineQueue queue{storage, sizeof storage};

    void add(const std::string& text) { queue.append(text.data(), text.size()); }

    // Everything pending, as a reader that takes it all would get it.
    std::string take_all()
    {
        std::string out;
        while (queue.pending_length() > 0) {
            out.append(queue.pending(), queue.pending_length());
            queue.sent(queue.pending_length());
        }
        return out;
    }

    std::string notice(uint64_t dropped)
    {
        char text[128];
        return std::string(text, format_drop_notice(dropped, text, sizeof text));
    }
};

TEST_F(LineQueueTest, LinesWrittenInPiecesComeOutWhenTheyEnd)
{
    add("PIR (");
    EXPECT_EQ(queue.pending_length(), 0u);
    add("5-)\nLIGHT ");
    EXPECT_EQ(std::string(queue.pending(), queue.pending_length()), "PIR (5-)\n");
    add("ON\n");
    EXPECT_EQ(take_all(), "PIR (5-)\nLIGHT ON\n");
}

// A full queue drops whole lines, also one that had begun to fit; once the
// reader takes lines, the count follows the lines kept, then newer lines.
TEST_F(LineQueueTest, FullQueueDropsWholeLinesAndTellsOfThemOnce)
{
    const std::string line = std::string(29, 'l') + "\n";  // four fill 120 of 128 bytes
    add(line + line + line + line);
    add("0123456789");  // no room for the fifth line's start
    add("abcdefghij\n");
    add("second dropped\n");
    EXPECT_EQ(queue.dropped(), 2u);
    queue.sent(60);  // the reader takes two lines: the count goes in behind the rest
    EXPECT_EQ(queue.dropped(), 0u);
    add("after that\n");  // no room left behind the count: dropped, and told of next
    EXPECT_EQ(take_all(), line + line + notice(2) + notice(1));
    add("later\n");
    EXPECT_EQ(take_all(), "later\n");
}

TEST_F(LineQueueTest, LineLongerThanTheQueueIsDroppedWhole)
{
    add("kept\n");
    add(std::string(200, 'x') + "\n");
    add("next\n");
    EXPECT_EQ(take_all(), "kept\n" + notice(1) + "next\n");
}

// A new line that finds no room for the count of an earlier gap joins the
// gap, so it never comes out ahead of the count.
TEST_F(LineQueueTest, CountAlwaysComesBeforeTheLinesAfterTheGap)
{
    add(std::string(126, 'a') + "\n");  // 127 of 128 bytes
    add("b\n");                         // dropped
    add("c\n");                         // no room for the count: dropped as well
    EXPECT_EQ(queue.dropped(), 2u);
    EXPECT_EQ(take_all(), std::string(126, 'a') + "\n" + notice(2));
}

TEST_F(LineQueueTest, ChunksEndAtALineUnlessTheFirstLineIsLonger)
{
    add("one\ntwo\nthree\n");
    EXPECT_EQ(queue.whole_lines_within(9), 8u);
    EXPECT_EQ(queue.whole_lines_within(100), 14u);
    EXPECT_EQ(queue.whole_lines_within(2), 2u);
    // A part of a line sent: its rest follows, then the others.
    queue.sent(2);
    EXPECT_EQ(take_all(), "e\ntwo\nthree\n");
}

TEST(DropNotice, CountsInTheSingularAndThePlural)
{
    char text[128];
    EXPECT_EQ(std::string(text, format_drop_notice(1, text, sizeof text)),
              "console: 1 line dropped while standard output was blocked\n");
    EXPECT_EQ(std::string(text, format_drop_notice(12, text, sizeof text)),
              "console: 12 lines dropped while standard output was blocked\n");
}

}  // namespace
