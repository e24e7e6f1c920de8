// Trace-length mode through whole frames: picking pads, the routes between them, Tab, keeping.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <span>
#include <tuple>

#include "app/board_view/painter.h"
#include "board_tools_fixture.h"
#include "recording_painter.h"

namespace tarvek::app {
namespace {

using testing::kMm;
using testing::ToolsHarness;

TEST(BoardTraceLength, TwoPadsGiveTheRoutesAndTabStepsThroughThem) {
    ToolsHarness h;
    h.look_at(30, 10, 0.08f);
    h.frame();
    h.frame(ui::FrameInput{}.tap(ui::Key::L));
    ASSERT_TRUE(h.app->board_tools.trace.on);
    // A pad on no net is not a route pad.
    h.click(h.at(50, 10));
    EXPECT_EQ(h.app->board_tools.trace.error, "Click a pad (on a copper layer that is shown)");
    EXPECT_FALSE(h.app->board_tools.trace.pad_a);
    h.click(h.at(10, 10));
    ASSERT_EQ(h.app->board_tools.trace.pad_a, (design::ShapeAt{1, 0}));
    EXPECT_FALSE(h.app->board_tools.trace.error);
    h.click(h.at(10, 10)); // the same pad again starts again with it
    EXPECT_EQ(h.app->board_tools.trace.pad_a, (design::ShapeAt{1, 0}));
    EXPECT_FALSE(h.app->board_tools.trace.pad_b);
    h.click(h.at(30, 10));
    EXPECT_EQ(h.app->board_tools.trace.pad_b, (design::ShapeAt{1, 1}));
    // The same answer as the analysis itself.
    auto want = design::measure_route(h.app->open_design->design, {1, 0}, {1, 1}, design::kRoutesWanted);
    ASSERT_TRUE(want.ok()) << want.error();
    ASSERT_GE(want->size(), 2u);
    EXPECT_EQ(h.app->board_tools.trace.routes, *want);
    EXPECT_NEAR(h.app->board_tools.trace.routes[0].length, 20.0 * kMm, 1.0);
    const std::uint64_t n = h.app->board_tools.trace.routes.size();
    auto text = trace_card_text(h.app->board_tools.trace, Units::Mm);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, fmt::format("Trace 20.000 mm\nRoute 1 of {} · Tab for the next", n));

    h.frame(ui::FrameInput{}.tap(ui::Key::Tab));
    EXPECT_EQ(h.app->board_tools.trace.route_index, 1u);
    h.frame(ui::FrameInput{}.tap(ui::Key::Tab, {.shift = true}));
    EXPECT_EQ(h.app->board_tools.trace.route_index, 0u);
    h.frame(ui::FrameInput{}.tap(ui::Key::Tab, {.shift = true}));
    EXPECT_EQ(h.app->board_tools.trace.route_index, n - 1);
    // Two presses in one frame step once.
    h.frame(ui::FrameInput{}.tap(ui::Key::Tab).tap(ui::Key::Tab));
    EXPECT_EQ(h.app->board_tools.trace.route_index, 0u);

