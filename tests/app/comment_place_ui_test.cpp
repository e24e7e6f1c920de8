// Placing and posting review comments through whole frames.

#include <gtest/gtest.h>

#include "board_tools_fixture.h"

namespace tarvek::app {
namespace {

using testing::kMm;
using testing::ToolsHarness;

TEST(BoardComments, APointCommentIsPlacedOnTheFeatureAndPostedWithTheView) {
    ToolsHarness h;
    // The zoom passed here comes back in the posted snapshot as nm_per_pt, double(0.02f) * 1e6,
    // about 20 000 nanometres per point.
    h.look_at(10, 10, 0.02f);
    h.frame();
    h.app->start_point_comment();
    // The point sits on the pad itself, so the pending comment's label names the pad, its layer
    // and its net rather than a track.
    const Vec2 p = h.at(9.7, 9.8); // on the pad, clear of the tracks leaving it
    h.click(p);
    // The click uses up the arming: a pending comment now exists and point_comment_armed is false,
    // so a second click would not place another.
    ASSERT_TRUE(h.app->board_tools.pending_comment);
    EXPECT_FALSE(h.app->board_tools.point_comment_armed);
    EXPECT_EQ(h.app->board_tools.pending_comment->label, "Pad on TOP · SIG");
    // A tolerance of 0.01 allows for the round trip from board millimetres to screen points and
    // back.
    EXPECT_NEAR(h.app->board_tools.pending_comment->position.x, p.x, 0.01f);
    EXPECT_NEAR(h.app->board_tools.pending_comment->position.y, p.y, 0.01f);
    // No name yet: the author dialog comes first and the comment stays.
    h.app->board_tools.pending_comment->body = "  check this  ";
    // A name that is only a space counts as no name, so posting stops at the author dialog before
    // the body is looked at.
    h.app->prefs.author = " ";
    h.app->post_pending_comment(h.ui);
    ASSERT_TRUE(h.app->dialog);
    // The dialog carries SubmitDraft, and post_after_author is set, so that the draft is posted
    // once a name has been entered.
    EXPECT_EQ(*h.app->dialog, Dialog::author(AfterName::SubmitDraft));
    EXPECT_TRUE(h.app->post_after_author);
    ASSERT_TRUE(h.app->board_tools.pending_comment);
    // The dialog is dropped by hand so the test can carry on without answering it.
    h.app->dialog.reset();
    // A blank body is not posted and keeps its tags and severity.
    h.app->prefs.author = "Ann";
    // Spaces and a newline count as a blank body; the post returns early and leaves the review
    // empty.
    h.app->board_tools.pending_comment->body = " \n ";
    h.app->board_tools.pending_comment->tags = {"dfm"};
    h.app->board_tools.pending_comment->severity = review::Severity::Major;
    h.app->post_pending_comment(h.ui);
    ASSERT_TRUE(h.app->board_tools.pending_comment);
    EXPECT_EQ(h.app->board_tools.pending_comment->tags, std::vector<std::string>{"dfm"});
    EXPECT_TRUE(h.app->open_design->review.comments.empty());

    h.app->board_tools.pending_comment->body = "check this";
    // With Single focus and current layer 2, the snapshot lists that one layer, which this board
    // names BOTTOM, and not every visible layer.
    h.app->design_view.layer_focus = LayerFocus::Single; // the view holds the current layer alone
    h.app->design_view.current_layer = 2;
    h.app->post_pending_comment(h.ui);
    EXPECT_FALSE(h.app->board_tools.pending_comment);
    ASSERT_EQ(h.app->open_design->review.comments.size(), 1u);
    const review::Comment& c = h.app->open_design->review.comments[0];
    EXPECT_EQ(c.author, "Ann");
    EXPECT_EQ(c.severity, review::Severity::Major);
    ASSERT_TRUE(c.view);
    EXPECT_EQ(c.view->layers, std::vector<std::string>{"BOTTOM"});
    EXPECT_DOUBLE_EQ(c.view->nm_per_pt, double(0.02f) * 1e6);
    // The expected centre is the pose centre in millimetres turned into nanometres from the board
    // origin, the same conversion the snapshot uses.
    const auto centre = board_mm_to_nm(h.app->design_view.pose.centre, h.origin());
    EXPECT_EQ(c.view->center, (review::ReviewPoint{centre[0], centre[1]}));
    EXPECT_EQ(h.app->board_tools.selected_comment, c.id);
    // Posting selects the new comment and then moves the current layer to the anchor's layer,
    // index 1, after the snapshot was taken on layer 2.
    EXPECT_EQ(h.app->design_view.current_layer, 1u); // the anchor's layer
}

TEST(BoardComments, TheSnapshotCentreIsTheViewCentreInNanometres) {
    // The origin is added to the pose centre in nanometres: 1.5 mm + 10 000 000 nm gives 11 500
    // 000, -2.25 mm + 0 gives -2 250 000, and a zoom of 0.5 gives 500 000 nm per point.
    const review::ViewSnapshot s = make_view_snapshot({{1.5f, -2.25f}, 0.5f}, {10'000'000, 0}, {"a"});
    EXPECT_EQ(s.center, (review::ReviewPoint{11'500'000, -2'250'000}));
    EXPECT_EQ(s.nm_per_pt, 500'000.0);
}

TEST(BoardComments, AnAreaDragMakesAnAreaCommentAndAZeroDragNone) {
    ToolsHarness h;
    h.look_at(20, 20, 0.05f);
    h.frame();
    h.app->start_area_comment();
    const Vec2 a = h.at(15, 15), b = h.at(25, 22);
    // Released where it started: no comment, the mode ends.
    h.click(a);
    EXPECT_EQ(h.app->board_tools.area_drag.state, AreaDrag::State::Off);
    EXPECT_FALSE(h.app->board_tools.pending_comment);
    const ViewPose before = h.app->design_view.pose;
    // The mode has to be armed again because the zero drag ended it.
    h.app->start_area_comment();
    // The press alone puts the drag in Dragging; the move and the release arrive in later frames,
    // as a real drag would.
    h.frame(ui::FrameInput{}.move(a.x, a.y).button(0, true));
    EXPECT_EQ(h.app->board_tools.area_drag.state, AreaDrag::State::Dragging);
    h.frame(ui::FrameInput{}.move(b.x, b.y));
    h.frame(ui::FrameInput{}.button(0, false));
    EXPECT_EQ(h.app->design_view.pose, before); // the tool took the drag, the view did not pan
    ASSERT_TRUE(h.app->board_tools.pending_comment);
    EXPECT_EQ(h.app->board_tools.pending_comment->label, "Area on TOP");
    const auto& area = std::get<review::AreaAnchor>(h.app->board_tools.pending_comment->anchor.value);
    // The expected corners use the same pointer_to_nm conversion; the press point becomes min and
    // the release point max, since a at 15,15 mm lies below and left of b at 25,22 mm.
    const auto lo = pointer_to_nm(h.app->design_view.pose, h.app->view_rect, a, h.origin());
    const auto hi = pointer_to_nm(h.app->design_view.pose, h.app->view_rect, b, h.origin());
    EXPECT_EQ(area.min, (review::ReviewPoint{lo[0], lo[1]}));
    EXPECT_EQ(area.max, (review::ReviewPoint{hi[0], hi[1]}));
    EXPECT_EQ(area.layer, "TOP");
    EXPECT_EQ(h.app->board_tools.area_drag.state, AreaDrag::State::Off);
}

TEST(BoardComments, EscapeDropsThePendingCommentAndLeavesTheRest) {
    ToolsHarness h;
    h.app->toggle_measure_mode();
    // Placing a comment turns the measure tool off.
    h.app->place_pending_comment(review::Anchor{review::PointAnchor{}}, "x", {100, 100});
    EXPECT_FALSE(h.app->board_tools.measure.measuring); // placing ends the tools
    h.app->toggle_trace_length_mode();
    // Trace mode is switched on while a pending comment is open, so both are waiting when Escape
    // is pressed.
    h.app->board_tools.pending_comment.emplace();
    h.frame(ui::FrameInput{}.tap(ui::Key::Escape));
    EXPECT_FALSE(h.app->board_tools.pending_comment);
    EXPECT_TRUE(h.app->board_tools.trace.on) << "the editor takes Esc before the tools";
    // Then the tools, then the selection.
    h.app->highlight_net(false, 0);
    h.frame(ui::FrameInput{}.tap(ui::Key::Escape));
    EXPECT_FALSE(h.app->board_tools.trace.on);
    // The second Escape ends trace mode only; the net stays selected.
    EXPECT_NE(h.app->picks.selection.net(), nullptr);
    h.frame(ui::FrameInput{}.tap(ui::Key::Escape));
    EXPECT_TRUE(h.app->picks.selection.none());
}

TEST(BoardComments, AFailedPostPutsTheCommentBackInTheEditor) {
    // With no open design the review edit fails, so posting must leave the pending comment and its
    // body in place.
    ToolsHarness h(false); // no design: the review edit cannot be applied
    h.app->prefs.author = "Ann";
    h.app->board_tools.pending_comment.emplace();
    h.app->board_tools.pending_comment->body = "keep me";
    h.app->post_pending_comment(h.ui);
    ASSERT_TRUE(h.app->board_tools.pending_comment);
    EXPECT_EQ(h.app->board_tools.pending_comment->body, "keep me");
}

} // namespace
} // namespace tarvek::app
