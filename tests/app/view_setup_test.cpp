/*
 * Tests the round trip of a board view's saved settings. collect_view_setup gathers layer styles,
 * per-layer views, the current layer, the pose and the display options from a ViewSetupSource into
 * a ViewSetup, and serialize_view_setup turns it into JSON. deserialize_view_setup reads JSON back
 * into a result that reports ok() or error(). apply_view_setup then writes matching layers into a
 * LayerView vector and the current index, and returns the pose only when the stored zoom and
 * centre are usable.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/view_setup.h"

namespace tarvek::app {
namespace {

using nlohmann::json;

// Builds a layer style from only the fields these tests rely on: name, kind, side and visibility.
design::LayerStyle style(std::string name, odb::LayerKind::Type type, design::LayerSide side, bool visible) {
    design::LayerStyle s;
    s.name = std::move(name);
    s.kind.type = type;
    s.side = side;
    s.visible = visible;
    return s;
}

// Four layers in which only TOP is a Signal layer on the top side and only GND starts hidden;
// several tests expect index 1 or 3 to come from this order.
std::vector<design::LayerStyle> layers() {
    using K = odb::LayerKind;
    using S = design::LayerSide;
    return {style("SST", K::SilkScreen, S::Top, true), style("TOP", K::Signal, S::Top, true),
            style("GND", K::PowerGround, S::Inner, false), style("BOTTOM", K::Signal, S::Bottom, true)};
}

TEST(ViewSetup, GoldenJson) {
    const auto ls = layers();
    std::vector<LayerView> views{{{0.4f, 1.0f, 0.0f, 1.0f}, true},
                                 {{1.0f, 0.5f, 0.25f, 1.0f}, false},
                                 {{0.0f, 0.0f, 1.0f, NAN}, true},
                                 {{1.0f, 1.0f, 1.0f, 0.5f}, true}};
    ViewSetupSource src;
    src.layers = ls;
    src.layer_views = views;
    src.current_layer = 1;
    // The pose centre is in mm and its scale in mm per point; the origin in nm is added to the
    // centre, so 12.5 mm becomes 12,500,000 + 1000 = 12,501,000 nm. The scale 0.0625 is written as
    // 62500 nm_per_pt.
    src.pose = {{12.5f, -3.0f}, 0.0625f};
    src.origin = {1000, -2000};
    src.fills = {true, 0.4f, FillStyle::Hatched};
    src.focus = LayerFocus::Monochrome;
    src.palette = Palette::Classic;
    src.overlays = {true, false, true, Pin1Mark::None, false};
    // With true, every field is filled; NoDocument shows that false writes null for the centre,
    // current layer, zoom, overlays and palette.
    const json j = serialize_view_setup(collect_view_setup(src, true));
    EXPECT_EQ(
        j.dump(),
        R"({"center_nm":[12501000,-3002000],"current":"TOP",)"
        R"("fills":{"opacity":0.4000000059604645,"see_through":true,"style":"Hatched"},"focus":"Monochrome",)"
        R"("layers":[{"color":[0.4000000059604645,1.0,0.0,1.0],"name":"SST","visible":true},)"
        R"({"color":[1.0,0.5,0.25,1.0],"name":"TOP","visible":false},)"
        R"({"color":[0.0,0.0,1.0,null],"name":"GND","visible":true},)"
        R"({"color":[1.0,1.0,1.0,0.5],"name":"BOTTOM","visible":true}],"nm_per_pt":62500.0,)"
        R"("overlays":{"centers":false,"designators":true,"net_labels":true,"pin1":"None","pin_numbers":false},)"
        R"("palette":"Classic"})");

    // Reopening: same place, zoom and layer states (the unreadable NaN colour aside).
    auto back = deserialize_view_setup(json::parse(j.dump()));
    EXPECT_FALSE(back.ok()); // a null colour component is not a number
    views[2].color[3] = 1.0f;
    back = deserialize_view_setup(serialize_view_setup(collect_view_setup(src, true)));
    ASSERT_TRUE(back.ok()) << back.error();
    // Four default views show that the applied colours and visibility come from the stored setup,
    // which is matched by layer name.
    std::vector<LayerView> fresh(4);
    std::size_t current = 0;
    // The same origin must be passed back so that center_nm converts back to the original mm
    // centre.
    auto pose = apply_view_setup(*back, ls, src.origin, fresh, current);
    ASSERT_TRUE(pose.has_value());
    EXPECT_EQ(*pose, src.pose);
    EXPECT_EQ(fresh, views);
    EXPECT_EQ(current, 1u);
}

TEST(ViewSetup, NoDocument) {
    const json j = serialize_view_setup(collect_view_setup({}, false));
    EXPECT_EQ(j.dump(),
              R"({"center_nm":null,"current":null,"fills":{"opacity":0.4000000059604645,)"
              R"("see_through":false,"style":"Filled"},"focus":"Normal","layers":[],"nm_per_pt":null,)"
              R"("overlays":null,"palette":null})");
}

TEST(ViewSetup, ReadingAcceptsLooseFormsAndRejectsBadOnes) {
    auto read = [](const char* text) { return deserialize_view_setup(json::parse(text)); };
    // Unknown keys are ignored, layers and fills may be positional arrays ([name, visible, colour]
    // and [see_through, opacity, style]), and a null palette reads as absent.
    auto s =
        read(R"({"extra":1,"layers":[["top",true,[1,0,0,1]]],"fills":[true,0.5,"Outline"],"palette":null})");
    ASSERT_TRUE(s.ok()) << s.error();
    EXPECT_EQ(s->layers[0], (LayerSetup{"top", true, {1, 0, 0, 1}}));
    EXPECT_EQ(s->fills, (FillSettings{true, 0.5f, FillStyle::Outline}));
    EXPECT_FALSE(s->palette.has_value());
    // An empty object gives the default ViewSetup.
    s = read("{}");
    ASSERT_TRUE(s.ok());
    EXPECT_EQ(*s, ViewSetup{});
    // Colours and opacity beyond their range (beyond the float range too) are kept within 0..1, so
    // that saving writes numbers the next reading takes.
    s = read(R"({"layers":[["top",true,[1e39,-1e39,0.25,7]]],"fills":[false,1e300,"Filled"]})");
    ASSERT_TRUE(s.ok()) << s.error();
    EXPECT_EQ(s->layers[0].color, (Rgba{1, 0, 0.25f, 1}));
    EXPECT_EQ(s->fills.opacity, 1.0f);
    auto again = deserialize_view_setup(json::parse(serialize_view_setup(*s).dump()));
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_EQ(*again, *s);
    // Overlay flags that are left out read as false.
    EXPECT_EQ(read(R"({"overlays":{"pin1":"Dot"}})")->overlays,
              (Overlays{false, false, false, Pin1Mark::Dot, false}));
    // Each text breaks one rule: a top-level array, a missing required field, enum names that
    // differ in case or are unknown, a centre that is not a pair of int64 integers, and a zoom
    // that is not a number.
    const char* bad[] = {
        "[]",
        R"({"layers":[{"name":"top","color":[1,0,0,1]}]})", // no "visible"
        R"({"fills":{"opacity":0.4,"style":"Filled"}})",    // no "see_through"
        R"({"focus":"normal"})",
        R"({"center_nm":[1.5,2]})",
        R"({"center_nm":[1]})",
        R"({"center_nm":[18446744073709551615,0]})",
        R"({"nm_per_pt":"big"})",
        R"({"overlays":{"pin1":"Star"}})",
    };
    for (const char* t : bad)
        EXPECT_FALSE(read(t).ok()) << t;
}

TEST(ViewSetup, ApplyMatchesNamesAndClampsTheStoredView) {
    const auto ls = layers();
    // In both lists the expected index is that of the only Signal layer, even when an earlier
    // layer is visible. An empty list gives 0.
    EXPECT_EQ(initial_current_layer(ls), 1u);
    EXPECT_EQ(initial_current_layer(std::vector<design::LayerStyle>{
                  style("a", odb::LayerKind::Document, design::LayerSide::None, false),
                  style("b", odb::LayerKind::Signal, design::LayerSide::Bottom, true)}),
              1u);
    EXPECT_EQ(initial_current_layer({}), 0u);

    ViewSetup stored;
    // "top" and "bottom" match TOP and BOTTOM regardless of case; "missing" matches no layer and
    // changes nothing.
    stored.layers = {{"top", false, {0, 1, 0, 1}}, {"missing", true, {1, 1, 1, 1}}};
    stored.current = "bottom";
    stored.palette = Palette::Classic;
    std::vector<LayerView> views(4, LayerView{{0.5f, 0.5f, 0.5f, 1.0f}, true});
    std::size_t current = 1;
    // Without nm_per_pt and a centre, no pose is returned, but layer views and the current layer
    // are still applied.
    EXPECT_FALSE(apply_view_setup(stored, ls, {0, 0}, views, current).has_value()); // no view: fit
    EXPECT_EQ(views[1], (LayerView{{0, 1, 0, 1}, false}));
    EXPECT_EQ(views[0], (LayerView{{0.5f, 0.5f, 0.5f, 1.0f}, true}));
    EXPECT_EQ(current, 3u);
    // An unknown current-layer name leaves the index as it was.
    stored.current = "nowhere";
    apply_view_setup(stored, ls, {0, 0}, views, current);
    EXPECT_EQ(current, 3u);

    struct Case {
        double nm_per_pt;
        std::array<std::int64_t, 2> centre;
        std::optional<ViewPose> pose;
    };
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    // Zooms that are zero, negative, NaN or infinite give no pose, and extreme zooms clamp to
    // kMinScale or kMaxScale. With the origin at {-5, 5}, the centre {-5, 5} maps to {0, 0}, and
    // 62500 nm per point maps to a scale of 0.0625.
    const Case cases[] = {
        {0.0, {0, 0}, std::nullopt},
        {-5.0, {0, 0}, std::nullopt},
        {NAN, {0, 0}, std::nullopt},
        {INFINITY, {0, 0}, std::nullopt},
        {1e-30, {-5, 5}, ViewPose{{0, 0}, kMinScale}}, // a subnormal-sized zoom stays in range
        {1e300, {-5, 5}, ViewPose{{0, 0}, kMaxScale}}, // no float overflow
        {62500.0,
         {kMax, kMin},
         ViewPose{{float(double(kMax - 5) / 1e6), float(-double(kMax) / 1e6)}, 0.0625f}},
    };
    for (const Case& c : cases) {
        stored.nm_per_pt = c.nm_per_pt;
        stored.center_nm = c.centre;
        auto pose = apply_view_setup(stored, ls, {-5, 5}, views, current);
        EXPECT_EQ(pose.has_value(), c.pose.has_value()) << c.nm_per_pt;
        if (pose && c.pose) {
            EXPECT_EQ(pose->scale, c.pose->scale) << c.nm_per_pt;
            EXPECT_TRUE(std::isfinite(pose->centre.x) && std::isfinite(pose->centre.y));
            EXPECT_FLOAT_EQ(pose->centre.x, c.pose->centre.x);
            EXPECT_FLOAT_EQ(pose->centre.y, c.pose->centre.y);
        }
    }
}

} // namespace
} // namespace tarvek::app