    // K keeps the route's points; the mode stays on with no pads.
    h.frame(ui::FrameInput{}.tap(ui::Key::K));
    ASSERT_EQ(h.app->open_design->review.measurements.size(), 1u);
    const review::Measurement& m = h.app->open_design->review.measurements[0];
    EXPECT_EQ(m.path.size(), want->front().points.size());
    EXPECT_EQ(m.a, (review::ReviewPoint{want->front().points.front().x, want->front().points.front().y}));
    EXPECT_EQ(m.length, want->front().length); // what the card showed
    EXPECT_TRUE(h.app->board_tools.trace.on);
    EXPECT_FALSE(h.app->board_tools.trace.pad_a);
    EXPECT_TRUE(h.app->board_tools.trace.routes.empty());
    h.click(h.at(30, 10)); // the next click starts a new pad A
    EXPECT_EQ(h.app->board_tools.trace.pad_a, (design::ShapeAt{1, 1}));
}

TEST(BoardTraceLength, APadOnTheOtherSideOfTheSplitStartsAgainThere) {
    ToolsHarness h;
    h.compare_with_itself();
    h.look_at(20, 10, 0.05f); // (10, 10) left of the divider, (30, 10) right of it
    h.frame();
    h.app->toggle_trace_length_mode();
    h.click(h.at(10, 10));
    ASSERT_EQ(h.app->board_tools.trace.pad_a, (design::ShapeAt{1, 0}));
    EXPECT_FALSE(h.app->board_tools.trace.on_compared);
    h.click(h.at(30, 10));
    EXPECT_EQ(h.app->board_tools.trace.pad_a, (design::ShapeAt{1, 1}));
    EXPECT_FALSE(h.app->board_tools.trace.pad_b);
    EXPECT_TRUE(h.app->board_tools.trace.on_compared);
    EXPECT_TRUE(h.app->board_tools.trace.routes.empty());
}

TEST(BoardTraceLength, HiddenLayersAndTheCurrentLayerDecideThePad) {
    ToolsHarness h;
    h.look_at(10, 10, 0.05f);
    h.frame();
    const Vec2 p = h.at(10, 10);
    EXPECT_EQ(h.app->route_pad_at_pointer(h.app->view_rect, p), (design::ShapeAt{1, 0}));
    h.app->design_view.layer_displays[1].visible = false;
    EXPECT_EQ(h.app->route_pad_at_pointer(h.app->view_rect, p), std::nullopt);
}

TEST(BoardTraceLength, CardTextsAndTabSteps) {
    TraceLengthState t;
    EXPECT_EQ(trace_card_text(t, Units::Mm), std::nullopt);
    design::RoutePath r;
    r.length = 25'400'000.0;
    r.vias = 1;
    t.routes = {r};
    EXPECT_EQ(trace_card_text(t, Units::Mil), "Trace 1000.00 mil · 1 via");
    r.vias = 2;
    r.fill_length = 1'000'000.0;
    r.series_parts = {"R1", "R2"};
    t.routes = {r, r, r};
    t.route_index = 2;
    EXPECT_EQ(trace_card_text(t, Units::Mm),
              "Trace 25.400 mm · 2 vias · 1.000 mm across fills\nThrough R1, R2\n"
              "Route 3 of 3 · Tab for the next");
    // Layer changes through a through-hole pin's own hole are no vias.
    r = {};
    r.length = 1'000'000.0;
    t.route_index = 0;
    for (const auto& [vias, holes, want] : std::vector<std::tuple<int, int, std::string>>{
             {0, 1, "Trace 1.000 mm · 1 layer change through a pin"},
             {1, 2, "Trace 1.000 mm · 1 via · 2 layer changes through pins"}}) {
        r.vias = std::uint64_t(vias);
        r.pin_holes = std::uint64_t(holes);
        t.routes = {r};
        EXPECT_EQ(trace_card_text(t, Units::Mm), want);
    }
    t.error = "no route";
    EXPECT_EQ(trace_card_text(t, Units::Mm), "no route");
    EXPECT_EQ(step_route_index(0, 1, true, false), 0u);
    EXPECT_EQ(step_route_index(0, 3, false, true), 2u);
    EXPECT_EQ(step_route_index(1, 3, true, true), 1u);
}

TEST(BoardTraceLength, DashesAndColours) {
    const auto d = dash_segments({0, 0}, {25, 0});
    ASSERT_EQ(d.size(), 3u);
    EXPECT_EQ(d[0][0].x, 0.0f);
    EXPECT_EQ(d[0][1].x, 6.0f);
    EXPECT_EQ(d[1][0].x, 10.0f);
    EXPECT_EQ(d[1][1].x, 16.0f);
    EXPECT_EQ(d[2][0].x, 20.0f);
    EXPECT_EQ(d[2][1].x, 25.0f);
    EXPECT_TRUE(dash_segments({0, 0}, {0.5f, 0.5f}).empty());
    EXPECT_EQ(lighten_route_colour(1.0f, 0.8f, 0.3f), (std::array<std::uint8_t, 4>{255, 219, 130, 255}));
}

} // namespace
} // namespace tarvek::app

namespace tarvek::app {
namespace {

// The painted shapes as letters: l line, p polyline, c stroked circle.
std::string kinds(const testing::RecordingPainter& p) {
    std::string s;
    for (const auto& d : p.drawn)
        s += d.kind == testing::Drawn::Kind::Line           ? 'l'
             : d.kind == testing::Drawn::Kind::Polyline     ? 'p'
             : d.kind == testing::Drawn::Kind::StrokeCircle ? 'c'
                                                            : '?';
    return s;
}

TEST(BoardTraceLength, RoutesArePaintedByStepKind) {
    testing::ToolsHarness h;
    h.look_at(20, 10, 0.1f);
    auto& t = h.app->board_tools.trace;
    t.on = true;
    design::RoutePath r;
    r.points = {{1, 10 * kMm, 10 * kMm}, {2, 10 * kMm, 10 * kMm}};
    r.steps = {3}; // a via: only the ring, halo then white
    t.routes = {r};
    testing::RecordingPainter p;
    h.app->paint_trace_overlay(p, h.app->view_rect, std::nullopt);
    EXPECT_EQ(kinds(p), "cc");
    EXPECT_EQ(p.drawn[0].width, 3.0f);
    EXPECT_EQ(p.drawn[1].colour, (ui::Rgba{255, 255, 255, 255}));
    // A solid segment on a layer outside the view's list: the lightened fallback colour.
    r.points = {{99, 10 * kMm, 10 * kMm}, {99, 12 * kMm, 10 * kMm}};
    r.steps = {0};
    t.routes = {r};
    p.drawn.clear();
    h.app->paint_trace_overlay(p, h.app->view_rect, std::nullopt);
    ASSERT_EQ(kinds(p), "ll");
    EXPECT_EQ(p.drawn[0].width, 6.0f);
    EXPECT_EQ(p.drawn[1].colour, (ui::Rgba{255, 219, 130, 255}));
    // A fill crossing 25 points long: three halo dashes, then three coloured ones; then the chosen
    // pads' outlines, halo and colour.
    r.points = {{1, 10 * kMm, 10 * kMm}, {1, 12'500'000, 10 * kMm}};
    r.steps = {2};
    t.routes = {r};
    t.pad_a = design::ShapeAt{1, 0};
    p.drawn.clear();
    h.app->paint_trace_overlay(p, h.app->view_rect, std::nullopt);
    ASSERT_EQ(kinds(p), "llllllpp");
    EXPECT_EQ(p.drawn[0].width, 5.0f);
    EXPECT_EQ(p.drawn[3].width, 2.5f);
    EXPECT_EQ(p.drawn[7].colour, (ui::Rgba{245, 158, 11, 255}));
    // Off: nothing.
    t.on = false;
    p.drawn.clear();
    h.app->paint_trace_overlay(p, h.app->view_rect, std::nullopt);
    EXPECT_TRUE(p.drawn.empty());
}

} // namespace
} // namespace tarvek::app
