// The comments filter and the crosshair's lines.

#include <gtest/gtest.h>

#include "app/board_view/pointer.h"
#include "app/board_view/selection.h"

namespace tarvek::app {
namespace {

// The status filter, an exact tag match, and a trimmed, case-insensitive search over body, author
// and anchor label are checked against one comment.
TEST(CommentFilter, StatusTagAndTrimmedCaseFreeSearch) {
    review::Comment c;
    c.body = "the via is too close";
    c.author = "Ann";
    c.tags = {"dfm", "via"};
    c.status = review::CommentStatus::Resolved;
    c.anchor = review::Anchor{review::PointAnchor{{0, 0}, "TOP", "GND"}};
    const struct {
        CommentFilter f;
        bool pass;
    } cases[] = {
        {{}, true},
        {{StatusFilter::Open}, false},
        {{StatusFilter::Closed}, true},
        {{StatusFilter::All, "dfm"}, true},
        {{StatusFilter::All, "DFM"}, false}, // tags compare byte for byte
        {{StatusFilter::All, std::nullopt, "  VIA IS  "}, true},
        {{StatusFilter::All, std::nullopt, "ann"}, true},
        {{StatusFilter::All, std::nullopt, "gnd on"}, true}, // the anchor's label
        {{StatusFilter::All, std::nullopt, "bottom"}, false},
        {{StatusFilter::Closed, "via", "close"}, true},
    };
    for (const auto& t : cases)
        EXPECT_EQ(comment_matches_filter(t.f, c), t.pass) << t.f.search << " " << t.f.tag.value_or("-");
    c.status = review::CommentStatus::Rejected;
    // Closed covers rejected comments as well as resolved ones.
    EXPECT_TRUE(comment_matches_filter({StatusFilter::Closed}, c));
}

TEST(Crosshair, SmallAndFullLines) {
    // Small arms reach 14 px from the centre, for example x from 36 to 64 around 50. Full lines
    // span the rectangle's edges.
    const ScreenRect r{10, 20, 110, 220};
    const auto s = crosshair_lines(r, {50, 60}, false);
    EXPECT_EQ(s[0][0], (Vec2{36, 60}));
    EXPECT_EQ(s[0][1], (Vec2{64, 60}));
    EXPECT_EQ(s[1][0], (Vec2{50, 46}));
    EXPECT_EQ(s[1][1], (Vec2{50, 74}));
    const auto f = crosshair_lines(r, {50, 60}, true);
    EXPECT_EQ(f[0][0], (Vec2{10, 60}));
    EXPECT_EQ(f[0][1], (Vec2{110, 60}));
    EXPECT_EQ(f[1][0], (Vec2{50, 20}));
    EXPECT_EQ(f[1][1], (Vec2{50, 220}));
}

} // namespace
} // namespace tarvek::app
