// Components: natural designator order, population by .no_pop, variant and bill of materials, the
// current variant of a step, and (on small designs built in memory) placement, outlines, pins with
// nets and the pad queries.

#include "design/components.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "design/design.h"
#include "odb/read/step.h"
#include "support/design_builder.h"

namespace tarvek::design {
namespace {

// Gives each name its own PlacedComponent with only the designator set, sorts them with
// sort_by_designator and reads the designators back, so each case compares plain string lists.
std::vector<std::string> sorted_designators(std::vector<std::string> names) {
    std::vector<PlacedComponent> comps;
    for (auto& n : names) {
        PlacedComponent c;
        c.designator = n;
        comps.push_back(std::move(c));
    }
    sort_by_designator(comps);
    std::vector<std::string> out;
    for (const auto& c : comps)
        out.push_back(c.designator);
    return out;
}

// Digit runs compare by value (U9 before U10), letters compare without case (r1 sorts among the R
// names), a shorter name that is a prefix comes first (C5 before C5A), and a digit sorts before a
// letter (I2 before IC2). Names equal under these rules keep their input order: R007 equals R7,
// and the two overlong runs tie with the 64-bit maximum.
TEST(ComponentsTest, DesignatorsSortInNaturalOrder) {
    struct Case {
        std::vector<std::string> in, out;
    };
    const Case cases[] = {
        {{"R10", "R2", "r1", "C5A", "C5"}, {"C5", "C5A", "r1", "R2", "R10"}},
        {{"U10", "U9", "U100", "U1"}, {"U1", "U9", "U10", "U100"}},
        {{"R1_2", "R1_10", "R1", "R1_1"}, {"R1", "R1_1", "R1_2", "R1_10"}},
        {{"10", "9", "", "A"}, {"", "9", "10", "A"}},
        {{"R007", "R7", "R6"}, {"R6", "R007", "R7"}}, // equal values keep their order
        {{"IC2", "I2", "IC10"}, {"I2", "IC2", "IC10"}},
        {{"X", "x", "X"}, {"X", "x", "X"}},
        // A run beyond 64 bits counts as the largest value, at the end as well as inside.
        {{"R99999999999999999999", "R18446744073709551615", "R1"},
         {"R1", "R99999999999999999999", "R18446744073709551615"}},
        {{"Q99999999999999999999A", "Q5A"}, {"Q5A", "Q99999999999999999999A"}},
        // Bytes beyond ASCII compare as written.
        {{"Ü1", "Z1", "A1"}, {"A1", "Z1", "Ü1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.in));
        EXPECT_EQ(sorted_designators(c.in), c.out);
    }
    // designator_less is a strict order: R1 and r1 are neither less than the other, which is why
    // the stable sort leaves them in read order.
    EXPECT_TRUE(designator_less("C5", "C5A"));
    EXPECT_FALSE(designator_less("C5A", "C5"));
    EXPECT_FALSE(designator_less("r1", "R1"));
    EXPECT_FALSE(designator_less("R1", "r1"));
}

// Four components whose part field records their read order. U1, U1 and u1 are equal keys, so
// after sorting they must follow C1 in exactly that read order.
TEST(ComponentsTest, EqualDesignatorsKeepTheirReadOrder) {
    std::vector<PlacedComponent> comps(4);
    comps[0].designator = "U1";
    comps[0].part = "first";
    comps[1].designator = "C1";
    comps[2].designator = "U1";
    comps[2].part = "second";
    comps[3].designator = "u1";
    comps[3].part = "third";
    sort_by_designator(comps);
    EXPECT_EQ(comps[0].designator, "C1");
    EXPECT_EQ(comps[1].part, "first");
    EXPECT_EQ(comps[2].part, "second");
    EXPECT_EQ(comps[3].part, "third");
}

// A components file with the attribute names .no_pop (0), .comp_variant_list (1) and .NO_POP (2), and
// the attribute texts 0 "alpha : Beta", 1 "Beta:Gamma", 2 " : ", 7 "first", 7 "second".
odb::LayerComponents attribute_file() {
    odb::LayerComponents f;
    // Attribute number 2 is .NO_POP in capitals, so the cases can check that attribute names match
    // without regard to case.
    f.attr_names = {{0, ".no_pop"}, {1, ".comp_variant_list"}, {2, ".NO_POP"}};
    // Text number 7 appears twice, so the cases can check that the first text with a number is the
    // one used. Text 2 splits into empty pieces only.
    f.attr_texts = {{0, "alpha : Beta"}, {1, "Beta:Gamma"}, {2, " : "}, {7, "first"}, {7, "second"}};
    return f;
}

// Builds an OdbComponent from a designator and its attribute settings. Each setting pairs an
// attribute-name number with an optional value.
odb::OdbComponent with(std::string designator, std::vector<odb::AttrSetting> attrs) {
    odb::OdbComponent c;
    c.designator = std::move(designator);
    c.attributes = std::move(attrs);
    return c;
}

TEST(ComponentsTest, PopulationByNoPopThenVariantThenBom) {
    const odb::LayerComponents file = attribute_file();
    // A selection with a current variant and a BOM that leaves C7 and R9 out. The default-built
    // none selection has neither a variant nor a BOM.
    VariantSelection alpha;
    alpha.current_variant = "Alpha";
    alpha.bom_name = "main_bom";
    alpha.unpopulated_designators = {"C7", "R9"};
    VariantSelection none;

    struct Case {
        const char* what;
        odb::OdbComponent comp;
        const VariantSelection* variant;
        std::string reason;
    };
    const std::string no_pop = "not populated (.no_pop)";
    // A .no_pop value counts as populated only when it is exactly false, no or 0 after trimming,
    // so False and a missing value mean unpopulated. Only the first .no_pop attribute decides. A
    // variant-list value is a text number whose text splits on ':'. Its trimmed pieces match the
    // current variant without regard to case. An unreadable, negative, unknown or missing number,
    // or an empty piece list, removes nothing. The checks run in a fixed order: .no_pop first,
    // then the variant, then the exact-case BOM designators.
    const Case cases[] = {
        {"no attributes", with("R1", {}), &alpha, ""},
        {".no_pop=false", with("R1", {{0, "false"}}), &alpha, ""},
        {".no_pop= false  (trimmed)", with("R1", {{0, " false "}}), &alpha, ""},
        {".no_pop=no", with("R1", {{0, "no"}}), &alpha, ""},
        {".no_pop=0", with("R1", {{0, "0"}}), &alpha, ""},
        {".no_pop=False", with("R1", {{0, "False"}}), &alpha, no_pop},
        {".no_pop=yes", with("R1", {{0, "yes"}}), &alpha, no_pop},
        {".no_pop without value", with("R1", {{0, std::nullopt}}), &alpha, no_pop},
        {".NO_POP (name case ignored)", with("R1", {{2, "1"}}), &none, no_pop},
        {"first .no_pop decides", with("R1", {{0, "false"}, {2, "true"}}), &alpha, ""},
        {"first .no_pop decides (2)", with("R1", {{0, "true"}, {2, "false"}}), &alpha, no_pop},
        {"attribute number not in the table", with("R1", {{5, std::nullopt}}), &alpha, ""},
        {"variant list alpha : Beta", with("R1", {{1, "0"}}), &alpha, ""},
        {"variant list Beta:Gamma", with("R1", {{1, "1"}}), &alpha, "not in variant Alpha"},
        {"variant list with '+' and spaces", with("R1", {{1, " +1 "}}), &alpha, "not in variant Alpha"},
        {"variant list of empty pieces only", with("R1", {{1, "2"}}), &alpha, ""},
        {"variant list number unknown", with("R1", {{1, "3"}}), &alpha, ""},
        {"variant list number unreadable", with("R1", {{1, "1x"}}), &alpha, ""},
        {"variant list number negative", with("R1", {{1, "-1"}}), &alpha, ""},
        {"variant list without value", with("R1", {{1, std::nullopt}}), &alpha, ""},
        {"variant list, no current variant", with("R1", {{1, "1"}}), &none, ""},
        {"first text of a number", with("R1", {{1, "7"}}), &alpha, "not in variant Alpha"},
        {".no_pop before the variant", with("R1", {{1, "1"}, {0, "yes"}}), &alpha, no_pop},
        {"BOM", with("C7", {}), &alpha, "not populated in BOM main_bom"},
        {"BOM designators are exact", with("c7", {}), &alpha, ""},
        {"variant before BOM", with("C7", {{1, "1"}}), &alpha, "not in variant Alpha"},
        {"no selection", with("C7", {}), &none, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The variant pointer is never null in these cases.
        EXPECT_EQ(unpopulated_reason(c.comp, file, *c.variant), c.reason);
    }
    // Pieces are trimmed but keep their case. Text 2 gives an empty list because empty pieces are
    // dropped. A component without a variant-list attribute gives nullopt rather than an empty
    // list.
    EXPECT_EQ(component_variant_list(with("R1", {{1, "0"}}), file),
              (std::vector<std::string>{"alpha", "Beta"}));
    EXPECT_EQ(component_variant_list(with("R1", {{1, "2"}}), file), std::vector<std::string>{});
    EXPECT_EQ(component_variant_list(with("R1", {{1, "7"}}), file), std::vector<std::string>{"first"});
    EXPECT_EQ(component_variant_list(with("R1", {}), file), std::nullopt);
}

// One millimetre in board units. The inch file below gives 25'400'000 per inch, which fits this
// scale.
constexpr std::int64_t kMm = 1'000'000;

// Two signal layers with pads under some of the pins, a top and a bottom component layer, a third
// component layer named "assembly", EDA data in millimetres with three packages and two nets, the
// current variant Alpha and a bill of materials "main" that leaves C5 out.
test::DesignBuilder component_design() {
    test::DesignBuilder b = test::minimal_design();
    // Matrix order fixes the layer indices: 0 COMP_+_TOP, 1 TOP, 2 BOTTOM, 3 COMP_+_BOT, 4
    // assembly and 5 drawing. The pad tests expect TOP and BOTTOM at 1 and 2.
    b.matrix({"PCB"}, {{"COMP_+_TOP", "COMPONENT"},
                       {"TOP"},
                       {"BOTTOM"},
                       {"COMP_+_BOT", "COMPONENT"},
                       {"assembly", "COMPONENT", "MISC"},
                       {"drawing", "DOCUMENT", "MISC"}});
    // The spaces around main are there to show that the BOM name is trimmed. The expected reason
    // names BOM main.
    b.step_header("pcb", "UNITS=MM\nAFFECTING_BOM= main \n");
    b.file("steps/pcb/attrlist", "UNITS=MM\n.current_variant= Alpha \n");
    // The BOM marks C5 as not fitted and R10 as fitted. R10 still ends up unpopulated through its
    // .no_pop attribute, which is checked first.
    b.file("steps/pcb/boms/main/bom", "RD_CPN\nREF C5\nCPN 1\nNO_POP 1\nREF R10\nCPN 2\nNO_POP 0\n"
                                      "RD_CPN_END\nFILE_END\n");
    // Nets are numbered GND 0 and VCC 1. Packages are numbered RECT21 0, ROUND 1 and BARE 2. BARE
    // has a box but no outline shape.
    b.file("steps/pcb/eda/data", "UNITS=MM\nLYR TOP BOTTOM\n"
                                 "NET GND\nSNT TOP T 0 0\nNET VCC\n"
                                 "PKG RECT21 1 0 0 2 1\nRC 0 0 2 1\nPIN 1 S 0 0 0 U U\nPIN 2 S 1 0 0 U U\n"
                                 "PKG ROUND 1 -1 -1 1 1\nCR 0 0 1\n"
                                 "PKG BARE 1 -2 -1 2 1\n");
    // Pads of 1 mm under U1's pins 1 and 2 and a 10 mm surface under its pin 1 too; a 0.5 mm pad
    // under B1's pin on the bottom.
    b.file("steps/pcb/layers/top/features", "UNITS=MM\n$0 r1000\n#\n"
                                            "S P 0\nOB 5 15 I\nOS 15 15\nOS 15 25\nOS 5 25\nOE\nSE\n"
                                            "P 10 20 0 P 0 0\nP 10 19 0 P 0 0\n");
    b.file("steps/pcb/layers/bottom/features", "UNITS=MM\n$0 r500\n#\nP 4 5 0 P 0 0\n");
    // U1 uses package 0, is rotated 90 degrees and carries variant text 0. Its pins carry net 0,
    // net 7 and net 1. Net 7 is out of range, so the pin gets no net. C5 has no attributes. R10
    // has .no_pop with no value. X1 names package 9, which does not exist, and variant text 1,
    // which leaves out Alpha.
    b.file("steps/pcb/layers/comp_+_top/components",
           "UNITS=MM\n@0 .no_pop\n@1 .comp_variant_list\n&0 alpha : Beta\n&1 Beta:Gamma\n"
           "CMP 0 10 20 90 N U1 PART1 ;1=0\n"
           "PRP VALUE '10k'\nPRP TOL '1%'\n"
           "TOP 0 10 20 0 N 0 0 1\nTOP 1 10 19 0 N 7 0 2\nTOP 1 30 30 0 N 1 0 A1\n"
           "CMP 1 40 40 0 N C5 PART2\n"
           "CMP 2 -3 -4 0 N R10 PART3 ;0\n"
           "CMP 9 50 60 0 N X1 PART4 ;1=1\n");
    // B1 and B2 share a placement and package and differ only in the mirror field (N or M).
    b.file("steps/pcb/layers/comp_+_bot/components",
           "UNITS=MM\nCMP 0 5 5 0 N B1 PARTB\nTOP 0 4 5 0 N 1 0 1\nCMP 0 5 5 0 M B2 PARTB\n");
    b.file("steps/pcb/layers/assembly/components", "UNITS=INCH\nCMP 0 1 1 0 N u1 PARTA\n");
    return b;
}

// Hull points as a set (the hull is closed by repeating its first point).
std::vector<board::Point> hull_set(std::vector<board::Point> hull) {
    // Sorting and removing duplicates drops the repeated closing point. The check then ignores
    // where the hull starts and which way it runs.
    std::sort(hull.begin(), hull.end());
    hull.erase(std::unique(hull.begin(), hull.end()), hull.end());
    return hull;
}

// Returns the first component with exactly this designator, or nullptr. The pointer stays valid
// only while the vector is unchanged.
const PlacedComponent* find(const std::vector<PlacedComponent>& comps, std::string_view designator) {
    for (const auto& c : comps)
        if (c.designator == designator) return &c;
    return nullptr;
}

TEST(ComponentsTest, DesignLoadPlacesComponentsWithOutlinesPinsNetsAndPopulation) {
    auto loaded = Design::load(board::LoadTime{}, test::open_ok(component_design()), "fixture", nullptr);
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    const Design& d = *loaded;
    std::vector<std::string> order;
    for (const auto& c : d.components)
        order.push_back(c.designator);
    // Every component layer in matrix order, sorted together; u1 (assembly) after U1 (equal keys).
    EXPECT_EQ(order, (std::vector<std::string>{"B1", "B2", "C5", "R10", "U1", "u1", "X1"}));

    const PlacedComponent* u1 = find(d.components, "U1");
    ASSERT_TRUE(u1);
    EXPECT_FALSE(u1->bottom);
    EXPECT_EQ(u1->part, "PART1");
    EXPECT_EQ(u1->package, "RECT21");
    // Millimetre coordinates from the file become board units: 10 mm is 10'000'000.
    EXPECT_EQ(u1->x, 10 * kMm);
    EXPECT_EQ(u1->y, 20 * kMm);
    EXPECT_EQ(u1->rotation, 90.0);
    // RC 0 0 2 1 turned 90 degrees clockwise about the placement point: x 10..11, y 18..20.
    EXPECT_EQ(hull_set(u1->hull),
              (std::vector<board::Point>{
                  {10 * kMm, 18 * kMm}, {10 * kMm, 20 * kMm}, {11 * kMm, 18 * kMm}, {11 * kMm, 20 * kMm}}));
    // The hull is closed, so its first and last points are equal.
    EXPECT_EQ(u1->hull.front(), u1->hull.back());
    // Pin positions are board coordinates; the third pin widens the bounds.
    ASSERT_EQ(u1->pins.size(), 3u);
    // Pads: see PadsUnderPinsComeFromTheOuterCopperOfTheComponentsSide.
    EXPECT_EQ(u1->pins[0], (ComponentPin{"1", 10 * kMm, 20 * kMm, "GND", ShapeAt{1, 1}}));
    EXPECT_EQ(u1->pins[1],
              (ComponentPin{"2", 10 * kMm, 19 * kMm, std::nullopt, ShapeAt{1, 2}})); // net 7 of 2
    // A1 at 30,30 lies on no copper shape, so no ShapeAt is given. It still takes VCC from net
    // number 1.
    EXPECT_EQ(u1->pins[2], (ComponentPin{"A1", 30 * kMm, 30 * kMm, "VCC"}));
    // The bounds join the hull (x 10 to 11, y 18 to 20) with pin A1 at (30, 30), which gives
    // 10..30 by 18..30.
    EXPECT_EQ(u1->bounds, (board::BoundingBox{10 * kMm, 18 * kMm, 30 * kMm, 30 * kMm}));
    EXPECT_EQ(u1->properties,
              (std::vector<std::pair<std::string, std::string>>{{"VALUE", "10k"}, {"TOL", "1%"}}));
    EXPECT_TRUE(u1->populated); // variant list "alpha : Beta" holds Alpha
    EXPECT_EQ(u1->unpopulated_reason, "");

    const PlacedComponent* c5 = find(d.components, "C5");
    ASSERT_TRUE(c5);
    EXPECT_EQ(c5->package, "ROUND");
    EXPECT_EQ(c5->hull.size(), 17u); // 16 circle points, closed
    // CR 0 0 1 is a circle of radius 1 mm placed at (40, 40), so its bounds are 39..41 on both
    // axes.
    EXPECT_EQ(c5->bounds, (board::BoundingBox{39 * kMm, 39 * kMm, 41 * kMm, 41 * kMm}));
    EXPECT_FALSE(c5->populated);
    EXPECT_EQ(c5->unpopulated_reason, "not populated in BOM main");

    const PlacedComponent* r10 = find(d.components, "R10");
    ASSERT_TRUE(r10);
    EXPECT_EQ(r10->package, "BARE"); // no outline shapes: the package box
    // The package box -2 -1 2 1 moved to (-3, -4) spans x -5..-1 and y -5..-3.
    EXPECT_EQ(r10->bounds, (board::BoundingBox{-5 * kMm, -5 * kMm, -1 * kMm, -3 * kMm}));
    EXPECT_EQ(r10->unpopulated_reason, "not populated (.no_pop)");
    EXPECT_TRUE(r10->pins.empty());

    // Package 9 of 3: no package, no pins: the placement point, four times.
    const PlacedComponent* x1 = find(d.components, "X1");
    ASSERT_TRUE(x1);
    EXPECT_EQ(x1->package, "");
    EXPECT_EQ(x1->bounds, (board::BoundingBox{50 * kMm, 60 * kMm, 50 * kMm, 60 * kMm}));
    EXPECT_EQ(x1->hull, std::vector<board::Point>(4, board::Point{50 * kMm, 60 * kMm}));
    EXPECT_EQ(x1->unpopulated_reason, "not in variant Alpha");

    // Bottom side: without the mirror flag the outline is mirrored (x 3..5), with it it is not (5..7).
    const PlacedComponent* b1 = find(d.components, "B1");
    const PlacedComponent* b2 = find(d.components, "B2");
    ASSERT_TRUE(b1 && b2);
    EXPECT_TRUE(b1->bottom && b2->bottom);
    EXPECT_FALSE(b1->mirror);
    EXPECT_TRUE(b2->mirror);
    // Mirroring the 2 by 1 mm box about x = 5 gives x 3..5. Without mirroring it stays at 5..7.
    // Both keep y 5..6.
    EXPECT_EQ(b1->bounds, (board::BoundingBox{3 * kMm, 5 * kMm, 5 * kMm, 6 * kMm}));
    EXPECT_EQ(b2->bounds, (board::BoundingBox{5 * kMm, 5 * kMm, 7 * kMm, 6 * kMm}));

    const PlacedComponent* lower_u1 = find(d.components, "u1");
    ASSERT_TRUE(lower_u1);
    EXPECT_FALSE(lower_u1->bottom);
    // The assembly file is in inches: 1 inch is 25.4 mm, so 25'400'000 units.
    EXPECT_EQ(lower_u1->x, 25'400'000); // inch file
    EXPECT_EQ(lower_u1->y, 25'400'000);
}

TEST(ComponentsTest, PadsUnderPinsComeFromTheOuterCopperOfTheComponentsSide) {
    auto loaded = Design::load(board::LoadTime{}, test::open_ok(component_design()), "fixture", nullptr);
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    const Design& d = *loaded;
    ASSERT_TRUE(d.top_copper && d.bottom_copper);
    EXPECT_EQ(d.top_copper->layer, 1u);
    EXPECT_EQ(d.bottom_copper->layer, 2u);
    // The indices start at 0 and are set only when the designator is found. The fixture has all
    // four.
    std::size_t u1 = 0, b1 = 0, b2 = 0, x1 = 0;
    for (std::size_t i = 0; i < d.components.size(); ++i) {
        if (d.components[i].designator == "U1") u1 = i;
        if (d.components[i].designator == "B1") b1 = i;
        if (d.components[i].designator == "B2") b2 = i;
        if (d.components[i].designator == "X1") x1 = i;
    }
    // Shapes of TOP: 0 the 10 mm surface, 1 the pad under pin 1, 2 the pad under pin 2. Pin 1 lies on
    // both the surface and its pad: the pad has the smaller box. Pin A1 lies on nothing.
    EXPECT_EQ(d.component_pads(u1), (std::vector<ShapeAt>{{1, 1}, {1, 2}}));
    // U1's pin 1 is named "1". Its pad is shape 1, the small pad rather than the surface.
    EXPECT_EQ(d.pin_one_pad(u1), (PinOnePad{10 * kMm, 20 * kMm, ShapeAt{1, 1}}));
    // B1 is a bottom component, so its pin is looked up on BOTTOM (layer 2), where the 0.5 mm pad
    // is shape 0.
    EXPECT_EQ(d.component_pads(b1), (std::vector<ShapeAt>{{2, 0}}));
    EXPECT_EQ(d.pin_one_pad(b1), (PinOnePad{4 * kMm, 5 * kMm, ShapeAt{2, 0}}));
    EXPECT_TRUE(d.component_pads(b2).empty());
    EXPECT_EQ(d.pin_one_pad(b2), std::nullopt); // no pins
    EXPECT_EQ(d.pin_one_pad(x1), std::nullopt);
    // An index one past the last component gives no pads and no pin-one pad.
    EXPECT_TRUE(d.component_pads(d.components.size()).empty());
    EXPECT_EQ(d.pin_one_pad(d.components.size()), std::nullopt);
}

TEST(ComponentsTest, PinOneIsNamedOneElseA1ElseTheFirst) {
    struct Case {
        std::vector<std::string> pins;
        std::int64_t chosen_x;
    };
    // Each pin's x is its 1-based position, so chosen_x tells which pin won. A pin named exactly
    // "1" is preferred over A1, A1 matches without case (a1 wins over B2), and with neither name
    // the first pin wins. "A10" does not count as A1.
    const Case cases[] = {
        {{"B2", "a1", "2"}, 2}, {{"3", "4"}, 1},   {{"A1", "1"}, 2},  {{"1", "A1"}, 1},
        {{"A10", "A1"}, 2},     {{"a1", "A1"}, 1}, {{" 1", "11"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.pins));
        // A default Design has no copper index, so a pin can be chosen but never given a pad.
        Design d;
        PlacedComponent comp;
        std::int64_t x = 0;
        for (const auto& n : c.pins)
            comp.pins.push_back(ComponentPin{n, ++x, 0, std::nullopt});
        d.components.push_back(comp);
        const auto got = d.pin_one_pad(0);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->x, c.chosen_x);
        EXPECT_EQ(got->pad, std::nullopt); // no copper index
    }
}

TEST(ComponentsTest, CurrentVariantAndBomOfAStep) {
    odb::OdbStep step;
    // A step with no attribute list gives an empty current variant.
    EXPECT_EQ(read_current_variant(step).current_variant, "");
    step.attributes = odb::AttrList{};
    // Attribute names match without case and the first match wins, so Late is ignored. The value
    // is trimmed of spaces, a tab and a non-breaking space, which leaves Beta.
    step.attributes->entries = {
        {".other", "x", 1}, {".CURRENT_VARIANT", "\u00a0 Beta \t", 2}, {".current_variant", "Late", 3}};
    step.header = odb::StepHeader{};
    step.header->affecting_bom = " Bom1 ";
    // BOMs are matched to the affecting name without case, so both bom1 and BOM1 count, while bom2
    // does not.
    odb::StepBom a{"bom1", {}, odb::BomFile{}};
    a.bom->designators = {
        {odb::new_bom_text("R1"), {}}, {odb::new_bom_text("R2"), {}}, {odb::new_bom_text("R3"), {}}};
    // not_populated runs parallel to designators. R3 lies past its end, so R3 has no flag and is
    // not collected.
    a.bom->not_populated = {true, false}; // R3 has no flag
    // A BOM with this name but no bom file adds nothing.
    odb::StepBom unread{"bom1", {}, std::nullopt};
    odb::StepBom other{"bom2", {}, odb::BomFile{}};
    other.bom->designators = {{odb::new_bom_text("C1"), {}}};
    other.bom->not_populated = {true};
    odb::StepBom again{"BOM1", {}, odb::BomFile{}};
    again.bom->designators = {{odb::new_bom_text("c9"), {}}, {odb::new_bom_text("Q1"), {}}};
    // c9 has no flag and Q1 is marked, so this BOM adds only Q1.
    again.bom->not_populated = {std::nullopt, true};
    step.boms = {a, unread, other, again};
    const VariantSelection v = read_current_variant(step);
    EXPECT_EQ(v.current_variant, "Beta");
    EXPECT_EQ(v.bom_name, "Bom1");
    // The set keeps the designators as written. R1 comes from bom1 and Q1 from BOM1.
    EXPECT_EQ(v.unpopulated_designators, (std::unordered_set<std::string>{"R1", "Q1"}));
    // A blank BOM name after trimming selects no BOM at all.
    step.header->affecting_bom = "  ";
    EXPECT_TRUE(read_current_variant(step).unpopulated_designators.empty());
}

} // namespace
} // namespace tarvek::design
