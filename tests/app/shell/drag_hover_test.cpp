/*
 * Tests DragHover, which follows drag messages (Enter, Position, Leave, Drop) tagged with a source
 * id and reports whether a drag carrying files is hovering. It also tests the timed check that
 * ends a hover whose source has gone silent. Each case applies its whole message list to a fresh
 * object, then compares hovering() with the expected value.
 */
#include <gtest/gtest.h>

#include <vector>

#include "app/shell/drag_hover.h"

namespace tarvek::app {
namespace {

using Kind = DragHover::Kind;

// One scenario: a label for the failure message, the messages to apply in order, and the hovering
// state expected after the last one.
struct Case {
    const char* what;
    std::vector<DragHover::Message> messages;
    bool hovering;
};

TEST(DragHover, FollowsOneSourceFromEnterToLeaveOrDrop) {
    const std::vector<Case> cases = {
        {"files enter", {{Kind::Enter, 7, true}, {Kind::Position, 7}}, true},
        {"only text enters", {{Kind::Enter, 7, false}, {Kind::Position, 7}}, false},
        {"leave", {{Kind::Enter, 7, true}, {Kind::Position, 7}, {Kind::Leave, 7}}, false},
        {"drop", {{Kind::Enter, 7, true}, {Kind::Drop, 7}}, false},
        {"another source's leave", {{Kind::Enter, 7, true}, {Kind::Leave, 8}}, true},
        {"position without enter", {{Kind::Position, 7}}, false},
        // A source that vanished without a leave is replaced by the next drag.
        {"new drag of text", {{Kind::Enter, 7, true}, {Kind::Enter, 8, false}}, false},
        {"new drag of files", {{Kind::Enter, 7, true}, {Kind::Enter, 8, true}, {Kind::Leave, 7}}, true},
    };
    for (const Case& c : cases) {
        // A new DragHover for each case, so state such as the followed source id never carries
        // over from the previous scenario.
        DragHover h;
        for (const auto& m : c.messages)
            h.apply(m, 0.0);
        EXPECT_EQ(h.hovering(), c.hovering) << c.what;
    }
}

TEST(DragHover, ChecksASilentSourceEverySecond) {
    DragHover h;
    EXPECT_FALSE(h.check_due());
    // apply() returns true for the Enter that starts the hover and false for the Position that
    // only refreshes it.
    EXPECT_TRUE(h.apply({Kind::Enter, 7, true}, 10.0));
    EXPECT_FALSE(h.apply({Kind::Position, 7}, 10.5));
    EXPECT_EQ(h.check_due(), 10.5 + DragHover::kCheckSeconds);
    h.source_alive(11.5);
    EXPECT_EQ(h.check_due(), 11.5 + DragHover::kCheckSeconds);
    // source_gone() ends the hover and returns true once. The second call returns false because no
    // source is followed any more.
    EXPECT_TRUE(h.source_gone());
    EXPECT_FALSE(h.hovering());
    EXPECT_FALSE(h.check_due());
    EXPECT_FALSE(h.source_gone());
}

} // namespace
} // namespace tarvek::app
