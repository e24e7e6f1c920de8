/*
 * Checks the built-in table returned by standard_attributes. It pins the row count and the tallies
 * by kind, obsolete flag and unit class. It checks the ordering and form rules that every row must
 * keep, and the exact values of selected rows.
 */
#include "odb/attr/standard_attributes.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "base/text.h"

namespace tarvek::odb {
namespace {

// Scans the table for an exact, case-sensitive name, and returns nullptr when no row matches.
const StandardAttribute* row(std::string_view name) {
    for (const auto& r : standard_attributes())
        if (r.name == name) return &r;
    return nullptr;
}

// The kind counts add up to the table size: 97+114+42+36+81 = 370. Adding or removing a row, or
// changing a row's kind, obsolete flag or unit class, means these numbers must change too.
TEST(StandardAttributes, CountsByKindObsoleteAndUnitClass) {
    const auto table = standard_attributes();
    ASSERT_EQ(table.size(), 370u);
    std::map<AttrKind, int> kinds;
    std::map<std::string_view, int> units;
    int obsolete = 0;
    for (const auto& r : table) {
        ++kinds[r.kind];
        if (r.obsolete) ++obsolete;
        // Rows without a unit class are left out of the units tally.
        if (r.unit_class) ++units[*r.unit_class];
    }
    EXPECT_EQ(kinds[AttrKind::Boolean], 97);
    EXPECT_EQ(kinds[AttrKind::Text], 114);
    EXPECT_EQ(kinds[AttrKind::Option], 42);
    EXPECT_EQ(kinds[AttrKind::Integer], 36);
    EXPECT_EQ(kinds[AttrKind::Float], 81);
    EXPECT_EQ(obsolete, 33);
    EXPECT_EQ(units, (std::map<std::string_view, int>{
                         {"INCH_MM", 15}, {"MILS_", 1}, {"MIL_MICRON", 32}, {"NANO_OHM", 1}}));
}

// Every row's name has at least two characters and starts with '.'. Names rise strictly in byte
// order, so there are no exact duplicates. They are unique after lower-casing and are already
// lower-case. Every entity word comes from the fixed set, and only Option rows list options. min
// is never above max, and Boolean rows have no bounds.
TEST(StandardAttributes, SortedByBytesNoNamesEqualIgnoringCaseAndWellFormed) {
    const auto table = standard_attributes();
    std::set<std::string> folded;
    static const std::set<std::string_view> entity_words{"JOB",     "STEP", "LAYER",  "FEATURE", "COMPONENT",
                                                         "PACKAGE", "NET",  "SYMBOL", "WHEEL",   "BUILDUP"};
    for (std::size_t i = 0; i < table.size(); ++i) {
        const auto& r = table[i];
        SCOPED_TRACE(std::string(r.name));
        EXPECT_TRUE(r.name.size() > 1 && r.name[0] == '.');
        if (i > 0) {
            EXPECT_LT(table[i - 1].name, r.name);
        }
        EXPECT_TRUE(folded.insert(to_ascii_lower(r.name)).second);
        // The look-up searches the table by the lower-cased name.
        EXPECT_EQ(to_ascii_lower(r.name), r.name);
        for (auto w : r.entities)
            EXPECT_TRUE(entity_words.count(w)) << w;
        if (r.kind != AttrKind::Option) {
            EXPECT_TRUE(r.options.empty());
        }
        if (r.min && r.max) {
            EXPECT_LE(*r.min, *r.max);
        }
        if (r.kind == AttrKind::Boolean) {
            EXPECT_FALSE(r.min || r.max);
        }
    }
}

TEST(StandardAttributes, SampleRows) {
    const auto* comp_type2 = row(".comp_type2");
    ASSERT_NE(comp_type2, nullptr);
    ASSERT_EQ(comp_type2->options.size(), 101u);
    EXPECT_EQ(comp_type2->options[0], "axial");
    EXPECT_EQ(comp_type2->options[100], "reserved100");

    const auto* comp_type = row(".comp_type");
    ASSERT_NE(comp_type, nullptr);
    EXPECT_EQ(comp_type->options.size(), 29u);
    EXPECT_EQ(comp_type->options[1], "bga");

    const auto* potential = row(".test_potential");
    ASSERT_NE(potential, nullptr);
    EXPECT_EQ(potential->kind, AttrKind::Option);
    // An Option row may have an empty options list; the emptiness rule above binds only rows of
    // other kinds.
    EXPECT_TRUE(potential->options.empty());

    // BUILDUP appears in the entities of only one row, and the .comment row checked next is that
    // row.
    int buildup = 0;
    for (const auto& r : standard_attributes())
        buildup += std::count(r.entities.begin(), r.entities.end(), std::string_view("BUILDUP"));
    EXPECT_EQ(buildup, 1);
    const auto* comment = row(".comment");
    ASSERT_NE(comment, nullptr);
    EXPECT_EQ(std::vector<std::string_view>(comment->entities.begin(), comment->entities.end()),
              (std::vector<std::string_view>{"JOB", "STEP", "LAYER", "WHEEL", "SYMBOL", "BUILDUP"}));
    // These rows list no entities at all.
    for (auto name : {".drc_add_rad", ".drc_min_space", ".drc_min_width", ".min_line_width"}) {
        ASSERT_NE(row(name), nullptr) << name;
        EXPECT_TRUE(row(name)->entities.empty()) << name;
    }

    const auto* move_center = row(".spo_move_center");
    ASSERT_NE(move_center, nullptr);
    EXPECT_EQ(move_center->min, std::nullopt);
    EXPECT_EQ(move_center->max, 500.0);
    EXPECT_EQ(row(".fill_dx")->min, 0.000001);
    EXPECT_EQ(row(".fill_dy")->min, 0.000001);

    const auto* thickness = row(".board_thickness");
    ASSERT_NE(thickness, nullptr);
    EXPECT_EQ(thickness->kind, AttrKind::Float);
    EXPECT_EQ(thickness->min, 0.0);
    EXPECT_EQ(thickness->max, 10.0);
    EXPECT_EQ(thickness->unit_class, "MIL_MICRON");

    const auto* smd = row(".smd");
    ASSERT_NE(smd, nullptr);
    EXPECT_EQ(smd->kind, AttrKind::Boolean);
    EXPECT_EQ(std::vector<std::string_view>(smd->entities.begin(), smd->entities.end()),
              std::vector<std::string_view>{"FEATURE"});

    EXPECT_EQ(row(".imp_constraint_id")->max, 232.0);
    EXPECT_EQ(row(".design_origin_x")->min, -254000000.0);
    EXPECT_EQ(row(".spacing_req")->unit_class, "MILS_");
    EXPECT_TRUE(row(".drill_flag")->obsolete);
    EXPECT_EQ(row(".package_type")->min, 1.0);
    EXPECT_EQ(row(".package_type")->max, 64.0);
}

} // namespace
} // namespace tarvek::odb
