// Feature property rows on real designs: for a spread of shapes of every layer, the record found by
// the shape's feature number is the record of the shape's kind, on the line the rows name, with the
// values the board was built from.

#include "design/property_rows.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "board/dynamic/load_time.h"
#include "design/design.h"
#include "odb/read/design.h"
#include "support/loaded_design.h"
#include "support/test_support.h"

namespace tarvek::design {
namespace {

namespace fs = std::filesystem;

// Maps a shape's kind to the first letter of its record. Plane fills have no feature number, so
// the loop skips them before any letter is compared, and their '?' is never checked.
char record_letter(board::FeatureKind kind) {
    switch (kind) {
    case board::FeatureKind::Line:
        return 'L';
    case board::FeatureKind::Pad:
        return 'P';
    case board::FeatureKind::Arc:
        return 'A';
    case board::FeatureKind::Text:
        return 'T';
    case board::FeatureKind::Barcode:
        return 'B';
    case board::FeatureKind::Surface:
        return 'S';
    case board::FeatureKind::PlaneFill:
        return '?';
    }
    // Reached only for a kind value outside the listed enumerators.
    return '?';
}

void check_design(const fs::path& src, const char* unit) {
    SCOPED_TRACE(src.string());
    const auto& loaded = test::loaded_design(src).design;
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    const Design& d = *loaded;

    std::size_t checked = 0;
    for (std::uint64_t li = 0; li < d.board.layers.size(); ++li) {
        const auto& shapes = d.board.layers[li].shapes;
        if (shapes.empty()) continue;
        // Samples about 40 shapes per layer, with a step of at least 1. For example, 1000 shapes
        // give a step of 25, so indices 0, 25, …, 975 are checked; 30 shapes give a step of 1, so
        // every shape is checked.
        const std::uint64_t step = std::max<std::uint64_t>(1, shapes.size() / 40);
        for (std::uint64_t si = 0; si < shapes.size(); si += step) {
            SCOPED_TRACE(d.board.layers[li].name + " shape " + std::to_string(si));
            // The hit's coordinates are zero; only the layer and shape index pick the shape.
            const auto p = list_feature_properties(d, FeatureHit{0, 0, li, si});
            ASSERT_TRUE(p.has_value());
            EXPECT_EQ(p->layer, d.board.layers[li].name);
            // A shape without a feature number has no record to look up, so the record checks
            // below apply only to shapes read from a features file.
            if (!p->feature) continue;
            ASSERT_TRUE(p->record_text.has_value());
            ASSERT_FALSE(p->record_text->empty());
            EXPECT_EQ((*p->record_text)[0], record_letter(shapes[si].kind)) << *p->record_text;
            EXPECT_GT(p->line, 0u);
            ASSERT_TRUE(p->path.has_value());
            EXPECT_TRUE(p->path->ends_with("/features")) << *p->path;
            ASSERT_GE(p->rows.size(), 2u);
            // An ID row, when present, follows the polarity row, so polarity is either the last
            // row or the one before it.
            EXPECT_EQ(p->rows.back().first == "ID" ? p->rows[p->rows.size() - 2].first : p->rows.back().first,
                      "Polarity");
            for (const auto& [label, value] : p->rows)
                if (label == "Position" || label == "Start") {
                    EXPECT_TRUE(value.ends_with(unit)) << value;
                }
            if (shapes[si].kind == board::FeatureKind::Surface) {
                // A surface record runs through its SE line, or ends in an ellipsis line when it
                // is too long to show whole.
                EXPECT_TRUE(p->record_text->ends_with("SE") || p->record_text->ends_with("\u2026"));
            }
            ++checked;
        }
    }
    // More than 100 checked shapes shows the sampling really reached features, so the test cannot
    // pass on a design without any.
    EXPECT_GT(checked, 100u);
    // One re-read per layer with features, at most.
    EXPECT_LE(d.property_cache.size(), d.board.layers.size());
}

TEST(PropertyRowsData, InchDesign) {
    TARVEK_REQUIRE_DATA(root, "odb/pads-valor-sample_design");
    check_design(root / "sample_design.tgz", " in");
}

TEST(PropertyRowsData, MillimetreDesign) {
    TARVEK_REQUIRE_DATA(root, "odb/kicad9-flat_hierarchy");
    check_design(root / "flat_hierarchy-odb.tgz", " mm");
}

} // namespace
} // namespace tarvek::design
