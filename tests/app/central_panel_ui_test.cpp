// Whole App frames of the central table views: the bill of materials (summary, header sort cycle,
// column choice, row click, no columns and more than 64) and the stack-up (built once per design,
// the note for a file without properties).

#include <gtest/gtest.h>

#include <algorithm>

#include "app/panels/stackup_table.h"
#include "panel_frames.h"
#include "support/design_builder.h"
#include "support/open_design.h"

namespace tarvek::app {
namespace {

using testing::Frames;
using ui::testing::find_run;

using Props = std::vector<std::pair<std::string, std::string>>;

design::PlacedComponent comp(std::string designator, std::string part, Props props = {}) {
    design::PlacedComponent c;
    c.designator = std::move(designator);
    c.part = std::move(part);
    c.package = "0402";
    c.properties = std::move(props);
    c.bounds.add_point(0, 0);
    c.bounds.add_point(1'000'000, 500'000);
    return c;
}

engine::OpenDesign with_components(std::vector<design::PlacedComponent> cs) {
    design::Design d;
    d.components = std::move(cs);
    return engine::OpenDesign(std::move(d));
}

TEST(BomView, SummaryHeaderSortCycleAndRowClick) {
    Frames f;
    f.app->restore_view_setup(
        with_components({comp("R1", "RES"), comp("R2", "RES"), comp("C1", "CAP", {{"MPN", "GRM155"}})}));
    f.app->design_view.central_view = CentralView::Bom;
    f.frame();
    f.frame();
    EXPECT_TRUE(f.shows("Bill of materials"));
    EXPECT_TRUE(f.shows("2 lines · 3 components · from the component layers"));
    EXPECT_TRUE(f.shows("R1, R2"));
    EXPECT_TRUE(f.shows("GRM155")); // MPN is shown without a saved choice
    const ui::testing::TextRun* qty = find_run(f.ui, "Qty");
    ASSERT_TRUE(qty);
    const ImVec2 at = qty->centre();
    f.click(at);
    EXPECT_EQ(f.app->bom_sort, (BomSort{"Qty", true}));
    f.frame();
    EXPECT_TRUE(f.shows("Qty ↑"));
    f.click(at);
    EXPECT_EQ(f.app->bom_sort, (BomSort{"Qty", false}));
    f.frame();
    EXPECT_TRUE(f.shows("Qty ↓"));
    // Frames that change nothing build nothing.
    EXPECT_EQ(f.app->bom_state.builds, 1u);
    // A click on a line selects its components and shows the board.
    const ui::testing::TextRun* line = find_run(f.ui, "C1");
    ASSERT_TRUE(line);
    f.click(line->centre());
    EXPECT_EQ(f.app->design_view.central_view, CentralView::Board);
}

TEST(BomView, NoColumnsNoComponentsAndMoreThan64Columns) {
    Frames f;
    f.app->restore_view_setup(with_components({}));
    f.app->design_view.central_view = CentralView::Bom;
    f.frame();
    EXPECT_TRUE(f.shows("0 lines · 0 components · from the component layers"));
    f.app->prefs.bom_columns = std::vector<std::string>{};
    f.frame();
    EXPECT_TRUE(f.app->bom_state.shown_columns.empty());

    Props props;
    for (int i = 0; i < 90; ++i)
        props.emplace_back("attr" + std::to_string(i), std::to_string(i));
    std::vector<design::PlacedComponent> cs;
    for (int i = 0; i < 300; ++i)
        cs.push_back(comp("U" + std::to_string(i), "P" + std::to_string(i % 7), props));
    f.app->restore_view_setup(with_components(std::move(cs)));
    f.app->design_view.central_view = CentralView::Bom;
    f.app->prefs.bom_columns.reset();
    f.frame();
    const std::uint64_t builds = f.app->bom_state.builds;
    std::vector<std::string> all = f.app->bom_state.full_columns;
    ASSERT_EQ(all.size(), 96u);
    f.app->prefs.bom_columns = all;
    f.frame();
    f.frame(ui::FrameInput{}.move(600, 400).wheel(0, -20));
    EXPECT_EQ(f.app->bom_state.shown_columns.size(), 96u);
    EXPECT_EQ(f.app->bom_state.builds, builds);
}

TEST(StackupView, BuiltOncePerDesignWithTheNoteForAFileWithoutProperties) {
    test::DesignBuilder b = test::minimal_design();
    Frames f;
    f.app->restore_view_setup(test::open_design_ok(b));
    f.app->design_view.central_view = CentralView::Stackup;
    f.frame();
    f.app->design_view.central_view = CentralView::Board;
    f.frame();
    f.app->design_view.central_view = CentralView::Stackup;
    f.frame();
    EXPECT_EQ(f.app->stackup_state.builds, 1u);
    ASSERT_TRUE(f.app->stackup_cache.has_value());
    EXPECT_EQ(f.app->stackup_cache->rows.size(), 2u);
    EXPECT_TRUE(f.shows("Board stack-up"));
    EXPECT_TRUE(f.shows("No thicknesses or materials in this file"));
    EXPECT_TRUE(f.shows("2 copper layers · total 0.000 mm (some thicknesses unknown)"));
    EXPECT_TRUE(f.shows("Copper (signal)"));
    // Another design: the cache is emptied, and built anew on its first stack-up frame.
    f.app->restore_view_setup(test::open_design_ok(b));
    EXPECT_FALSE(f.app->stackup_cache.has_value());
    EXPECT_EQ(f.app->design_view.central_view, CentralView::Board);
    f.app->design_view.central_view = CentralView::Stackup;
    f.frame();
    EXPECT_EQ(f.app->stackup_state.builds, 2u);
    // A design without stack-up layers says so.
    f.app->restore_view_setup(with_components({}));
    f.app->design_view.central_view = CentralView::Stackup;
    f.frame();
    EXPECT_TRUE(
        f.shows("This design has no stack-up: it lists no copper, dielectric or solder mask layers."));
}

// At 1440 x 900 with both side panels the stack-up table shows only its first columns: Shift with the
// wheel scrolls it sideways, and the Layer column stays where it is, naming the rows.
TEST(StackupView, ShiftWheelScrollsSidewaysUnderTheLayerColumn) {
    Frames f({1440, 900});
    f.app->prefs.sidebar_open = true;
    f.app->prefs.comments_open = true;
    f.app->restore_view_setup(with_components({}));
    design::StackupTable table;
    for (int i = 0; i < 6; ++i) {
        design::StackupRow r;
        r.name = "LAYER_" + std::to_string(i);
        r.kind = i % 2 ? design::StackupRowKind::Dielectric : design::StackupRowKind::Copper;
        r.thickness = 35.0;
        r.thickness_source = "layer thickness";
        table.rows.push_back(r);
    }
    f.app->stackup_cache = table;
    f.app->design_view.central_view = CentralView::Stackup;
    f.frame();
    f.frame();
    // The table's cells (the cross-section writes the names too, farther left).
    auto table_run = [&](std::string_view text) -> std::optional<ui::testing::TextRun> {
        const auto all = f.find_all(text);
        if (all.empty()) return std::nullopt;
        return *std::max_element(all.begin(), all.end(),
                                 [](const auto& a, const auto& b) { return a.min.x < b.min.x; });
    };
    const auto layer = table_run("Layer"), name = table_run("LAYER_2"), material = table_run("Material");
    ASSERT_TRUE(layer && name && material);
    const ImVec2 over = name->centre();
    f.frame(ui::FrameInput{}.move(over.x, over.y).key(ui::Key::LeftShift, true).wheel(0, -3));
    f.frame(ui::FrameInput{}.key(ui::Key::LeftShift, false));
    f.frame();
    const auto layer_after = table_run("Layer"), name_after = table_run("LAYER_2"),
               material_after = table_run("Material");
    ASSERT_TRUE(layer_after && name_after && material_after);
    EXPECT_LT(material_after->min.x, material->min.x - 20); // scrolled sideways
    EXPECT_EQ(material_after->min.y, material->min.y);      // not up or down
    EXPECT_EQ(name_after->min.y, name->min.y);
    EXPECT_EQ(layer_after->min.x, layer->min.x); // the Layer column stays
    EXPECT_EQ(name_after->min.x, name->min.x);
    EXPECT_FALSE(f.shows("No dielectric layers in this file"));
}

// A stack-up of copper without a dielectric between (its total far short of the board's thickness)
// says that the file lists none.
TEST(StackupView, CopperWithoutDielectricsSaysSo) {
    Frames f;
    f.app->restore_view_setup(with_components({}));
    design::StackupTable table;
    table.board_thickness = 1575.0;
    for (const char* n : {"TOP", "GND", "BOTTOM"}) {
        design::StackupRow r;
        r.name = n;
        r.kind = design::StackupRowKind::Copper;
        r.thickness = 35.0;
        table.rows.push_back(r);
    }
    f.app->stackup_cache = table;
    f.app->design_view.central_view = CentralView::Stackup;
    f.frame();
    f.frame();
    EXPECT_TRUE(f.shows("3 copper layers · total 0.105 mm · specified 1.575 mm"));
    EXPECT_TRUE(f.shows("No dielectric layers in this file"));
    EXPECT_NE(stackup_no_dielectrics_text(table, Units::Mm).find("a board thickness of 1.575 mm."),
              std::string::npos);
}

// Every slab of the cross-section stands out from the card behind it in both themes: by its fill, or,
// for silkscreen white on the light theme's white card, by its edge.
TEST(StackupView, EverySlabStandsOutFromTheCardInBothThemes) {
    // A drawn colour seen over the card: straight alpha blended onto it; its lightness 0..1.
    auto luma_over = [](ImU32 col, ui::Rgba card) {
        const float a = float((col >> IM_COL32_A_SHIFT) & 0xFF) / 255.0f;
        auto ch = [&](int shift, std::uint8_t under) {
            return float((col >> shift) & 0xFF) * a + float(under) * (1.0f - a);
        };
        return (0.2126f * ch(IM_COL32_R_SHIFT, card.r) + 0.7152f * ch(IM_COL32_G_SHIFT, card.g) +
                0.0722f * ch(IM_COL32_B_SHIFT, card.b)) /
               255.0f;
    };
    for (const ui::ThemeChoice theme : {ui::ThemeChoice::Light, ui::ThemeChoice::Dark}) {
        SCOPED_TRACE(int(theme));
        Frames f;
        f.app->prefs.theme = theme;
        ui::set_theme_choice(f.ui, theme);
        const ui::ThemeColors& c = theme == ui::ThemeChoice::Light ? ui::kLightColors : ui::kDarkColors;
        f.app->restore_view_setup(with_components({}));
        design::StackupTable table;
        const std::pair<const char*, design::StackupRowKind> rows[] = {
            {"SST", design::StackupRowKind::SilkScreen}, {"SMT", design::StackupRowKind::SolderMask},
            {"TOP", design::StackupRowKind::Copper},     {"CORE", design::StackupRowKind::Dielectric},
            {"BOT", design::StackupRowKind::Copper},     {"SPB", design::StackupRowKind::SolderPaste}};
        for (const auto& [name, kind] : rows) {
            design::StackupRow r;
            r.name = name;
            r.kind = kind;
            r.thickness = kind == design::StackupRowKind::Dielectric ? 1500.0 : 20.0;
            table.rows.push_back(r);
        }
        f.app->stackup_cache = table;
        f.app->design_view.central_view = CentralView::Stackup;
        f.frame();
        f.frame();
        ImDrawData* dd = f.ui.draw_data();
        ASSERT_TRUE(dd);
        for (const design::StackupRow& r : table.rows) {
            SCOPED_TRACE(r.name);
            const ImU32 fill = ui::to_imgui(stackup_slab_colour(r));
            // The slab: the box of its fill's vertices (the only thing drawn in that colour).
            float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
            for (int n = 0; n < dd->CmdListsCount; ++n)
                for (const ImDrawVert& v : dd->CmdLists[n]->VtxBuffer)
                    if (v.col == fill)
                        x0 = std::min(x0, v.pos.x), y0 = std::min(y0, v.pos.y), x1 = std::max(x1, v.pos.x),
                        y1 = std::max(y1, v.pos.y);
            ASSERT_LT(x0, x1);
            // The strongest contrast to the card among the fill and what is drawn on the slab's edge.
            float best = std::fabs(luma_over(fill, c.card) - luma_over(ui::to_imgui(c.card), c.card));
            for (int n = 0; n < dd->CmdListsCount; ++n)
                for (const ImDrawVert& v : dd->CmdLists[n]->VtxBuffer) {
                    const bool on_edge = v.pos.x >= x0 - 1.5f && v.pos.x <= x1 + 1.5f &&
                                         v.pos.y >= y0 - 1.5f && v.pos.y <= y1 + 1.5f &&
                                         (std::fabs(v.pos.x - x0) < 1.5f || std::fabs(v.pos.x - x1) < 1.5f ||
                                          std::fabs(v.pos.y - y0) < 1.5f || std::fabs(v.pos.y - y1) < 1.5f);
                    const bool a_fill = std::any_of(table.rows.begin(), table.rows.end(), [&](const auto& o) {
                        return v.col == ui::to_imgui(stackup_slab_colour(o)); // its neighbours' too
                    });
                    if (on_edge && !a_fill && ((v.col >> IM_COL32_A_SHIFT) & 0xFF) != 0)
                        best = std::max(best, std::fabs(luma_over(v.col, c.card) -
                                                        luma_over(ui::to_imgui(c.card), c.card)));
                }
            EXPECT_GT(best, 0.2f);
        }
    }
}

} // namespace
} // namespace tarvek::app
