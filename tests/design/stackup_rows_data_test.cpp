// Stack-up rows of the real designs: every design gives a table without failing, with one row per
// Board-context layer of a listed kind, thicknesses that are finite and not negative, and the board
// thickness the job attribute list states.

#include "design/stackup_rows.h"

#include <cmath>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "base/text.h"
#include "design/design.h"
#include "odb/read/design.h"
#include "support/test_support.h"

namespace tarvek::design {
namespace {

namespace fs = std::filesystem;

// The design as opened, once per process; null (a failure) when it does not open.
const odb::OdbDesign* open(const fs::path& src) {
    // cached_odb_design keeps one opened design per path, so several tests on one archive open it
    // only once.
    const auto& opened = test::cached_odb_design(src);
    if (!opened.ok()) {
        // The failure is recorded, and each caller decides what to do next. The loop over every
        // design skips to the next one, while the single-design tests stop at ASSERT_NE.
        ADD_FAILURE() << opened.error();
        return nullptr;
    }
    return &*opened;
}

void expect_usable(std::optional<double> v) {
    // A missing value is allowed; a present one must be finite and not negative.
    if (!v) return;
    EXPECT_TRUE(std::isfinite(*v));
    EXPECT_GE(*v, 0.0);
}

TEST(StackupRowsData, EveryDesignGivesATable) {
    TARVEK_REQUIRE_DATA(root, "odb");
    for (const fs::path& src : test::design_sources(root)) {
        SCOPED_TRACE(src.string());
        const auto design = open(src);
        if (!design) continue;
        // Every real design must have a default step for the table to be built on.
        const auto step = default_step_name(*design);
        ASSERT_TRUE(step.has_value());
        const StackupTable t = build_stackup_rows(*design, *step);

        std::size_t listed = 0;
        // The expected count is the number of Board-context layers whose kind stackup_row_kind
        // accepts, one row each.
        for (const auto& l : design->matrix.layers)
            if (l.context.type == odb::LayerContext::Board && stackup_row_kind(l.kind)) ++listed;
        EXPECT_EQ(t.rows.size(), listed);
        EXPECT_FALSE(t.rows.empty());

        std::size_t with_thickness = 0;
        for (const StackupRow& r : t.rows) {
            SCOPED_TRACE(r.name);
            expect_usable(r.thickness);
            expect_usable(r.copper_weight);
            expect_usable(r.loss_tangent);
            if (r.dielectric_constant) {
                EXPECT_GT(*r.dielectric_constant, 1.0);
            }
            // A thickness and its source string come together: each row has both or neither.
            EXPECT_EQ(r.thickness.has_value(), !r.thickness_source.empty());
            if (r.kind != StackupRowKind::Copper) {
                EXPECT_FALSE(r.copper_weight.has_value());
            }
            with_thickness += r.thickness.has_value();
        }
        expect_usable(t.board_thickness);

        // The summary for each design is printed for inspection, not checked.
        std::string summary = src.lexically_relative(root).string() + ": " + std::to_string(t.rows.size()) +
                              " rows, " + std::to_string(with_thickness) + " with a thickness, board ";
        summary += t.board_thickness ? std::to_string(*t.board_thickness) + " um" : "none";
        summary += ", source " + t.source.value_or("none");
        std::cout << summary << "\n";
    }
}

TEST(StackupRowsData, PadsSampleBoardThicknessAndSource) {
    TARVEK_REQUIRE_DATA(root, "odb/pads-valor-sample_design");
    const auto design = open(root / "sample_design.tgz");
    ASSERT_NE(design, nullptr);
    const StackupTable t = build_stackup_rows(*design, *default_step_name(*design));
    // misc/attrlist: UNITS=INCH, .board_thickness = 0.09 (inches).
    ASSERT_TRUE(t.board_thickness.has_value());
    // 0.09 inch x 25,400 um per inch = 2,286 um; board thickness is given in micrometres.
    EXPECT_NEAR(*t.board_thickness, 2286.0, 1e-9);
    EXPECT_EQ(t.source, "Valor NPI 11.4 Update 1");
}

TEST(StackupRowsData, AllegroLayersFromCopperWeightAndLayerThickness) {
    TARVEK_REQUIRE_DATA(root, "odb/allegro-usb-3006");
    const auto design = open(root / "odb.tgz");
    ASSERT_NE(design, nullptr);
    const StackupTable t = build_stackup_rows(*design, *default_step_name(*design));
    // misc/attrlist: UNITS=MM, .board_thickness = 1.526.
    ASSERT_TRUE(t.board_thickness.has_value());
    EXPECT_NEAR(*t.board_thickness, 1526.0, 1e-9);
    bool top = false, dielectric = false;
    for (const StackupRow& r : t.rows) {
        // top: .copper_weight = 34.798 in a millimetre list, read as micrometres.
        if (eq_ignore_case(r.name, "top")) {
            top = true;
            ASSERT_TRUE(r.thickness.has_value());
            // 34.798 is at least 5, so in a millimetre list it reads as micrometres rather than
            // ounces, and no note is added.
            EXPECT_NEAR(*r.thickness, 34.798, 1e-9);
            EXPECT_EQ(r.thickness_source, "copper weight");
            EXPECT_FALSE(r.note.has_value());
        }
        // dielectric_1: .layer_dielectric = 0.71 mm, .dielectric_constant 4.5, .loss_tangent 0.035.
        if (eq_ignore_case(r.name, "dielectric_1")) {
            dielectric = true;
            ASSERT_TRUE(r.thickness.has_value());
            // 0.71 mm is 710 um.
            EXPECT_NEAR(*r.thickness, 710.0, 1e-9);
            EXPECT_EQ(r.thickness_source, "layer thickness");
            EXPECT_EQ(r.dielectric_constant, 4.5);
            EXPECT_EQ(r.loss_tangent, 0.035);
        }
    }
    EXPECT_TRUE(top);
    EXPECT_TRUE(dielectric);
}

TEST(StackupRowsData, NegativeBoardThicknessIsNone) {
    TARVEK_REQUIRE_DATA(root, "odb/altium-pc4-sodimm");
    // RevB writes .board_thickness = -845.466003.
    const auto design = open(root / "PC4-SODIMM-RevB.tgz");
    ASSERT_NE(design, nullptr);
    // A negative stated board thickness gives no board thickness at all.
    EXPECT_FALSE(build_stackup_rows(*design, *default_step_name(*design)).board_thickness.has_value());
}

} // namespace
} // namespace tarvek::design
