// The inspector's formats and rules: lengths and extents in mm and mil, positions, rotations, the
// net's pin texts with their cap, the component pin grid and the comment requests.

#include <gtest/gtest.h>

#include "app/board_view/context_menu.h"
#include "app/inspector.h"

namespace tarvek::app {
namespace {

TEST(InspectorFormats, ExtentPositionAndRotation) {
    const board::BoundingBox pad{-600'000, -400'000, 600'000, 400'000}; // 1.2 x 0.8 mm
    EXPECT_EQ(extent_text(pad, Units::Mm), "1.200 mm × 0.800 mm");
    EXPECT_EQ(extent_text(pad, Units::Mil), "47.24 mil × 31.50 mil");
    // A box spanning the whole range saturates instead of overflowing.
    const board::BoundingBox huge{INT64_MIN, 0, INT64_MAX, 0};
    EXPECT_EQ(extent_text(huge, Units::Mm).substr(0, 7), "9223372");
    EXPECT_EQ(position_text(12'700'000, 25'400'000, Units::Mm), "12.700, 25.400 mm");
    EXPECT_EQ(position_text(12'700'000, 25'400'000, Units::Mil), "500.0, 1000.0 mil");
    EXPECT_EQ(rotation_text(90.0, true), "90°, mirrored");
    EXPECT_EQ(rotation_text(12.5, false), "12.5°");
    EXPECT_EQ(rotation_text(0.0, false), "0°");
}

TEST(InspectorFormats, SectionsOpenAtFirstBelowTheirThresholds) {
    EXPECT_TRUE(properties_open_at_first(6));
    EXPECT_FALSE(properties_open_at_first(7));
    EXPECT_TRUE(component_pins_open_at_first(8));
    EXPECT_FALSE(component_pins_open_at_first(9));
    EXPECT_TRUE(net_pins_open_at_first(40));
    EXPECT_FALSE(net_pins_open_at_first(41));
}

TEST(InspectorNetPins, PinTextsInComponentOrderAndTheCap) {
    std::vector<design::PlacedComponent> comps(2);
    comps[0].designator = "U7";
    comps[0].pins = {{"1", 0, 0, "GND"}, {"2", 0, 0, std::nullopt}, {"3", 0, 0, "GNDA"}, {"4", 0, 0, "GND"}};
    comps[1].designator = "C1";
    comps[1].pins = {{"2", 0, 0, "GND"}};
    EXPECT_EQ(net_pin_texts(comps, "GND"), (std::vector<std::string>{"U7-1", "U7-4", "C1-2"}));
    EXPECT_TRUE(net_pin_texts(comps, "gnd").empty()); // exact bytes

    // Pins named after their component (as some exports write them) are not prefixed again; a name
    // that only begins like the designator is.
    std::vector<design::PlacedComponent> named(1);
    named[0].designator = "R5";
    named[0].pins = {{"R5-1", 0, 0, "A"}, {"R5.2", 0, 0, "A"}, {"R51", 0, 0, "A"},
                     {"R5-", 0, 0, "A"},  {"r5-3", 0, 0, "A"}, {"R5_4", 0, 0, "A"}};
    EXPECT_EQ(net_pin_texts(named, "A"),
              (std::vector<std::string>{"R5-1", "R5.2", "R5-R51", "R5-R5-", "R5-r5-3", "R5_4"}));

    std::vector<std::string> texts;
    for (int i = 1; i <= 305; ++i)
        texts.push_back("P" + std::to_string(i));
    const std::string shown = net_pins_text(texts);
    EXPECT_EQ(shown.substr(0, 12), "P1   P2   P3");
    EXPECT_NE(shown.find("P300   … 5 more"), std::string::npos);
    EXPECT_EQ(shown.find("P301"), std::string::npos);
    EXPECT_EQ(shown.size() - shown.rfind("P300"), std::string("P300   … 5 more").size());
    texts.resize(300);
    EXPECT_EQ(net_pins_text(texts).find("more"), std::string::npos);
}

TEST(InspectorPinGrid, SeventeenPinsRunDownTwoPairsOfColumns) {
    const PinGrid g16 = pin_grid(16);
    EXPECT_EQ(g16.pairs, 1u);
    EXPECT_EQ(g16.rows, 16u);
    const PinGrid g = pin_grid(17);
    EXPECT_EQ(g.pairs, 2u);
    EXPECT_EQ(g.rows, 9u);
    EXPECT_EQ(g.pin_at(0, 0, 17), 0u);  // pin 1
    EXPECT_EQ(g.pin_at(8, 0, 17), 8u);  // pin 9 ends the first pair
    EXPECT_EQ(g.pin_at(0, 1, 17), 9u);  // pin 10 starts the second
    EXPECT_EQ(g.pin_at(7, 1, 17), 16u); // pin 17
    EXPECT_EQ(g.pin_at(8, 1, 17), std::nullopt);
    EXPECT_EQ(pin_grid(0).rows, 0u);
}

TEST(InspectorComments, FeatureAndComponentRequests) {
    design::FeatureProperties f;
    f.kind = "Pad";
    f.layer = "top";
    f.net = design::NetRef{3, "GND"};
    f.feature = 17;
    f.record_text = "P 1 1 0 P 0 0";
    f.bounds = {INT64_MAX - 10, -20, INT64_MAX, 0}; // halves added: no overflow
    CommentRequest r = feature_comment_request(f, false);
    EXPECT_EQ(r.label, "Pad on top");
    const auto& a = std::get<review::PointAnchor>(r.anchor.value);
    EXPECT_EQ(a.at, (review::ReviewPoint{INT64_MAX / 2 + (INT64_MAX - 10) / 2, -10}));
    EXPECT_EQ(a.layer, "top");
    EXPECT_EQ(a.net, "GND");
    ASSERT_TRUE(a.feature);
    EXPECT_EQ(a.feature->f_num, 17u);
    EXPECT_EQ(a.feature->fingerprint, review::feature_text_fingerprint("P 1 1 0 P 0 0"));
    // On the compared revision, or without a feature number, no feature reference.
    EXPECT_FALSE(std::get<review::PointAnchor>(feature_comment_request(f, true).anchor.value).feature);
    f.feature.reset();
    EXPECT_FALSE(std::get<review::PointAnchor>(feature_comment_request(f, false).anchor.value).feature);

    design::PlacedComponent c;
    c.designator = "U7";
    c.bounds = {-3, 1, 4, 8};
    r = component_comment_request(c);
    EXPECT_EQ(r.label, "Component U7");
    const auto& ca = std::get<review::ComponentAnchor>(r.anchor.value);
    EXPECT_EQ(ca.refdes, "U7");
    EXPECT_EQ(ca.at, (review::ReviewPoint{-1 + 2, 0 + 4})); // each corner halved toward zero
}

TEST(ContextMenuText, CoordinatesInMillimetres) {
    EXPECT_EQ(coordinates_text({12'345'678, -500}), "12.3457, -0.0005");
    EXPECT_EQ(coordinates_text({0, 0}), "0.0000, 0.0000");
}

} // namespace
} // namespace tarvek::app
