// Snapping and measuring through whole frames.

#include <gtest/gtest.h>

#include "board_tools_fixture.h"

namespace tarvek::app {
namespace {

using testing::kMm;
using testing::ToolsHarness;

TEST(BoardMeasure, APadCentreSnapsWithinTwelvePointsAtAnyZoom) {
    ToolsHarness h;
    const Vec2 centre = board_nm_to_mm({50 * kMm, 10 * kMm}, h.origin());
    for (float scale : {0.05f, 0.1f, 0.3f}) {
        h.look_at(50, 10, scale);
        const Vec2 c = h.at(50, 10);
        const SnapPoint near = h.app->snap_point(h.app->view_rect, {c.x + 11, c.y}, true);
        EXPECT_EQ(near.kind, design::SnapKind::PadCentre) << scale;
        EXPECT_EQ((Vec2{near.x, near.y}), centre) << scale;
        const SnapPoint far = h.app->snap_point(h.app->view_rect, {c.x + 13, c.y}, true);
        EXPECT_EQ(far.kind, kSnapFree) << scale;
        const Vec2 free = screen_to_board_mm(h.app->design_view.pose, h.app->view_rect, {c.x + 13, c.y});
        EXPECT_EQ((Vec2{far.x, far.y}), free);
        // (13 points lie outside the 1 mm pad at these zooms; inside it the pad's centre is taken.)
        // Not wanted (Shift), or switched off: the free point.
        EXPECT_EQ(h.app->snap_point(h.app->view_rect, {c.x + 1, c.y}, false).kind, kSnapFree);
        h.app->prefs.snap.enabled = false;
        EXPECT_EQ(h.app->snap_point(h.app->view_rect, {c.x + 1, c.y}, true).kind, kSnapFree);
        h.app->prefs.snap.enabled = true;
    }
}

TEST(BoardMeasure, ClicksMeasureShiftGivesAFreePointAndKeepingStoresIt) {
    ToolsHarness h;
    h.look_at(40, 10, 0.05f);
    h.frame();
    h.app->toggle_measure_mode();
    ASSERT_TRUE(h.app->board_tools.measure.measuring);
    const auto o = h.origin();
    h.click(h.at(30.1, 10.1)); // snaps to the pad centre
    ASSERT_TRUE(h.app->board_tools.measure.start);
    EXPECT_EQ(*h.app->board_tools.measure.start, board_nm_to_mm({30 * kMm, 10 * kMm}, o));
    const Vec2 free_at = h.at(50.1, 10.1);
    h.click(free_at, 0, {.shift = true}); // on the pad, but Shift keeps the point free
    ASSERT_TRUE(h.app->board_tools.measure.finished);
    EXPECT_FALSE(h.app->board_tools.measure.start);
    const Vec2 b = (*h.app->board_tools.measure.finished)[1];
    EXPECT_EQ(b, screen_to_board_mm(h.app->design_view.pose, h.app->view_rect, free_at));
    EXPECT_NE(b, board_nm_to_mm({50 * kMm, 10 * kMm}, o));
    // K (or the card's Keep): a kept measurement under "Anonymous" for a blank name.
    h.app->prefs.author = "  \t";
    h.frame(ui::FrameInput{}.tap(ui::Key::K)); // K keeps it
    ASSERT_EQ(h.app->open_design->review.measurements.size(), 1u);
    const review::Measurement& m = h.app->open_design->review.measurements[0];
    EXPECT_EQ(m.author, "Anonymous");
    EXPECT_EQ(m.a, (review::ReviewPoint{30 * kMm, 10 * kMm}));
    EXPECT_TRUE(m.path.empty());
    EXPECT_FALSE(h.app->board_tools.measure.finished);
    EXPECT_TRUE(h.app->board_tools.measure.measuring);
    // Keeping again without a finished measurement does nothing.
    h.app->keep_measurement(h.ui);
    EXPECT_EQ(h.app->open_design->review.measurements.size(), 1u);
    // A kept measurement is found within 4.9 points of its line, not at 5.
    const std::string id = **h.app->edit_review(
        h.ui,
        engine::edit::AddMeasurement{{30 * kMm, 20 * kMm}, {50 * kMm, 20 * kMm}, {}, "Ann", std::nullopt});
    const Vec2 mid = h.at(40, 20);
    EXPECT_EQ(h.app->measurement_at_pointer(h.app->view_rect, {mid.x, mid.y + 4.9f}), id);
    EXPECT_EQ(h.app->measurement_at_pointer(h.app->view_rect, {mid.x, mid.y - 5.0f}), std::nullopt);
    // A plain click on it (measuring off) selects it instead of picking.
    h.app->toggle_measure_mode();
    h.click({mid.x, mid.y + 2});
    EXPECT_EQ(h.app->selected_measurement, id);
}

TEST(BoardMeasure, TheSplitKeepsAMeasurementOnOneSide) {
    ToolsHarness h;
    h.compare_with_itself();
    ASSERT_TRUE(h.app->compare_view.split_shown);
    const float div = h.app->compare_view.divider_x;
    h.look_at(50, 10, 0.1f);
    h.app->design_view.pose.centre.x -= 5 * 0.1f; // the pad's centre 5 points right of the divider
    h.frame();
    const Vec2 pad = h.at(50, 10);
    ASSERT_NEAR(pad.x, div + 5, 0.01f);
    // 8 points left of the pad's centre, on the open design's side: the pad across the line is
    // not taken.
    const float y = pad.y;
    EXPECT_EQ(h.app->snap_point(h.app->view_rect, {div - 3, y}, true).kind, kSnapFree);
    EXPECT_EQ(h.app->snap_point(h.app->view_rect, {div + 1, y}, true).kind, design::SnapKind::PadCentre);
    // A first click left of the divider and a second right of it: still waiting on the left.
    h.app->toggle_measure_mode();
    h.click({div - 100, y});
    ASSERT_TRUE(h.app->board_tools.measure.start);
    EXPECT_FALSE(h.app->board_tools.measure.start_compared);
    h.click({div + 100, y});
    EXPECT_TRUE(h.app->board_tools.measure.start);
    EXPECT_FALSE(h.app->board_tools.measure.finished);
    h.click({div - 50, y});
    EXPECT_TRUE(h.app->board_tools.measure.finished);
}

TEST(BoardMeasure, ToolSwitchesAreExclusive) {
    ToolsHarness h;
    h.app->toggle_measure_mode();
    h.app->board_tools.measure.start = Vec2{1, 2};
    h.app->toggle_measure_mode(); // M twice: off, half-made measurement gone
    EXPECT_FALSE(h.app->board_tools.measure.measuring);
    EXPECT_FALSE(h.app->board_tools.measure.start);
    h.app->toggle_measure_mode();
    h.app->design_view.central_view = CentralView::Bom;
    h.app->start_point_comment(); // Q while measuring
    EXPECT_FALSE(h.app->board_tools.measure.measuring);
    EXPECT_TRUE(h.app->board_tools.point_comment_armed);
    EXPECT_EQ(h.app->design_view.central_view, CentralView::Board);
    h.app->toggle_measure_mode(); // M disarms it again
    EXPECT_FALSE(h.app->board_tools.point_comment_armed);
    EXPECT_TRUE(h.app->board_tools.measure.measuring);
    h.app->start_area_comment();
    EXPECT_EQ(h.app->board_tools.area_drag.state, AreaDrag::State::Armed);
    EXPECT_FALSE(h.app->board_tools.measure.measuring);
    h.app->toggle_trace_length_mode();
    EXPECT_TRUE(h.app->board_tools.trace.on);
    EXPECT_EQ(h.app->board_tools.area_drag.state, AreaDrag::State::Off);
    h.app->toggle_trace_length_mode();
    EXPECT_FALSE(h.app->board_tools.trace.on);
}

TEST(BoardMeasure, DistanceToKeptMeasurements) {
    const ViewPose pose{{0, 0}, 0.1f};
    const ScreenRect rect{0, 0, 100, 100};
    review::Measurement m;
    m.a = {-1'000'000, 0};
    m.b = {1'000'000, 0};
    EXPECT_NEAR(measurement_distance(m, pose, rect, {0, 0}, {50, 53}), 3.0f, 1e-4f);
    EXPECT_NEAR(measurement_distance(m, pose, rect, {0, 0}, {70, 50}), 10.0f, 1e-4f); // past the end
    // A path of two points or more replaces a-b.
    m.path = {{-1'000'000, 0}, {-1'000'000, 1'000'000}};
    EXPECT_NEAR(measurement_distance(m, pose, rect, {0, 0}, {42, 45}), 2.0f, 1e-4f);
    EXPECT_EQ(distance_to_segment({3, 4}, {0, 0}, {0, 0}), 5.0f); // a point segment
    EXPECT_EQ(measurement_author(" Ann "), "Ann");
}

} // namespace
} // namespace tarvek::app
