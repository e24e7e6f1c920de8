// The bill of materials' lines, columns, sort and column widths.

#include <gtest/gtest.h>

#include <cmath>

#include "app/panels/bom_table.h"

namespace tarvek::app {
namespace {

using Props = std::vector<std::pair<std::string, std::string>>;

// Builds a placed component for these tests. By default it is on the top side and fitted; `fitted`
// is stored as `populated`, and the properties keep their given order and name case.
design::PlacedComponent comp(std::string designator, std::string part, std::string package, Props props = {},
                             bool bottom = false, bool fitted = true) {
    design::PlacedComponent c;
    c.designator = std::move(designator);
    c.part = std::move(part);
    c.package = std::move(package);
    c.properties = std::move(props);
    c.bottom = bottom;
    c.populated = fitted;
    return c;
}

// R2 and R1 carry "value" and "Value" with the same text and still share a line. The attribute
// name's case does not split a line, but the value's case does.
TEST(BomRows, GroupByPartPackageValueAndFitted) {
    const std::vector<design::PlacedComponent> cs = {
        comp("R2", "RES", "0402", {{"value", "10k"}}),
        comp("R10", "RES", "0402", {{"VALUE", "10K"}}), // another value: letter case matters
        comp("R1", "RES", "0402", {{"Value", "10k"}}, true),
        comp("R3", "RES", "0402", {{"value", "10k"}}, false, false), // not fitted: a line of its own
        comp("C1", "CAP", "0603"),
        comp("C2", "CAP", "0603", {{"Tolerance", "5%"}}), // no value: groups with C1
    };
    // Lines come in order of their first component: {R2, R1}, {R10}, {R3}, {C1, C2}.
    const std::vector<BomRow> rows = build_bom_rows(cs);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].designators, "R2, R1"); // component order, not sorted
    // R2 is on top and R1 on the bottom, so the shared line's side is "both".
    EXPECT_EQ(rows[0].side, "both");
    EXPECT_EQ(bom_cell_text(rows[0], "Qty"), "2");
    EXPECT_EQ(rows[1].designators, "R10");
    EXPECT_EQ(bom_cell_text(rows[1], "VALUE"), "10K");
    EXPECT_EQ(bom_cell_text(rows[2], "Fitted"), "no");
    EXPECT_EQ(bom_cell_text(rows[0], "Fitted"), "yes");
    // Attributes merged by exact name: R2 has "value", R1 "Value", so each varies over the line.
    EXPECT_EQ(bom_cell_text(rows[0], "value"), "(varies)");
    EXPECT_EQ(bom_cell_text(rows[0], "Value"), "(varies)");
    EXPECT_EQ(bom_cell_text(rows[3], "Tolerance"), "(varies)"); // C1 lacks it
    // An attribute that no member of the line has gives empty text rather than "(varies)".
    EXPECT_EQ(bom_cell_text(rows[3], "missing"), "");
    EXPECT_EQ(rows[3].side, "top");
    // No components give no lines.
    EXPECT_TRUE(build_bom_rows({}).empty());
}

TEST(BomColumns, FullListShownColumnsAndToggling) {
    const std::vector<design::PlacedComponent> cs = {
        comp("U1", "A", "P", {{"qty", "1"}, {"SIDE", "x"}, {"value", "1"}, {"Value", "2"}, {"MPN", "m"}}),
        comp("U2", "B", "P", {{"Manufacturer", "acme"}, {"tolerance", "1%"}}),
    };
    const std::vector<BomRow> rows = build_bom_rows(cs);
    // The six fixed columns come first. Attribute names follow, compared ignoring case, with the
    // capitalised form first on a tie. "qty" and "SIDE" match fixed columns ignoring case, so they
    // add no column of their own.
    const std::vector<std::string> full = bom_column_list(rows);
    EXPECT_EQ(full, (std::vector<std::string>{"Qty", "Designators", "Part", "Package", "Side", "Fitted",
                                              "Manufacturer", "MPN", "tolerance", "Value", "value"}));
    // With no preference, every column of the full list except "tolerance" is shown.
    EXPECT_EQ(shown_bom_columns(full, std::nullopt),
              (std::vector<std::string>{"Qty", "Designators", "Part", "Package", "Side", "Fitted",
                                        "Manufacturer", "MPN", "Value", "value"}));
    // A preference shows exactly its names the design has, in full-list order.
    const std::vector<std::string> pref = {"value", "Part", "Qty", "Elsewhere"};
    const std::vector<std::string> shown = shown_bom_columns(full, pref);
    EXPECT_EQ(shown, (std::vector<std::string>{"Qty", "Part", "value"}));
    // Toggling a hidden column on inserts it at its full-list position, here between Qty and Part.
    // Toggling a shown one off removes it.
    EXPECT_EQ(toggle_bom_column(shown, full, "Designators"),
              (std::vector<std::string>{"Qty", "Designators", "Part", "value"}));
    EXPECT_EQ(toggle_bom_column(shown, full, "Part"), (std::vector<std::string>{"Qty", "value"}));
    // An empty preference shows no columns, unlike no preference at all.
    EXPECT_TRUE(shown_bom_columns(full, std::vector<std::string>{}).empty());
}

