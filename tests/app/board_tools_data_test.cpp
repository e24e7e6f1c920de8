// The board tools on a real design: the pad, the net and the trace length between two pins that the
// analyses (and `tarvek-inspect route`) give for the same pins.

#include <gtest/gtest.h>

#include "board_tools_fixture.h"
#include "support/open_design.h"
#include "support/test_support.h"

namespace tarvek::app {
namespace {

using testing::kMm;

struct Pin {
    std::int64_t x, y;
    design::ShapeAt pad;
};

// The pin "DESIGNATOR-NAME" of the design, with its copper pad.
Pin pin_of(const design::Design& d, const std::string& designator, const std::string& name) {
    for (const auto& c : d.components)
        if (c.designator == designator)
            for (const auto& p : c.pins)
                if (p.name == designator + "-" + name || p.name == name) {
                    EXPECT_TRUE(p.pad) << designator << "-" << name;
                    return {p.x, p.y, p.pad.value_or(design::ShapeAt{})};
                }
    ADD_FAILURE() << "no pin " << designator << "-" << name;
    return {};
}

TEST(BoardToolsData, PadNetAndTraceLengthBetweenTwoPinsOfAWifiModule) {
    TARVEK_REQUIRE_DATA(src, "odb/altium-wifi/sandbox-odb_wifi.tgz");
    auto opened = test::open_real_design(src, engine::system_local_clock());
    ASSERT_TRUE(opened.ok()) << opened.error();
    testing::ToolsHarness h(false);
    h.app->restore_view_setup(std::move(opened).value());
    h.frame();
    const design::Design& d = h.app->open_design->design;
    const Pin a = pin_of(d, "R12", "1"), b = pin_of(d, "DS2", "1");
    h.look_at((a.x + b.x) / 2.0 / kMm, (a.y + b.y) / 2.0 / kMm, 0.01f);
    h.frame();
    auto screen = [&](const Pin& p) { return h.at(double(p.x) / kMm, double(p.y) / kMm); };

    // A click on the pad selects it with its component pin and net.
    h.click(screen(a));
    const design::FeatureProperties* f = h.app->picks.selection.feature();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->kind, "Pad");
    ASSERT_TRUE(f->component_pin);
    EXPECT_EQ(f->component_pin->designator, "R12");
    ASSERT_TRUE(f->net);
    EXPECT_EQ(f->net->name, "NetDS2_2");

    // Trace length from R12-1 to DS2-1: the routes of the analysis, 2.675 mm the shortest.
    h.app->toggle_trace_length_mode();
    h.click(screen(a));
    h.click(screen(b));
    EXPECT_EQ(h.app->board_tools.trace.pad_a, a.pad);
    EXPECT_EQ(h.app->board_tools.trace.pad_b, b.pad);
    auto want = design::measure_route(d, a.pad, b.pad, design::kRoutesWanted);
    ASSERT_TRUE(want.ok()) << want.error();
    EXPECT_EQ(h.app->board_tools.trace.routes, *want);
    ASSERT_FALSE(h.app->board_tools.trace.routes.empty());
    EXPECT_NEAR(h.app->board_tools.trace.routes[0].length / 1e6, 2.675001, 1e-6);
    const std::string text = trace_card_text(h.app->board_tools.trace, Units::Mm).value_or("");
    EXPECT_EQ(text.substr(0, text.find('\n')), "Trace 2.675 mm · 1.600 mm across fills");

    // Measuring between the two pads snaps to what the design's snapping gives there.
    h.app->toggle_measure_mode();
    h.click(screen(a));
    h.click(screen(b));
    ASSERT_TRUE(h.app->board_tools.measure.finished);
    const auto layers = h.app->shown_layer_indices(false);
    const std::int64_t radius = points_to_nm(kSnapPoints, h.app->design_view.pose.scale);
    const auto snapped = [&](const Pin& p) {
        const Vec2 s = screen(p);
        const auto at = pointer_to_nm(h.app->design_view.pose, h.app->view_rect, s, h.origin());
        const design::SnapResult r = d.find_snap(
            layers, at[0], at[1], radius, design::SnapKinds{true, true, false, true, true, false, false});
        EXPECT_NE(r.kind, design::SnapKind::None);
        return board_nm_to_mm({r.x, r.y}, h.origin());
    };
    EXPECT_EQ((*h.app->board_tools.measure.finished)[0], snapped(a));
    EXPECT_EQ((*h.app->board_tools.measure.finished)[1], snapped(b));
}

} // namespace
} // namespace tarvek::app
