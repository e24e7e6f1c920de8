/*
 * Tests the ordering helpers used by the lists: BOM rows by default and by column, the BOM column
 * lists, designator and tag texts, changes by area, nets by name, palette results and outline
 * crossings. The BOM helpers take accessor callables for quantity, part and cell text, so the
 * test's own Row type works with them. Each test builds rows with known ids and compares the order
 * of ids after sorting.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

#include "app/sort_orders.h"

namespace tarvek::app {
namespace {

// id records build order, so the sorted ids show both the sort key and how ties were kept.
struct Row {
    std::vector<std::string> designators;
    std::string part;
    std::map<std::string, std::string> cells;
    int id = 0;
};
// Quantity is the number of designators.
auto qty = [](const Row& r) { return std::uint64_t(r.designators.size()); };
auto part = [](const Row& r) -> const std::string& { return r.part; };
// Part and Designators are worked out from the row, other keys come from the cells map, and a
// missing key gives an empty string.
auto cell = [](const Row& r, const std::string& key) {
    if (key == "Part") return r.part;
    if (key == "Designators") return designators_text(r.designators);
    auto it = r.cells.find(key);
    return it == r.cells.end() ? std::string() : it->second;
};

// Fills n designators named X0 to X(n-1), which only set the quantity.
Row row(int id, std::size_t n, std::string p, std::map<std::string, std::string> cells = {}) {
    Row r;
    for (std::size_t i = 0; i < n; ++i)
        r.designators.push_back("X" + std::to_string(i));
    r.part = std::move(p);
    r.cells = std::move(cells);
    r.id = id;
    return r;
}

std::vector<int> ids(const std::vector<Row>& rows) {
    std::vector<int> out;
    for (const Row& r : rows)
        out.push_back(r.id);
    return out;
}

TEST(SortOrders, BomRowsDefault) {
    std::vector<Row> rows{row(1, 2, "C5"), row(2, 10, "R1"), row(3, 2, "C5"), row(4, 2, "c5"),
                          row(5, 2, "R1")};
    sort_bom_rows_default(rows, qty, part);
    // Qty 10 first, then byte order of the part (upper case before lower case), build order on ties.
    EXPECT_EQ(ids(rows), (std::vector<int>{2, 1, 3, 5, 4}));
}

TEST(SortOrders, BomRowsByColumn) {
    struct Case {
        std::string key;
        bool ascending;
        std::vector<int> expected;
    };
    auto make = [] {
        Row a = row(1, 10, "abc", {{"value", "10k"}});
        Row b = row(2, 2, "ABC");
        Row c = row(3, 2, "zzz", {{"value", "1k"}});
        c.designators = {"C2"};
        a.designators = {"C10", "C11"};
        return std::vector<Row>{a, b, c};
    };
    const Case cases[] = {
        {"Qty", true, {3, 1, 2}},         // 1 < 2 < 2 (numbers, not texts)
        {"Qty", false, {1, 2, 3}},        //
        {"Designators", true, {1, 3, 2}}, // "C10, C11" before "C2": texts, not numbers
        {"Part", false, {3, 1, 2}},       // abc and ABC tie: default order kept when descending
        {"value", true, {2, 1, 3}},       // missing cell (empty) first ascending
        {"value", false, {3, 1, 2}},      // and last descending
    };
    for (const Case& c : cases) {
        auto rows = make();
        // After this a and b both have quantity 2 and c has 1, so the Qty cases test a tie. The
        // value cases compare "10k" with "1k" as texts: '0' sorts before 'k'.
        rows[1].designators = {"X0", "X1"};
        sort_bom_rows_by_column(rows, c.key, c.ascending, qty, cell);
        EXPECT_EQ(ids(rows), c.expected) << c.key << (c.ascending ? " asc" : " desc");
    }
}

TEST(SortOrders, BomColumns) {
    // Fixed columns come first. The attribute "part" is absent beside the built-in Part, the exact
    // duplicate "value" appears once, while "value" and "Value" both stay. The rest are sorted by
    // lower-cased name.
    std::vector<std::string> attrs{"value", "TOLERANCE", "part", "Value", "alpha", "value"};
    EXPECT_EQ(available_bom_columns(attrs),
              (std::vector<std::string>{"Qty", "Designators", "Part", "Package", "Side", "Fitted", "alpha",
                                        "TOLERANCE", "value", "Value"}));
    const auto available = available_bom_columns(std::vector<std::string>{"value"});
    auto shown = order_bom_columns({"Qty", "Part"}, available, "Designators");
    // Designators was not shown, so it is added, and placed after Qty as in the available order.
    EXPECT_EQ(shown, (std::vector<std::string>{"Qty", "Designators", "Part"}));
    shown = order_bom_columns({"Qty", "Fitted", "Part", "old"}, available, "value");
    // Known columns are reordered to follow the available order (Part before Fitted), and the
    // unknown column old is kept at the end.
    EXPECT_EQ(shown, (std::vector<std::string>{"Qty", "Part", "Fitted", "value", "old"}));
    // Fitted is already shown, so naming it again removes it.
    EXPECT_EQ(order_bom_columns(shown, available, "Fitted"),
              (std::vector<std::string>{"Qty", "Part", "value", "old"}));
    // Lower-cased order uses the full Unicode mapping.
    std::vector<std::string> names{"\xC3\x89t\xC3\xA9", "zeta",
                                   "\xC3\xA9"
                                   "a"};
    // In raw bytes the third name would sort before the first. The expected order swaps them,
    // which holds only if lower-casing makes their leading characters equal, so 'a' and 't'
    // decide.
    sort_bom_column_names(names);
    EXPECT_EQ(names, (std::vector<std::string>{"zeta",
                                               "\xC3\xA9"
                                               "a",
                                               "\xC3\x89t\xC3\xA9"}));
}

TEST(SortOrders, DesignatorsAndTags) {
    // Duplicates are dropped with first-seen order kept. R10 stays before R2, so there is no
    // numeric sorting. The names are joined with ", ".
    EXPECT_EQ(designators_text({"R10", "R2", "R10"}), "R10, R2");
    EXPECT_EQ(designators_text({}), "");
    // Duplicates are removed and the tags are sorted.
    EXPECT_EQ(tag_choices({"power", "EMC", "power"}), (std::vector<std::string>{"EMC", "power"}));
}

TEST(SortOrders, ChangesByArea) {
    std::vector<design::Change> changes(5);
    const double areas[] = {0.0, 2.5, std::numeric_limits<double>::quiet_NaN(), 2.5, 7.0};
    for (int i = 0; i < 5; ++i)
        changes[i].area_mm2 = areas[i];
    std::vector<std::size_t> idx{0, 1, 2, 3, 4};
    // With false the indices keep their given order, NaN included.
    sort_changes_by_area(idx, changes, false);
    EXPECT_EQ(idx, (std::vector<std::size_t>{0, 1, 2, 3, 4}));
    sort_changes_by_area(idx, changes, true);
    // With true the NaN comes first, then the largest area down to the smallest. The two 2.5 areas
    // keep index order, 1 before 3.
    EXPECT_EQ(idx, (std::vector<std::size_t>{2, 4, 1, 3, 0}));
}

TEST(SortOrders, NetsAndPalette) {
    std::vector<std::string> nets{"N2", "N10", "GND", "clk"};
    std::vector<std::size_t> idx{0, 1, 2, 3};
    sort_nets_by_name(idx, nets);
    // Byte order of the names: GND, N10, N2, then clk. N10 comes before N2 because names are
    // texts, and upper case comes before lower case.
    EXPECT_EQ(idx, (std::vector<std::size_t>{2, 1, 0, 3}));

    std::vector<std::pair<std::int32_t, std::uint64_t>> results;
    // 75 results, each third scoring 50 (ids 0, 3, …, 72, 25 in all) and the rest -5.
    for (std::uint64_t i = 0; i < 75; ++i)
        results.emplace_back(std::int32_t(i % 3 == 0 ? 50 : -5), i);
    auto blank = results;
    sort_palette_results(blank, "  \t");
    // A query of only whitespace keeps the input order, cut to 60 results. blank[1] is still id 1,
    // not the second 50.
    ASSERT_EQ(blank.size(), 60u);
    EXPECT_EQ(blank[1].second, 1u);
    sort_palette_results(results, "res");
    // A real query sorts by score high to low with ties by id. The 25 scores of 50 fill 0 to 24,
    // ending at id 72, then -5 starts with id 1, and the list is cut to 60.
    ASSERT_EQ(results.size(), 60u);
    EXPECT_EQ(results[0], (std::pair<std::int32_t, std::uint64_t>{50, 0}));
    EXPECT_EQ(results[24], (std::pair<std::int32_t, std::uint64_t>{50, 72}));
    EXPECT_EQ(results[25], (std::pair<std::int32_t, std::uint64_t>{-5, 1}));
}

TEST(SortOrders, OutlineCrossings) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<std::pair<float, std::int32_t>> xs{{2.0f, 1},  {-0.0f, 2}, {0.0f, 3},      {nan, 4},
                                                   {-1.0f, 5}, {2.0f, 6},  {-INFINITY, 7}, {-nan, 8}};
    sort_outline_crossings(xs);
    std::vector<std::int32_t> order;
    for (auto& x : xs)
        order.push_back(x.second);
    // A total order by sign: the negative NaN first, then -inf, -1, -0 before +0, 2 and 2 in input
    // order (1 then 6), and the positive NaN last.
    EXPECT_EQ(order, (std::vector<std::int32_t>{8, 7, 5, 2, 3, 1, 6, 4}));
}

} // namespace
} // namespace tarvek::app
