/*
 * Builds small designs in memory and checks the comparison's exact output on them. empty_design
 * loads a minimal design through the real loader and clears its layers, profile, components and
 * net tables. Helpers then add rectangles, round pads, surfaces, layers and placed parts in
 * nanometre coordinates. Each test feeds two such designs to compare_designs, pair_renamed_layers
 * or component_moved_offsets and reads the result through summary, which flattens the changes into
 * one string. The cases cover board area, layers, parts, part moves carried to pads, nets, sampled
 * plane copper, renamed-layer pairing and the sort order of changes.
 */
#include "design/compare/compare.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/design_builder.h"

namespace tarvek::design {
namespace {

using board::BoardLayer;
using board::BoundingBox;
using board::Contour;
using board::FeatureGeometry;
using board::FeatureKind;
using board::OwnedShape;
using board::Polygon;
using board::Stroke;

// Coordinates are int64 nanometres, so kMm is one millimetre. All sizes below are multiples of it.
constexpr std::int64_t kMm = 1'000'000;

// A loaded minimal design whose board, components and nets the tests then replace.
Design empty_design() {
    // Loading through the real loader gives every field a loaded design has. Only the four parts
    // the tests fill in are then cleared.
    auto design = odb::OdbDesign::open(test::minimal_design().build(), odb::ContainerLimits{});
    EXPECT_TRUE(design.ok());
    auto loaded = Design::load(board::LoadTime{}, std::move(design).value(), "t", board::ready_progress());
    EXPECT_TRUE(loaded.ok());
    Design d = std::move(loaded).value();
    d.board.layers.clear();
    d.board.profile.clear();
    d.components.clear();
    d.net_tables = {};
    return d;
}

// Corners in order (x0,y0), (x1,y0), (x1,y1), (x0,y1), which is counter-clockwise when x1 > x0 and
// y1 > y0.
Contour rect(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

// A round pad is a zero-length stroke whose first field is half the diameter. pad(0, 0, kMm)
// therefore spans ±0.5 mm, and its layer box comes out as -kMm/2 to kMm/2.
OwnedShape pad(std::int64_t x, std::int64_t y, std::int64_t diameter, std::uint32_t feature = 0) {
    OwnedShape g;
    g.kind = FeatureKind::Pad;
    g.feature = feature;
    g.primitives.push_back(Stroke{diameter / 2, x, y, x, y});
    return g;
}

// PlaneFill shapes carry kNoFeature and every other kind feature 0.
OwnedShape surface(Contour c, bool negative, FeatureKind kind = FeatureKind::Surface) {
    OwnedShape g;
    g.kind = kind;
    g.negative = negative;
    g.feature = kind == FeatureKind::PlaneFill ? FeatureGeometry::kNoFeature : 0;
    g.primitives.push_back(Polygon{{std::move(c)}});
    return g;
}

// The layer box is the union of its shapes' boxes. A layer with no shapes keeps the default box,
// which the Layers test expects to be absent.
BoardLayer layer(std::string name, std::vector<OwnedShape> shapes, bool negative = false) {
    BoardLayer l;
    l.name = std::move(name);
    l.shapes = std::move(shapes);
    l.negative = negative;
    l.context.type = odb::LayerContext::Board;
    for (const FeatureGeometry& g : l.shapes)
        board::union_box(l.bounds, g.bounds());
    return l;
}

// Box and hull are 2 mm by 1 mm, centred on the placement. Their 2 mm² is the area the Components
// test expects on each change.
PlacedComponent component(std::string designator, std::int64_t x, std::int64_t y) {
    PlacedComponent c;
    c.designator = std::move(designator);
    c.part = "RES-0603";
    c.package = "0603";
    c.x = x;
    c.y = y;
    c.bounds = BoundingBox{x - kMm, y - kMm / 2, x + kMm, y + kMm / 2};
    c.hull = {{x - kMm, y - kMm / 2}, {x + kMm, y - kMm / 2}, {x + kMm, y + kMm / 2}, {x - kMm, y + kMm / 2}};
    return c;
}

// "Subject Kind layer:title:detail" of every change (of one subject when given), joined by " | ".
std::string summary(const CompareResult& r, std::optional<ChangeSubject> only = std::nullopt) {
    // Unlike line_of in the data tests, the layer name keeps its case and the title is included,
    // so one string pins all of a change's text.
    std::string out;
    for (const Change& c : r.changes) {
        if (only && c.subject != *only) continue;
        if (!out.empty()) out += " | ";
        out += std::string(change_subject_text(c.subject)) + " " + std::string(change_kind_text(c.kind)) +
               " " + c.layer_name + ":" + c.title + ":" + c.detail;
    }
    return out;
}

// A 10 mm by 10 mm profile gives 100 mm², however small the layer extent is.
TEST(CompareDesigns, IdenticalDesignsAndBoardArea) {
    Design d = empty_design();
    d.board.profile = {rect(0, 0, 10 * kMm, 10 * kMm)};
    d.board.layers = {layer("top", {pad(kMm, kMm, kMm), surface(rect(0, 0, 2 * kMm, 2 * kMm), false)})};
    d.components = {component("R1", kMm, kMm)};
    EXPECT_NEAR(d.board_area(), 100.0, 1e-6);
    const CompareResult r = compare_designs(d, d);
    EXPECT_TRUE(r.changes.empty()) << summary(r);
    EXPECT_NEAR(r.board_area_mm2, 100.0, 1e-6);
    EXPECT_EQ(r.planes_skipped, 0u);

    // Without a profile the extent decides: the board-context layers' bounds.
    Design e = empty_design();
    e.board.layers = {layer("top", {surface(rect(0, 0, 4 * kMm, 2 * kMm), false)})};
    // The 4 mm by 2 mm surface gives 8 mm².
    EXPECT_NEAR(e.board_area(), 8.0, 1e-9);
    // With d first and e second the result is 100, the area of d, which has a profile.
    EXPECT_NEAR(compare_designs(d, e).board_area_mm2, 100.0, 1e-6);
    // With no profile and no layers the area is zero.
    EXPECT_EQ(empty_design().board_area(), 0.0);
}

TEST(CompareDesigns, Layers) {
    Design before = empty_design(), after = empty_design();
    std::vector<OwnedShape> many;
    // 30'000 pads on one layer exceed the item limit that the checks below expect.
    for (int i = 0; i < 30'000; ++i)
        many.push_back(pad(i * kMm, 0, kMm / 2, std::uint32_t(i)));
    // TOP and top are one layer; the second before "Top" is neither removed nor matched.
    before.board.layers = {layer("TOP", {pad(0, 0, kMm)}), layer("Top", {pad(5 * kMm, 0, kMm)}),
                           layer("drawing", many), layer("empty", {})};
    after.board.layers = {layer("top", {pad(0, 0, kMm)}), layer("fab", {pad(0, 0, kMm)})};
    const CompareResult r = compare_designs(before, after);
    // Layers are matched regardless of case, so TOP and top give no change. Among layer changes
    // Added sorts before Removed, and the removals are ordered by name.
    EXPECT_EQ(summary(r), "Layer Added fab:fab:1 feature | Layer Removed drawing:drawing:30000 features | "
                          "Layer Removed empty:empty:0 features");
    const Change& drawing = r.changes[1];
    // Items of the removed layer stop at 20'000: (layer 2, shapes 0 to 19'999).
    EXPECT_EQ(drawing.before_items.size(), 20'000u);
    EXPECT_EQ(drawing.before_items.back(), (ShapeAt{2, 19'999}));
    EXPECT_TRUE(drawing.before_bounds);
    EXPECT_FALSE(drawing.after_bounds);
    EXPECT_FALSE(r.changes[2].before_bounds); // an empty layer has no box
    // fab is layer 1 of after, and its single pad is item (1, 0).
    EXPECT_EQ(r.changes[0].after_items, (std::vector<ShapeAt>{{1, 0}}));
}

TEST(CompareDesigns, Components) {
    // Each case edits a copy of R1 at (1, 2) mm whose Value property is 10k.
    const struct {
        const char* name;
        void (*edit)(PlacedComponent&);
        const char* want; // summary of the changes, empty for none
    } cases[] = {
        {"rotated", [](PlacedComponent& c) { c.rotation = 90; },
         "Component Moved :R1:rotated 0\u00b0 \u2192 90\u00b0"},
        {"rotated a little", [](PlacedComponent& c) { c.rotation = 0.0000005; }, ""},
        {"rotated by halves", [](PlacedComponent& c) { c.rotation = 45.5; },
         "Component Moved :R1:rotated 0\u00b0 \u2192 45.5\u00b0"},
        {"moved with a new value",
         [](PlacedComponent& c) {
             // 1'500'000 nm is 1.5 mm. Together with the new value the change becomes Changed,
             // where a pure move would be Moved.
             c.x = 1'500'000;
             c.properties = {{"VALUE", "22k"}};
         },
         "Component Changed :R1:moved (1.000, 2.000) \u2192 (1.500, 2.000); value 10k \u2192 22k"},
        // Revisions written again round the placement: below 1 µm it is the same place.
        {"rounded by 10 nm", [](PlacedComponent& c) { c.x += 10; }, ""},
        {"rounded by 999 nm", [](PlacedComponent& c) { c.y -= 999; }, ""},
        {"moved by 1 µm", [](PlacedComponent& c) { c.y += 1'000; },
         "Component Moved :R1:moved (1.000, 2.000) \u2192 (1.000, 2.001)"},
        {"flipped", [](PlacedComponent& c) { c.bottom = true; },
         "Component Moved :R1:side top \u2192 bottom"},
        {"value property renamed",
         [](PlacedComponent& c) {
             // Only the key's case differs from the before side's "Value", so no change is
             // expected.
             c.properties = {{"VALUE", "10k"}};
         },
         ""},
        {"new part and package",
         [](PlacedComponent& c) {
             c.part = "RES-0805";
             c.package = "0805";
         },
         "Component Changed :R1:part RES-0603 \u2192 RES-0805; package 0603 \u2192 0805"},
        {"renamed", [](PlacedComponent& c) { c.designator = "R2"; },
         "Component Added :R2:RES-0603 0603 at (1.000, 2.000) | Component Removed :R1:RES-0603 0603 at "
         "(1.000, "
         "2.000)"},
    };
    // The edit is applied after the before side has been stored, so only after holds the edited
    // part.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Design before = empty_design(), after = empty_design();
        PlacedComponent r1 = component("R1", kMm, 2 * kMm);
        r1.properties = {{"Value", "10k"}};
        before.components = {r1};
        c.edit(r1);
        after.components = {r1};
        const CompareResult r = compare_designs(before, after);
        EXPECT_EQ(summary(r), c.want);
        if (!r.changes.empty()) {
            // The area of each part change is the part's 2 mm² box.
            EXPECT_NEAR(r.changes[0].area_mm2, 2.0, 1e-9);
        }
    }
}

// A pad that moves together with its part is reported as Moved by the part's offset. Matched on
// its own, a jump of √(3² + 2²) ≈ 3.6 mm would be too far for a 0.2 mm pad.
TEST(CompareDesigns, ComponentOffsetsMoveTheirPads) {
    Design before = empty_design(), after = empty_design();
    before.components = {component("U1", 0, 0)};
    after.components = {component("U1", 3 * kMm, -2 * kMm)};
    // A 0.2 mm pad moved 3.6 mm: alone it would be too far for its size.
    before.board.layers = {layer("top", {pad(0, 0, 200'000)})};
    after.board.layers = {layer("top", {pad(3 * kMm, -2 * kMm, 200'000)})};
    EXPECT_EQ(component_moved_offsets(before, after), (MovedOffsets{{3 * kMm, -2 * kMm}}));
    // A placement that only differs by rounding is no move, so it lends no offset to the features.
    Design rounded = empty_design();
    // 400 nm and 900 nm are both below 1 µm, so no offset is produced.
    rounded.components = {component("U1", 400, -900)};
    EXPECT_TRUE(component_moved_offsets(before, rounded).empty());
    const CompareResult r = compare_designs(before, after);
    // The part move comes first, then the pad move, titled with its after position.
    EXPECT_EQ(summary(r),
              "Component Moved :U1:moved (0.000, 0.000) \u2192 (3.000, -2.000) | "
              "Feature Moved top:Pad 0.200 \u00d7 0.200 mm at (3.000, -2.000):moved by (3.000, -2.000) mm");
}

void add_pin(PlacedComponent& c, std::string name, std::int64_t x, std::int64_t y, std::string net) {
    // The net is stored as given. The tests always pass a name, so every pin sits on a net.
    c.pins.push_back(ComponentPin{std::move(name), x, y, std::move(net)});
}

// After the edit U1 keeps only pin 2 on SIG, R5 gains pin 2 on SIG, R5.1 goes from OLD to NEW, and
// every BUS pin disappears.
TEST(CompareDesigns, Nets) {
    Design before = empty_design(), after = empty_design();
    PlacedComponent u1 = component("U1", 0, 0), r5 = component("R5", 10 * kMm, 0);
    add_pin(u1, "2", 0, 0, "SIG");
    add_pin(u1, "3", 1 * kMm, 0, "SIG");
    add_pin(u1, "4", 2 * kMm, 0, "SIG");
    for (int i = 1; i <= 12; ++i)
        add_pin(u1, "P" + std::to_string(i + 10), i * kMm, 5 * kMm, "BUS");
    add_pin(r5, "1", 10 * kMm, 0, "OLD");
    before.components = {r5, u1};
    PlacedComponent u1_after = component("U1", 0, 0), r5_after = component("R5", 10 * kMm, 0);
    add_pin(u1_after, "2", 0, 0, "SIG");
    add_pin(r5_after, "2", 11 * kMm, 0, "SIG");
    add_pin(r5_after, "1", 10 * kMm, 0, "NEW");
    after.components = {r5_after, u1_after};

    const CompareResult r = compare_designs(before, after);
    // Net changes are sorted by kind and then by name. BUS lists its first eight pins and an
    // ellipsis for the other four. SIG lists + and − pins together.
    EXPECT_EQ(summary(r),
              "Net Added :NEW:pins R5.1 | "
              "Net Removed :BUS:pins U1.P11, U1.P12, U1.P13, U1.P14, U1.P15, U1.P16, U1.P17, U1.P18, "
              "\u2026 | Net Removed :OLD:pins R5.1 | Net Changed :SIG:+ R5.2; \u2212 U1.3, U1.4");
    const Change& sig = r.changes.back();
    // The before box covers the removed pins U1.3 at 1 mm and U1.4 at 2 mm, each boxed ±0.5 mm, so
    // it runs from 0.5 to 2.5 mm. The after box covers only R5.2 at 11 mm.
    EXPECT_EQ(sig.before_bounds, (BoundingBox{kMm / 2, -kMm / 2, 2 * kMm + kMm / 2, kMm / 2}));
    EXPECT_EQ(sig.after_bounds, (BoundingBox{11 * kMm - kMm / 2, -kMm / 2, 11 * kMm + kMm / 2, kMm / 2}));
    // The added NEW net is boxed around R5.1 at 10 mm.
    EXPECT_EQ(r.changes[0].after_bounds,
              (BoundingBox{10 * kMm - kMm / 2, -kMm / 2, 10 * kMm + kMm / 2, kMm / 2}));
}

// A 1 mm plane (5 µm cells, 201 x 201) whose copper a 0.1 mm pad of `net` on the plane ties to it,
// with a clearance over `cleared` cells of one row.
Design plane_design(const std::vector<std::string>& pad_nets, int cleared, bool with_fill = true) {
    Design d = empty_design();
    std::vector<OwnedShape> shapes;
    if (with_fill) shapes.push_back(surface(rect(0, 0, kMm, kMm), false, FeatureKind::PlaneFill));
    shapes.push_back(pad(kMm / 2, kMm / 2, 100'000, 1));
    // Cell centres lie at 2.5 µm + k x 5 µm: a clearance from 10 µm to 10 + 5n µm clears n cells.
    if (cleared > 0) shapes.push_back(surface(rect(10'000, 10'000, 10'000 + 5'000 * cleared, 15'000), true));
    d.board.layers = {layer("gnd_plane", shapes, true)};
    for (const std::string& n : pad_nets) {
        d.net_tables.net_names.push_back(n);
        d.net_tables.net_shapes.push_back({{0, with_fill ? 1u : 0u}});
    }
    return d;
}

// Up to three lost cells give no change and four do, so the threshold lies between 75 and 100 µm².
// When two nets claim the same copper it is reported under "(no net)".
TEST(CompareDesigns, PlaneCopper) {
    const struct {
        const char* name;
        std::vector<std::string> before_nets, after_nets;
        int cleared_after;
        const char* want;
    } cases[] = {
        {"three cells lost", {"GND"}, {"GND"}, 3, ""},
        {"four cells lost",
         {"GND"},
         {"GND"},
         4,
         "Plane Changed gnd_plane:GND:plane copper \u2212< 0.01 mm\u00b2"},
        {"copper passes to another net",
         {"A"},
         {"B"},
         0,
         "Plane Changed gnd_plane:A:plane copper \u22121.00 mm\u00b2 | "
         "Plane Changed gnd_plane:B:plane copper +1.00 mm\u00b2"},
        {"copper of no single net",
         {"A"},
         {"A", "B"},
         0,
         "Plane Changed gnd_plane:(no net):plane copper +1.00 mm\u00b2 | "
         "Plane Changed gnd_plane:A:plane copper \u22121.00 mm\u00b2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Design before = plane_design(c.before_nets, 0),
                     after = plane_design(c.after_nets, c.cleared_after);
        const CompareResult r = compare_designs(before, after);
        EXPECT_EQ(summary(r, ChangeSubject::Plane), c.want);
        // Both sides have a fill in every case, so no pair may be skipped.
        EXPECT_EQ(r.planes_skipped, 0u);
    }

    // The four lost cells: their box, one rectangle, the PlaneFills as items, the area of four cells.
    const CompareResult r = compare_designs(plane_design({"GND"}, 0), plane_design({"GND"}, 4));
    ASSERT_FALSE(r.changes.empty());
    const Change& c = r.changes.back();
    ASSERT_EQ(c.subject, ChangeSubject::Plane);
    EXPECT_EQ(c.before_bounds, (BoundingBox{10'000, 10'000, 30'000, 15'000}));
    EXPECT_FALSE(c.after_bounds);
    EXPECT_EQ(c.before_outline, (std::vector<Contour>{rect(10'000, 10'000, 30'000, 15'000)}));
    EXPECT_TRUE(c.after_outline.empty());
    EXPECT_EQ(c.before_items, (std::vector<ShapeAt>{{0, 0}}));
    EXPECT_EQ(c.after_items, (std::vector<ShapeAt>{{0, 0}}));
    EXPECT_DOUBLE_EQ(c.area_mm2, 4 * 0.005 * 0.005);
}

// A renamed power/ground plane is paired as layer 0 with layer 0 and sampled as one plane. The
// change keeps the before name gnd_plane.
TEST(CompareDesigns, RenamedPlanesAreCompared) {
    Design before = plane_design({"GND"}, 0), after = plane_design({"GND"}, 4);
    after.board.layers[0].name = "INT1__GND_";
    for (Design* d : {&before, &after})
        d->board.layers[0].kind.type = odb::LayerKind::PowerGround;
    const CompareResult r = compare_designs(before, after);
    EXPECT_EQ(r.renamed_layers, (std::vector<LayerPair>{{0, 0}}));
    EXPECT_EQ(summary(r, ChangeSubject::Plane),
              "Plane Changed gnd_plane:GND:plane copper \u2212< 0.01 mm\u00b2");
}

// A design whose board holds these layers, rows 1, 2, ... in order: "NAME:T" with T the type (S signal,
// P power/ground, K silk screen, M solder mask, D document), "-" after it for negative polarity.
Design stack(const std::vector<std::string>& specs) {
    // Layers get rows 1, 2, ... in list order and no shapes. A trailing '-' makes the layer
    // negative, and any letter other than S, P, K or M means Document.
    Design d = empty_design();
    for (std::size_t i = 0; i < specs.size(); ++i) {
        const std::string& spec = specs[i];
        const std::size_t colon = spec.find(':');
        BoardLayer l = layer(spec.substr(0, colon), {}, spec.back() == '-');
        switch (spec[colon + 1]) {
        case 'S':
            l.kind.type = odb::LayerKind::Signal;
            break;
        case 'P':
            l.kind.type = odb::LayerKind::PowerGround;
            break;
        case 'K':
            l.kind.type = odb::LayerKind::SilkScreen;
            break;
        case 'M':
            l.kind.type = odb::LayerKind::SolderMask;
            break;
        default:
            l.kind.type = odb::LayerKind::Document;
            break;
        }
        l.row = std::uint32_t(i + 1);
        d.board.layers.push_back(std::move(l));
    }
    return d;
}

TEST(CompareDesigns, RenamedLayersPairedByRole) {
    const struct {
        const char* name;
        std::vector<std::string> before, after;
        const char* pairs; // "BEFORE>AFTER ..." in after order
    } cases[] = {
        {"renamed, two signal layers added in the middle",
         {"TOP_OVERLAY:K", "TOP_SIDE:S", "GROUND_LAYER:P-", "POWER_LAYER:P-", "BOTTOM_SIDE:S"},
         {"TOP_SILK:K", "TOP_LAYER:S", "INT1__GND_:P-", "INT2:S", "INT3:S", "INT4__PWR_:P-",
          "BOTTOM_LAYER:S"},
         "TOP_OVERLAY>TOP_SILK TOP_SIDE>TOP_LAYER GROUND_LAYER>INT1__GND_ POWER_LAYER>INT4__PWR_ "
         "BOTTOM_SIDE>BOTTOM_LAYER"},
        {"inner layers counted from their nearer side",
         {"T:S", "A:S", "B:S", "BO:S"},
         {"T2:S", "A2:S", "X:S", "Y:S", "B2:S", "BO2:S"},
         "T>T2 A>A2 B>B2 BO>BO2"},
        {"one of two inner layers removed: which one is ambiguous",
         {"T:S", "A:S", "B:S", "BO:S"},
         {"T2:S", "M:S", "BO2:S"},
         "T>T2 BO>BO2"},
        {"layers that kept their names anchor the walk",
         {"TOP:S", "A:S", "B:S", "BOTTOM:S"},
         {"top:S", "A2:S", "B2:S", "BOTTOM:S"},
         "A>A2 B>B2"},
        {"another type ends the walk", {"T:S", "G:P", "BO:S"}, {"T2:S", "G2:S", "BO2:S"}, "T>T2 BO>BO2"},
        {"the middle layer of an odd stack",
         {"T:S", "G:S", "BO:S"},
         {"T2:S", "G2:S", "BO2:S"},
         "T>T2 G>G2 BO>BO2"},
        {"outside the copper by a unique role, documents by name only",
         {"SM:M", "SM2:M", "T:S", "BO:S", "SILK_B:K", "DOC1:D"},
         {"MASK:M", "MASK2:M", "T:S", "BO:S", "BSILK:K", "D1:D"},
         "SILK_B>BSILK"},
        {"polarity", {"T:S", "BO:S", "SM:M-"}, {"T:S", "BO:S", "MASK:M"}, ""},
        {"nothing renamed", {"T:S", "BO:S"}, {"T:S", "X:S", "BO:S"}, ""},
    };
    // Each case checks only the pairing, written "BEFORE>AFTER" in the order pair_renamed_layers
    // returns it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Design before = stack(c.before), after = stack(c.after);
        std::string got;
        for (const LayerPair& p : pair_renamed_layers(before, after)) {
            if (!got.empty()) got += ' ';
            got += before.board.layers[p.before].name + ">" + after.board.layers[p.after].name;
        }
        EXPECT_EQ(got, c.pairs);
    }
}

// After pairing, renamed layers are compared as one layer. The paired top layers show the pad
// moved from 5 to 6 mm, and the inserted INT1 is a plain addition.
TEST(CompareDesigns, RenamedLayersAreComparedAsMatched) {
    Design before = stack({"TOP_SIDE:S", "BOTTOM_SIDE:S"});
    Design after = stack({"TOP_LAYER:S", "INT1:S", "BOTTOM_LAYER:S"});
    before.board.layers[0].shapes = {pad(0, 0, kMm), pad(5 * kMm, 0, kMm)};
    after.board.layers[0].shapes = {pad(0, 0, kMm), pad(6 * kMm, 0, kMm)};
    before.board.layers[1].shapes = {pad(0, 0, kMm)};
    after.board.layers[2].shapes = {pad(0, 0, kMm)};
    // stack builds layers without shapes, so the boxes are filled in again after the pads are
    // added.
    for (Design* d : {&before, &after})
        for (BoardLayer& l : d->board.layers)
            for (const auto& g : l.shapes)
                board::union_box(l.bounds, g.bounds());
    const CompareResult r = compare_designs(before, after);
    EXPECT_EQ(r.renamed_layers, (std::vector<LayerPair>{{0, 0}, {1, 2}}));
    EXPECT_EQ(
        summary(r),
        "Layer Added INT1:INT1:0 features | "
        "Layer Changed BOTTOM_LAYER:BOTTOM_SIDE renamed BOTTOM_LAYER:same type, side and place in the "
        "copper stack | "
        "Layer Changed TOP_LAYER:TOP_SIDE renamed TOP_LAYER:same type, side and place in the copper stack | "
        "Feature Moved TOP_LAYER:Pad 1.000 \u00d7 1.000 mm at (6.000, 0.000):moved by (1.000, 0.000) mm");
    // changes[2] is the TOP rename. Its boxes are the two layers' full extents, from -0.5 mm to
    // 5.5 mm before and to 6.5 mm after.
    const Change& top = r.changes[2];
    EXPECT_EQ(top.before_bounds, (BoundingBox{-kMm / 2, -kMm / 2, 5 * kMm + kMm / 2, kMm / 2}));
    EXPECT_EQ(top.after_bounds, (BoundingBox{-kMm / 2, -kMm / 2, 6 * kMm + kMm / 2, kMm / 2}));
}

TEST(CompareDesigns, PlanesThatCannotBeComparedAreCounted) {
    // No PlaneFill on one side: nothing can be sampled. The pair gives no change but is counted.
    const CompareResult r = compare_designs(plane_design({"GND"}, 0), plane_design({"GND"}, 0, false));
    EXPECT_EQ(r.planes_skipped, 1u);
    for (const Change& c : r.changes)
        EXPECT_NE(c.subject, ChangeSubject::Plane);
}

// Layer sorts before Component before Feature, and Added before Removed. Feature changes are then
// ordered by layer name, so BOTTOM comes before TOP even though TOP is listed first. The removed
// part has an empty layer name.
TEST(CompareDesigns, SortOrder) {
    Design before = empty_design(), after = empty_design();
    before.board.layers = {layer("TOP", {pad(0, 0, kMm)}), layer("BOTTOM", {pad(0, 0, kMm)}),
                           layer("gone", {})};
    after.board.layers = {layer("TOP", {pad(0, 0, kMm), pad(9 * kMm, 9 * kMm, kMm)}),
                          layer("BOTTOM", {pad(0, 0, kMm), pad(9 * kMm, 9 * kMm, kMm)}), layer("new", {})};
    before.components = {component("C1", 0, 0)};
    const CompareResult r = compare_designs(before, after);
    std::vector<std::string> got;
    for (const Change& c : r.changes)
        got.push_back(std::string(change_subject_text(c.subject)) + " " +
                      std::string(change_kind_text(c.kind)) + " " + c.layer_name);
    EXPECT_EQ(got, (std::vector<std::string>{"Layer Added new", "Layer Removed gone", "Component Removed ",
                                             "Feature Added BOTTOM", "Feature Added TOP"}));
}

} // namespace
} // namespace tarvek::design
