// The stack-up view's texts, sums and cross-section slabs.

#include <gtest/gtest.h>

#include "app/panels/stackup_table.h"

namespace tarvek::app {
namespace {

using design::StackupRow;
using design::StackupRowKind;

// thickness_source is set only when a thickness is given, so a row without one gets an empty last
// cell.
StackupRow row(std::string name, StackupRowKind kind, std::optional<double> um = std::nullopt,
               std::string sub = "") {
    StackupRow r;
    r.name = std::move(name);
    r.kind = kind;
    r.thickness = um;
    r.layer_type = std::move(sub);
    if (um) r.thickness_source = "layer thickness";
    return r;
}

TEST(StackupTexts, CellsInBothUnits) {
    StackupRow cu = row("L1", StackupRowKind::Copper, 35.0, "signal");
    cu.copper_weight = 1.0;
    const auto mm = stackup_cells(cu, Units::Mm);
    // The cells are name, kind with layer type, material, thickness, copper weight, dielectric
    // constant, loss tangent and thickness source. "–" marks a value that is absent.
    EXPECT_EQ(mm, (std::array<std::string, 8>{"L1", "Copper (signal)", "–", "0.035 mm", "1.00 oz", "–", "–",
                                              "layer thickness"}));
    // 35 µm is 35/25.4 = 1.378 mil, shown with two decimals. Millimetres use three.
    EXPECT_EQ(stackup_cells(cu, Units::Mil)[3], "1.38 mil");
    StackupRow core = row("D1", StackupRowKind::Dielectric, 1000.0, "core");
    core.material = "";
    core.dielectric_constant = 4.2;
    core.loss_tangent = 0.02;
    const auto d = stackup_cells(core, Units::Mm);
    EXPECT_EQ(d[1], "Dielectric (core)");
    EXPECT_EQ(d[2], ""); // present but empty: an empty cell, not "–"
    EXPECT_EQ(d[5], "4.20");
    EXPECT_EQ(d[6], "0.020");
    const auto bare = stackup_cells(row("D2", StackupRowKind::Dielectric), Units::Mm);
    EXPECT_EQ(bare, (std::array<std::string, 8>{"D2", "Dielectric", "–", "–", "–", "–", "–", ""}));
    // The dielectric slab's colour follows its layer type: core and prepreg differ.
    EXPECT_EQ(stackup_slab_colour(core), ui::rgb(0x78845C));
    EXPECT_EQ(stackup_slab_colour(row("D3", StackupRowKind::Dielectric, 1.0, "prepreg")), ui::rgb(0xA4AC78));
}

TEST(StackupTexts, SummaryCountsOnlyBoardLayersAndSaysWhatIsUnknown) {
    design::StackupTable t;
    // An empty table still gives a full summary with zeros.
    EXPECT_EQ(stackup_summary_text(t, stackup_summary(t), Units::Mm), "0 copper layers · total 0.000 mm");
    t.rows = {row("SM", StackupRowKind::SolderMask, 20.0), row("SS", StackupRowKind::SilkScreen),
              row("L1", StackupRowKind::Copper, 35.0),     row("D1", StackupRowKind::Dielectric, 1510.0),
              row("L2", StackupRowKind::Copper, 35.0),     row("SP", StackupRowKind::SolderPaste, 100.0)};
    StackupSummary s = stackup_summary(t);
    EXPECT_EQ(s.copper, 2u);
    EXPECT_TRUE(s.all_known); // silkscreen without thickness does not count
    // The total is 20 (solder mask) + 35 + 1510 + 35 = 1600. The 100 of solder paste is left out,
    // and 1600 µm / 25.4 = 62.99 mil.
    EXPECT_DOUBLE_EQ(s.total_um, 1600.0);
    EXPECT_EQ(stackup_summary_text(t, s, Units::Mil), "2 copper layers · total 62.99 mil");
    t.board_thickness = 1600.0;
    // Without D1 the total becomes 20 + 35 + 35 = 90 µm. The text flags it as incomplete and adds
    // the specified board thickness.
    t.rows[3].thickness.reset();
    s = stackup_summary(t);
    EXPECT_EQ(stackup_summary_text(t, s, Units::Mm),
              "2 copper layers · total 0.090 mm (some thicknesses unknown) · specified 1.600 mm");
    // Slabs: the reference (largest known) gives 50 points, a quarter of it 27, unknown 6.
    EXPECT_FLOAT_EQ(stackup_slab_height(row("a", StackupRowKind::Copper, 100.0), 100.0), 50.0f);
    EXPECT_FLOAT_EQ(stackup_slab_height(row("a", StackupRowKind::Copper, 25.0), 100.0), 27.0f);
    EXPECT_FLOAT_EQ(stackup_slab_height(row("a", StackupRowKind::Copper), 100.0), 6.0f);
    // After D1 is cleared the largest known thickness is the solder paste's 100, so a layer left
    // out of the total still sets the reference.
    EXPECT_DOUBLE_EQ(s.reference_um, 100.0);
    EXPECT_TRUE(s.any_property);
    // The tool name appears in parentheses when given and is left out otherwise.
    EXPECT_NE(stackup_note_text("CadTool 9").find("exported the design (CadTool 9) left"), std::string::npos);
    EXPECT_NE(stackup_note_text(std::nullopt).find("exported the design left"), std::string::npos);
}

} // namespace
} // namespace tarvek::app
