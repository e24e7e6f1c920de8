// What exports of other CAD tools showed, on designs built in memory: pins of a bottom connector on
// an inner-numbered flex layer, net names with blanks, units given by U records.

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "design/design.h"
#include "design/net_labels.h"
#include "support/design_builder.h"

namespace tarvek::design {
namespace {

constexpr std::int64_t kMm = 1'000'000;

// A rigid-flex board: SIGNAL_1 and SIGNAL_10 on the rigid part (x 0..20 mm), FLEX_5 and FLEX_6 also
// on the tail (x 20..40 mm). J1, a bottom connector of three pins at (30, 5..7) mm, has its pads on
// FLEX_6, the inner layer nearest the bottom that reaches the tail; FLEX_5 has a pad under pin 2 too
// (a stiffener land), SIGNAL_10 a pad of its own on the rigid part. U1 on top stands on SIGNAL_1.
// With `links` the EDA data links each pin to its FLEX_6 pad; pin 3 is linked to the FLEX_5 pad
// under it instead, which then wins.
test::DesignBuilder rigid_flex(bool links) {
    test::DesignBuilder b = test::minimal_design();
    b.matrix({"PCB"}, {{"COMP_+_TOP", "COMPONENT"},
                       {"SIGNAL_1"},
                       {"FLEX_5"},
                       {"FLEX_6"},
                       {"SIGNAL_10"},
                       {"COMP_+_BOT", "COMPONENT"}});
    b.file("steps/pcb/layers/signal_1/features", "UNITS=MM\n$0 r1000\nP 5 5 0 P 0 0\n");
    b.file("steps/pcb/layers/flex_5/features", "UNITS=MM\n$0 r800\nL 20 1 40 1 0 P 0\nP 30 6 0 P 0 0\n"
                                               "P 30 7 0 P 0 0\n");
    b.file("steps/pcb/layers/flex_6/features", "UNITS=MM\n$0 r600\nP 30 5 0 P 0 0\nP 30 6 0 P 0 0\n"
                                               "P 30 7 0 P 0 0\n");
    b.file("steps/pcb/layers/signal_10/features", "UNITS=MM\n$0 r1000\nP 5 15 0 P 0 0\n");
    b.file("steps/pcb/layers/comp_+_top/components", "UNITS=MM\nCMP 0 5 5 0 N U1 P\nTOP 0 5 5 0 N 0 0 1\n");
    b.file("steps/pcb/layers/comp_+_bot/components", "UNITS=MM\nCMP 1 30 6 0 N J1 CONN\n"
                                                     "TOP 0 30 5 0 N 0 0 1\nTOP 1 30 6 0 N 0 0 2\n"
                                                     "TOP 2 30 7 0 N 0 0 3\n");
    std::string eda = "UNITS=MM\nLYR SIGNAL_1 FLEX_5 FLEX_6 SIGNAL_10\nNET TAIL\n";
    if (links)
        eda += "SNT TOP T 0 0\nFID C 0 0\n"
               "SNT TOP B 0 0\nFID C 2 0\nSNT TOP B 0 1\nFID C 2 1\nSNT TOP B 0 2\nFID C 1 2\n";
    eda += "PKG ONE 1 -1 -1 1 1\nRC -1 -1 2 2\nPIN 1 S 0 0 0 U U\n"
           "PKG CONN 1 -1 -2 1 2\nRC -1 -2 2 4\nPIN 1 S 0 -1 0 U U\nPIN 2 S 0 0 0 U U\nPIN 3 S 0 1 0 U U\n";
    b.file("steps/pcb/eda/data", eda);
    return b;
}

std::size_t index_of(const Design& d, std::string_view designator) {
    for (std::size_t i = 0; i < d.components.size(); ++i)
        if (d.components[i].designator == designator) return i;
    ADD_FAILURE() << designator;
    return 0;
}

TEST(RealExports, BottomConnectorOnAnInnerFlexLayer) {
    constexpr std::uint64_t kSignal1 = 1, kFlex5 = 2, kFlex6 = 3, kSignal10 = 4;
    for (const bool links : {false, true}) {
        SCOPED_TRACE(links ? "with EDA links" : "without EDA links");
        auto loaded = Design::load(board::LoadTime{}, test::open_ok(rigid_flex(links)), "flex", nullptr);
        ASSERT_TRUE(loaded.ok()) << loaded.error();
        const Design& d = *loaded;
        ASSERT_TRUE(d.bottom_copper);
        EXPECT_EQ(d.bottom_copper->layer, kSignal10); // the outer layer holds no pad of J1

        const std::size_t j1 = index_of(d, "J1");
        const std::vector<ComponentPin>& pins = d.components[j1].pins;
        ASSERT_EQ(pins.size(), 3u);
        EXPECT_EQ(pins[0].pad, (ShapeAt{kFlex6, 0}));
        EXPECT_EQ(pins[1].pad, (ShapeAt{kFlex6, 1})); // FLEX_6 lies nearer the bottom than FLEX_5
        // The link decides when it points at a pad under the pin; without it the walk from the
        // bottom finds FLEX_6 first.
        EXPECT_EQ(pins[2].pad, (links ? ShapeAt{kFlex5, 2} : ShapeAt{kFlex6, 2}));
        const std::vector<ShapeAt> pads = d.component_pads(j1);
        EXPECT_EQ(pads.size(), 3u);
        EXPECT_TRUE(
            std::all_of(pads.begin(), pads.end(), [&](const ShapeAt& p) { return p.first != kSignal10; }));
        EXPECT_EQ(d.pin_one_pad(j1), (PinOnePad{30 * kMm, 5 * kMm, ShapeAt{kFlex6, 0}}));
        EXPECT_EQ(d.pin_one_pad(index_of(d, "U1")), (PinOnePad{5 * kMm, 5 * kMm, ShapeAt{kSignal1, 0}}));

        // Pin labels sit on those pads.
        const AnnotationLabels& labels = place_net_labels(d);
        std::vector<std::uint64_t> pin_label_layers;
        for (const AnnotationLabel& l : labels.labels)
            if (l.kind == LabelKind::PinName && l.x == 30 * kMm) pin_label_layers.push_back(l.layer);
        std::sort(pin_label_layers.begin(), pin_label_layers.end());
        EXPECT_EQ(pin_label_layers, links ? (std::vector<std::uint64_t>{kFlex5, kFlex6, kFlex6})
                                          : (std::vector<std::uint64_t>{kFlex6, kFlex6, kFlex6}));
    }
}

TEST(RealExports, PinsOffTheirLinkedPadsWalkTheCopper) {
    // Links that point at a pad away from the pin (exports that number pins differently) are not
    // taken: J1's pin 1 linked to pin 3's pad still gets the pad under it.
    test::DesignBuilder b = rigid_flex(false);
    b.file("steps/pcb/eda/data", "UNITS=MM\nLYR FLEX_6\nNET TAIL\nSNT TOP B 0 0\nFID C 0 2\n"
                                 "PKG ONE 1 -1 -1 1 1\nRC -1 -1 2 2\nPIN 1 S 0 0 0 U U\n"
                                 "PKG CONN 1 -1 -2 1 2\nRC -1 -2 2 4\nPIN 1 S 0 -1 0 U U\n");
    auto loaded = Design::load(board::LoadTime{}, test::open_ok(b), "flex", nullptr);
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    EXPECT_EQ(loaded->components[index_of(*loaded, "J1")].pins[0].pad, (ShapeAt{3, 0}));
}

// An older export names nets with blanks; "DRV A" and "DRV B" stay two nets.
TEST(RealExports, NetNamesWithBlanksStayApart) {
    test::DesignBuilder b = test::minimal_design();
    b.file("steps/pcb/layers/top/features",
           "UNITS=MM\n$0 r1000\nP 1 1 0 P 0 0\nP 3 1 0 P 0 0\nP 5 1 0 P 0 0\n");
    b.file("steps/pcb/layers/comp_+_top/components",
           "UNITS=MM\nCMP 0 3 1 0 N R1 RES\nTOP 0 1 1 0 N 0 0 1\nTOP 1 3 1 0 N 1 0 2\n"
           "CMP 0 5 1 0 N R2 RES\nTOP 0 5 1 0 N 1 0 1\n");
    b.matrix({"PCB"}, {{"COMP_+_TOP", "COMPONENT"}, {"TOP"}, {"BOTTOM"}});
    b.file("steps/pcb/eda/data", "UNITS=MM\nLYR TOP\nNET DRV A\nSNT TOP T 0 0\nFID C 0 0\n"
                                 "NET DRV B ;;ID=4\nSNT TOP T 0 1\nFID C 0 1\nSNT TOP T 1 0\nFID C 0 2\n"
                                 "PKG RES 1 -1 -1 1 1\nRC -1 -1 2 2\nPIN 1 S 0 0 0 U U\nPIN 2 S 1 0 0 U U\n");
    auto loaded = Design::load(board::LoadTime{}, test::open_ok(b), "drv", nullptr);
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    const Design& d = *loaded;
    EXPECT_EQ(d.net_tables.net_names, (std::vector<std::string>{"DRV A", "DRV B"}));
    EXPECT_EQ(d.net_tables.net_pin_counts, (std::vector<std::uint32_t>{1, 2}));
    const auto by_net = d.pins_by_net();
    ASSERT_EQ(by_net.size(), 2u);
    EXPECT_EQ(by_net.at("DRV A").size(), 1u);
    EXPECT_EQ(by_net.at("DRV B").size(), 2u);
    // Highlighting one net shows its own pads only.
    EXPECT_EQ(d.net_features(0), (std::vector<ShapeAt>{{1, 0}}));
    EXPECT_EQ(d.net_features(1), (std::vector<ShapeAt>{{1, 1}, {1, 2}}));
    EXPECT_EQ(d.net_at_feature(3 * kMm, kMm, 1, 1), NetIndex{1});
}

// ODB++ 7 exports give the units of features and profile files by a U record, misc/info none.
TEST(RealExports, UnitRecordsSetTheScale) {
    test::DesignBuilder b = test::minimal_design();
    b.file("misc/info", test::info_text(""));
    b.file("steps/pcb/profile", "U MM\n$0 r0\nS P 0\nOB 0 0 I\nOS 20 0\nOS 20 10\nOS 0 10\nOS 0 0\nOE\nSE\n");
    b.file("steps/pcb/layers/top/features", "U MM\n$0 r1000\nP 10 5 0 P 0 0\n");
    b.file("steps/pcb/layers/bottom/features", "U INCH\n$0 r10\nP 1 0.5 0 P 0 0\n");
    auto loaded = Design::load(board::LoadTime{}, test::open_ok(b), "u", nullptr);
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    const Design& d = *loaded;
    EXPECT_EQ(d.extent(), (board::BoundingBox{0, 0, 20 * kMm, 10 * kMm}));
    EXPECT_EQ(d.board.layers[0].bounds, (board::BoundingBox{9'500'000, 4'500'000, 10'500'000, 5'500'000}));
    EXPECT_EQ(d.board.layers[1].bounds, (board::BoundingBox{25'273'000, 12'573'000, 25'527'000, 12'827'000}));
    for (const auto& f : d.diagnostics) { // the U records leave no features or profile file without units
        if (f.file.starts_with("steps/")) {
            EXPECT_NE(f.id, "units.missing") << f.file;
        }
    }
}

} // namespace
} // namespace tarvek::design
