// The default step of every real design loads: the board, one style per layer, the design's own
// findings at the head of the diagnostics, progress ending at 1.0, and an extent inside the board.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "design/design.h"
#include "odb/read/design.h"
#include "support/loaded_design.h"
#include "support/test_support.h"

namespace tarvek::design {
namespace {

namespace fs = std::filesystem;

TEST(DesignData, DefaultStepOfEveryDesignLoads) {
    TARVEK_REQUIRE_DATA(root, "odb");
    const auto sources = test::design_sources(root);
    ASSERT_FALSE(sources.empty());
    for (const fs::path& src : sources) {
        SCOPED_TRACE(src.string());
        const auto& opened = test::cached_odb_design(src); // as opened, before any load
        ASSERT_TRUE(opened.ok()) << opened.error();
        const odb::OdbDesign& design = *opened;
        const auto step = default_step_name(design);
        ASSERT_TRUE(step.has_value());
        EXPECT_EQ(list_step_names(design).size(), design.matrix.steps.size());
        const std::size_t matrix_layers = design.matrix.layers.size();
        const std::size_t own_findings = design.findings.size();

        const test::LoadedDesign& loaded = test::loaded_design(src);
        ASSERT_TRUE(loaded.design.ok()) << loaded.design.error();
        const Design& d = *loaded.design;
        const std::vector<float>& progress = loaded.progress;

        EXPECT_EQ(d.board.step_name, *step);
        ASSERT_EQ(d.board.layers.size(), matrix_layers);
        ASSERT_EQ(d.layer_styles.size(), matrix_layers);
        for (std::size_t i = 0; i < matrix_layers; ++i) {
            EXPECT_EQ(d.layer_styles[i].name, d.board.layers[i].name);
            EXPECT_EQ(d.layer_styles[i].shape_count, d.board.layers[i].shapes.size());
        }
        EXPECT_GE(d.diagnostics.size(), own_findings);
        EXPECT_EQ(d.design.findings.size(), own_findings);

        ASSERT_FALSE(progress.empty());
        for (std::size_t i = 1; i < progress.size(); ++i)
            EXPECT_LE(progress[i - 1], progress[i]);
        EXPECT_EQ(progress.back(), 1.0f);

        const board::BoundingBox extent = d.extent();
        ASSERT_FALSE(extent.is_empty());
        EXPECT_GE(extent.min_x, d.board.bounds.min_x);
        EXPECT_GE(extent.min_y, d.board.bounds.min_y);
        EXPECT_LE(extent.max_x, d.board.bounds.max_x);
        EXPECT_LE(extent.max_y, d.board.bounds.max_y);

        // Every real board has outer copper, so the outer styles get the top and bottom sides.
        bool top = false, bottom = false;
        for (const auto& s : d.layer_styles) {
            top = top || (s.side == LayerSide::Top && s.kind.is_copper());
            bottom = bottom || (s.side == LayerSide::Bottom && s.kind.is_copper());
        }
        EXPECT_TRUE(top);
        EXPECT_TRUE(bottom);

        for (const DrillSpan& span : drill_spans(d.design, d.board.layers)) {
            EXPECT_LE(span.first_row, span.last_row);
            EXPECT_EQ(d.board.layers[span.layer].kind.type, odb::LayerKind::Drill);
        }
    }
}

} // namespace
} // namespace tarvek::design
