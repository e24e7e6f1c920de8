// The compare-changes list: counts that ignore the filter, the area line and bars with a board area of
// 0, the shown list with its filter and "Largest first", the Planes row only with a plane layer, and
// ending the comparison from the list.

#include <gtest/gtest.h>

#include "app/panels/changes_list.h"
#include "panel_frames.h"

namespace tarvek::app {
namespace {

using design::ChangeKind;
using design::ChangeSubject;
using testing::Frames;

design::Change change(ChangeKind kind, ChangeSubject subject, std::string title, double area = 0.0,
                      std::string layer = "", std::string detail = "") {
    design::Change c;
    c.kind = kind;
    c.subject = subject;
    c.title = std::move(title);
    c.area_mm2 = area;
    c.layer_name = std::move(layer);
    c.detail = std::move(detail);
    return c;
}

design::CompareResult sample() {
    design::CompareResult r;
    r.changes = {
        change(ChangeKind::Added, ChangeSubject::Component, "U7"),
        change(ChangeKind::Removed, ChangeSubject::Net, "NetC12_2"),
        change(ChangeKind::Changed, ChangeSubject::Feature, "Line 0.2 mm", 0.5, "TOP", "width 0.1 → 0.2"),
        change(ChangeKind::Moved, ChangeSubject::Feature, "Pad", 2.0, "BOTTOM"),
        change(ChangeKind::Added, ChangeSubject::Feature, "Via", 0.5, "TOP")};
    r.changes_dropped = {3, 0, 0, 0};
    r.board_area_mm2 = 0.0;
    return r;
}

TEST(ChangesList, CountsAreasAndTheShownList) {
    const design::CompareResult r = sample();
    const ChangeCounts counts = change_counts(r);
    EXPECT_EQ(counts.rows[0], (std::array<std::uint64_t, 4>{1, 0, 0, 0})); // components
    EXPECT_EQ(counts.rows[1], (std::array<std::uint64_t, 4>{0, 1, 0, 0})); // nets
    EXPECT_EQ(counts.rows[2], (std::array<std::uint64_t, 4>{4, 0, 1, 1})); // features, with those left out
    EXPECT_DOUBLE_EQ(counts.feature_area_mm2, 3.0);
    // Board area 0: no share of it; bars drawn full.
    EXPECT_EQ(feature_area_text(3.0, 0.0), "Features changed cover 3.00 mm²");
    EXPECT_EQ(feature_area_text(0.0, 200.0),
              "Features changed cover < 0.01 mm² · 0.0% of the board area, counted per layer");
    EXPECT_FLOAT_EQ(area_bar_fraction(0.5, 0.0), 1.0f);
    EXPECT_FLOAT_EQ(area_bar_fraction(1e-6, 10'000.0), 0.08f);
    EXPECT_NEAR(area_bar_fraction(10.0, 10'000.0), std::log10(1001.0) / std::log10(1'000'001.0), 1e-6);

    ChangeFilter filter;
    EXPECT_EQ(shown_changes(r, filter), (std::vector<std::size_t>{0, 1, 2, 3, 4}));
    filter.largest_first = true; // equal sizes keep the list's order; sizes 0 last
    EXPECT_EQ(shown_changes(r, filter), (std::vector<std::size_t>{3, 2, 4, 0, 1}));
    filter.largest_first = false;
    filter.search = "  TOP ";
    EXPECT_EQ(shown_changes(r, filter), (std::vector<std::size_t>{2, 4}));
    filter.search = "WIDTH";
    EXPECT_EQ(shown_changes(r, filter), (std::vector<std::size_t>{2}));
    filter.search.clear();
    filter.subject = std::uint8_t(ChangeSubject::Feature);
    filter.shown_kinds[std::size_t(ChangeKind::Added)] = false;
    EXPECT_EQ(shown_changes(r, filter), (std::vector<std::size_t>{2, 3}));
    filter.shown_kinds = {false, false, false, false};
    filter.subject = 255;
    EXPECT_TRUE(shown_changes(r, filter).empty());
}

struct Comparing : ::testing::Test {
    Frames f;
    void SetUp() override {
        f.app->restore_view_setup(engine::OpenDesign(design::Design{}));
        f.app->open_design->design.name = "rev-a";
        Comparison c;
        design::Design after;
        after.name = "rev-b";
        c.revision = std::make_unique<engine::OpenDesign>(std::move(after));
        c.result = sample();
        f.app->compare_view.comparison = std::move(c);
        f.app->compare_view.right_panel_mode = RightPanelMode::Changes;
    }
};

TEST_F(Comparing, CountLineFollowsTheFilterAndTheGridDoesNot) {
    f.frame();
    EXPECT_TRUE(f.shows("Before") && f.shows("rev-a")); // the double blanks split the runs read back
    EXPECT_TRUE(f.shows("After") && f.shows("rev-b"));
    EXPECT_TRUE(f.shows("Changes 5"));
    EXPECT_TRUE(f.shows("5 of 5 changes"));
    EXPECT_TRUE(f.shows("Features changed cover 3.00 mm²"));
    EXPECT_FALSE(f.shows("Planes")); // neither revision has a plane layer
    EXPECT_TRUE(f.shows("Added feature · Via"));
    const auto* chip = f.find_last("Added"); // the kind chip, below the grid's header of that name
    ASSERT_TRUE(chip);
    f.click(chip->centre());
    EXPECT_FALSE(f.app->compare_view.comparison->filter.shown_kinds[0]);
    EXPECT_TRUE(f.shows("3 of 5 changes"));
    EXPECT_EQ(f.app->changes_state.counts.rows[2][0], 4u);
    // The shown list is rebuilt only when the filter changes.
    const std::uint64_t builds = f.app->changes_state.builds;
    f.frame();
    EXPECT_EQ(f.app->changes_state.builds, builds);
    // With a plane layer the grid has its Planes row and the subject choice its option.
    board::BoardLayer plane;
    plane.negative = true;
    f.app->compare_view.comparison->revision->design.board.layers.push_back(plane);
    f.app->changes_state.counts_valid = false;
    f.frame();
    EXPECT_TRUE(f.shows("Planes"));
    // A count wider than its column's heading widens the column: the next column starts after it.
    f.app->compare_view.comparison->result.changes_dropped = {1'234'567, 0, 0, 0};
    f.app->changes_state.counts_valid = false;
    f.frame();
    const auto wide = f.find_all("1234568");
    const auto removed = f.find_all("Removed"); // the grid's heading, above the kind chip
    ASSERT_TRUE(!wide.empty() && !removed.empty());
    EXPECT_GE(removed.front().min.x, wide.front().max.x + 9.0f);
}

// Whether the last frame filled anything in `colour` inside [min, max].
bool filled_in(const ui::UiCtx& ui, ImVec2 min, ImVec2 max, ui::Rgba colour) {
    const ImU32 want = ui::to_imgui(colour);
    const ImDrawData* dd = ui.draw_data();
    for (int n = 0; dd && n < dd->CmdListsCount; ++n)
        for (const ImDrawVert& v : dd->CmdLists[n]->VtxBuffer)
            if (v.col == want && v.pos.x >= min.x && v.pos.x <= max.x && v.pos.y >= min.y && v.pos.y <= max.y)
                return true;
    return false;
}

TEST_F(Comparing, SwitchesShowTheirStateAndLargestFirstSorts) {
    const bool dark = ui::theme_colors(f.ui).dark != 0;
    const ui::Rgba on = dark ? ui::rgb(0xE5E5E5) : ui::rgb(0x171717);
    const ui::Rgba off = dark ? ui::rgb(0x404040) : ui::rgb(0xD4D4D4);
    // The switch left of its label, once its animation has settled.
    const auto track = [&](std::string_view label) {
        for (int i = 0; i < 30; ++i)
            f.frame();
        const auto* r = f.find(label);
        EXPECT_TRUE(r) << label;
        if (!r) return std::pair<ImVec2, ImVec2>{};
        return std::pair<ImVec2, ImVec2>{{r->min.x - 50, r->min.y - 6}, {r->min.x - 1, r->max.y + 6}};
    };
    auto [mark_min, mark_max] = track("Mark changes on the board");
    EXPECT_TRUE(filled_in(f.ui, mark_min, mark_max, on));
    auto [largest_min, largest_max] = track("Largest first");
    EXPECT_TRUE(filled_in(f.ui, largest_min, largest_max, off));
    EXPECT_FALSE(filled_in(f.ui, largest_min, largest_max, on));

    const auto pad_above_line = [&] {
        const auto pad = f.find_all("Moved feature · Pad"),
                   line = f.find_all("Changed feature · Line 0.2 mm");
        EXPECT_TRUE(!pad.empty() && !line.empty());
        return !pad.empty() && !line.empty() && pad.front().min.y < line.front().min.y;
    };
    EXPECT_FALSE(pad_above_line()); // the list's order: the line (0.5 mm²) above the pad (2 mm²)
    f.click({(largest_min.x + largest_max.x) / 2 + 12, (largest_min.y + largest_max.y) / 2});
    EXPECT_TRUE(f.app->compare_view.comparison->filter.largest_first);
    EXPECT_TRUE(f.app->compare_view.comparison->filter.mark_on_board);
    EXPECT_TRUE(pad_above_line()); // largest first: the pad above the line
    std::tie(largest_min, largest_max) = track("Largest first");
    EXPECT_TRUE(filled_in(f.ui, largest_min, largest_max, on));
    std::tie(mark_min, mark_max) = track("Mark changes on the board");
    EXPECT_TRUE(filled_in(f.ui, mark_min, mark_max, on));
    // The other switch turns on its own.
    f.click({(mark_min.x + mark_max.x) / 2 + 12, (mark_min.y + mark_max.y) / 2});
    EXPECT_FALSE(f.app->compare_view.comparison->filter.mark_on_board);
    EXPECT_TRUE(f.app->compare_view.comparison->filter.largest_first);
}

TEST_F(Comparing, RowClicksSelectAndEndCompareResetsTheSelection) {
    f.frame();
    ASSERT_TRUE(f.click_text("Removed net · NetC12_2"));
    EXPECT_EQ(f.app->compare_view.comparison->selected, 1u);
    EXPECT_EQ(f.app->compare_view.compare_split, 0.5f);
    ASSERT_TRUE(f.click_text("Removed net · NetC12_2")); // the selected row again: back to listing
    EXPECT_FALSE(f.app->compare_view.comparison->selected.has_value());
    f.app->picks.selection.value = std::vector<std::uint64_t>{0};
    f.app->picks.selection_on_compared = true;
    ASSERT_TRUE(f.click_text("\uE1B2"));
    EXPECT_FALSE(f.app->compare_view.comparison.has_value());
    EXPECT_TRUE(f.app->picks.selection.none());
    EXPECT_FALSE(f.app->picks.selection_on_compared);
    EXPECT_EQ(f.app->compare_view.right_panel_mode, RightPanelMode::Comments);
    EXPECT_TRUE(f.shows("Comments 0"));
}

} // namespace
} // namespace tarvek::app