TEST(BomSorting, HeaderClicksCycleAndTiesKeepTheDefaultOrder) {
    const std::vector<design::PlacedComponent> cs = {
        comp("C1", "c5", "X"),  comp("C2", "c5", "X"),  comp("R1", "R1", "Y"), comp("R2", "R1", "Y"),
        comp("A1", "abc", "Z"), comp("A2", "ABD", "Z"), comp("B1", "z", "Q"),
    };
    std::vector<BomRow> rows = build_bom_rows(cs);
    BomSort sort;
    sort_bom_rows(rows, sort);
    auto parts = [&] {
        std::vector<std::string> p;
        for (const BomRow& r : rows)
            p.push_back(r.part);
        return p;
    };
    // The default order puts the higher quantity first, then compares parts byte by byte. Upper
    // case sorts first, so R1 precedes c5 and ABD precedes abc.
    EXPECT_EQ(parts(), (std::vector<std::string>{"R1", "c5", "ABD", "abc", "z"}));
    // The first click on a column sorts ascending, and a second click on the same column flips it
    // to descending. Clicking another column starts ascending again.
    sort = next_bom_sort(sort, "Qty");
    EXPECT_EQ(sort, (BomSort{"Qty", true}));
    sort_bom_rows(rows, sort);
    // Ascending by quantity puts the three single lines first, and they keep their default
    // relative order.
    EXPECT_EQ(parts(), (std::vector<std::string>{"ABD", "abc", "z", "R1", "c5"}));
    sort = next_bom_sort(sort, "Qty");
    EXPECT_EQ(sort, (BomSort{"Qty", false}));
    sort_bom_rows(rows, sort);
    EXPECT_EQ(parts(), (std::vector<std::string>{"R1", "c5", "ABD", "abc", "z"}));
    sort = next_bom_sort(sort, "Part");
    EXPECT_EQ(sort, (BomSort{"Part", true}));
    sort_bom_rows(rows, sort);
    // Sorting by part ignores case, so abc precedes ABD here, unlike the default tie-break.
    EXPECT_EQ(parts(), (std::vector<std::string>{"abc", "ABD", "c5", "R1", "z"}));
    // A column no line has leaves the default order.
    sort_bom_rows(rows, BomSort{"Nothing", false});
    EXPECT_EQ(parts(), (std::vector<std::string>{"R1", "c5", "ABD", "abc", "z"}));
}

TEST(BomWidths, FittedByACommonCapAboveTheMinimums) {
    const std::vector<float> minimum = {40, 60, 60};
    // Fits: natural widths, capped at 400.
    EXPECT_EQ(fit_bom_widths(std::vector<float>{50, 900, 70}, minimum, 2000),
              (std::vector<float>{50, 400, 70}));
    // Too narrow: one common cap so that the sum fits.
    const std::vector<float> w = fit_bom_widths(std::vector<float>{100, 300, 200}, minimum, 400);
    // The cap c solves min(100,c) + min(300,c) + min(200,c) = 400. The first column stays at 100,
    // so 100 + 2c = 400 and c = 150, giving widths 100, 150, 150.
    EXPECT_NEAR(w[0] + w[1] + w[2], 400.0f, 0.01f);
    EXPECT_EQ(w[0], 100.0f);
    EXPECT_NEAR(w[1], 150.0f, 0.01f);
    // Narrower than the minimums: every column at its minimum.
    EXPECT_EQ(fit_bom_widths(std::vector<float>{100, 300, 200}, minimum, 50), minimum);
    // Not finite: the minimum; no columns: nothing.
    EXPECT_EQ(fit_bom_widths(std::vector<float>{NAN, 80, INFINITY}, minimum, NAN),
              (std::vector<float>{40, 80, 60}));
    EXPECT_TRUE(fit_bom_widths({}, {}, 100).empty());
    // Only the exact name "Qty" gets the narrower 40 minimum. Any other name, "qty" included, gets
    // 60.
    EXPECT_EQ(bom_min_width("Qty"), 40.0f);
    EXPECT_EQ(bom_min_width("qty"), 60.0f);
    // Index 1 is expected both when Designators is present and when it is not.
    EXPECT_EQ(bom_remainder_column(std::vector<std::string>{"Qty", "Designators", "Part"}), 1u);
    EXPECT_EQ(bom_remainder_column(std::vector<std::string>{"Qty", "Part"}), 1u);
}

} // namespace
} // namespace tarvek::app
