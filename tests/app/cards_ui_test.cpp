// What floats over the board, through whole frames: the selection card and its width, the toolbar's
// popups and Esc, the tools strip, the hint line and the chip, the comment editor and the right-click
// menu with its copied coordinates.

#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/board_view/tools_strip.h"
#include "board_tools_fixture.h"

namespace tarvek::app {
namespace {

using testing::kMm;
using testing::ToolsHarness;

// The box of the frame's vertices of one colour (the cards' fills are drawn in theme colours).
struct Box {
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
    int count = 0;
    float width() const { return count ? x1 - x0 : 0.0f; }
};
Box vertices_of(const ui::UiCtx& ui, ui::Rgba colour, const ScreenRect& within = {-1e9f, -1e9f, 1e9f, 1e9f}) {
    const ImU32 col = ui::to_imgui(colour);
    Box b;
    ImDrawData* dd = ui.draw_data();
    for (int n = 0; dd && n < dd->CmdListsCount; ++n)
        for (const ImDrawVert& v : dd->CmdLists[n]->VtxBuffer)
            if (v.col == col && v.pos.x >= within.min_x && v.pos.x <= within.max_x &&
                v.pos.y >= within.min_y && v.pos.y <= within.max_y) {
                b.x0 = std::min(b.x0, v.pos.x), b.y0 = std::min(b.y0, v.pos.y);
                b.x1 = std::max(b.x1, v.pos.x), b.y1 = std::max(b.y1, v.pos.y);
                ++b.count;
            }
    return b;
}

// Several frames, so that auto-sized floating areas settle.
void settle(ToolsHarness& h) {
    for (int i = 0; i < 4; ++i)
        h.frame();
}

void give_pins(design::PlacedComponent& c, int n) {
    c.pins.clear();
    for (int i = 1; i <= n; ++i)
        c.pins.push_back({std::to_string(i), 0, 0, i % 2 ? std::optional<std::string>("SIG") : std::nullopt});
}

std::size_t index_of(const App& app, const std::string& designator) {
    const auto& comps = app.open_design->design.components;
    for (std::size_t i = 0; i < comps.size(); ++i)
        if (comps[i].designator == designator) return i;
    ADD_FAILURE() << designator;
    return 0;
}

ui::Key escape() {
    return ui::Key::Escape;
}

// The selection card's area: its box in points, or an empty box when it is not shown.
Box selection_card_box(const ToolsHarness& h) {
    ImGui::SetCurrentContext(h.ui.imgui());
    Box b;
    const ImGuiWindow* w = ImGui::FindWindowByName("board-selection-card");
    if (!w || !w->WasActive) return b;
    b = {w->Pos.x, w->Pos.y, w->Pos.x + w->Size.x, w->Pos.y + w->Size.y, 1};
    return b;
}

TEST(BoardCards, SelectionCardSitsTopRightAndWidensForSeventeenPins) {
    ToolsHarness h;
    h.look_at(50, 10, 0.01f);
    h.frame();
    h.click(h.at(50.2, 10.1)); // a pad on no net
    ASSERT_NE(h.app->picks.selection.feature(), nullptr);
    settle(h);
    Box card = selection_card_box(h);
    ASSERT_GT(card.count, 0);
    EXPECT_NEAR(card.width(), kSelectionCardWidth, 1.0f);
    EXPECT_NEAR(card.x1, h.app->view_rect.max_x - 12, 1.0f);
    EXPECT_NEAR(card.y0, h.app->view_rect.min_y + 12, 1.0f);

    // One component: 16 pins keep the card narrow, 17 widen it; two components never do.
    const std::size_t u1 = index_of(*h.app, "U1");
    design::PlacedComponent& comp = h.app->open_design->design.components[u1];
    for (const auto& [pins, width] :
         {std::pair{16, kSelectionCardWidth}, std::pair{17, kWideSelectionCardWidth}}) {
        give_pins(comp, pins);
        h.app->picks.selection.value = std::vector<std::uint64_t>{u1};
        settle(h);
        card = selection_card_box(h);
        EXPECT_NEAR(card.width(), width, 1.0f) << pins << " pins";
        EXPECT_NEAR(card.x1, h.app->view_rect.max_x - 12, 1.0f);
    }
    h.app->picks.selection.value = std::vector<std::uint64_t>{u1, index_of(*h.app, "R1")};
    settle(h);
    EXPECT_NEAR(selection_card_box(h).width(), kSelectionCardWidth, 1.0f);
    // An index outside the design's list gives an empty, narrow card and no crash.
    h.app->picks.selection.value = std::vector<std::uint64_t>{9999};
    settle(h);
    EXPECT_NEAR(selection_card_box(h).width(), kSelectionCardWidth, 1.0f);
}

// The wheel and a drag act on the view only where the pointer is over the view itself: scrolling or
// dragging on a card over the board (its inspector, a slider of a popup) leaves the board in place.
// A text size met for the first time rebuilds the whole font atlas, a frame of a tenth of a second or more:
// every size the cards, menus and editors use is baked with the first frames.
TEST(BoardCards, NoCardMenuOrEditorWaitsForItsFontSize) {
    ToolsHarness h;
    settle(h);
    const std::uint64_t baked = h.ui.fonts().version();
    h.look_at(10, 20, 0.05f);
    h.click(h.at(10, 30), 1); // the right-click menu over a pad of a component
    settle(h);
    h.frame(ui::FrameInput{}.tap(escape()));
    h.click(h.at(10, 30)); // the pad's card
    settle(h);
    const auto& nets = h.app->open_design->design.net_tables.net_names;
    const auto gnd = std::find(nets.begin(), nets.end(), "GND");
    ASSERT_NE(gnd, nets.end());
    h.app->highlight_net(false, std::uint32_t(gnd - nets.begin())); // the net's card
    settle(h);
    h.app->picks.selection.value = std::vector<std::uint64_t>{index_of(*h.app, "U1")}; // a component's card
    settle(h);
    h.app->toggle_measure_mode(); // the measuring card
    h.click(h.at(10, 30));
    h.click(h.at(20, 20));
    settle(h);
    h.app->place_pending_comment(review::Anchor{review::PointAnchor{{10 * kMm, 10 * kMm}}}, "Pad on TOP",
                                 h.at(10, 10)); // the comment editor
    settle(h);
    EXPECT_EQ(h.ui.fonts().version(), baked);
}

TEST(BoardCards, WheelAndDragOverACardLeaveTheView) {
    ToolsHarness h;
    h.look_at(50, 10, 0.01f);
    h.frame();
    h.click(h.at(50.2, 10.1));
    ASSERT_NE(h.app->picks.selection.feature(), nullptr);
    settle(h);
    const Box card = selection_card_box(h);
    ASSERT_GT(card.count, 0);
    const Vec2 on_card{(card.x0 + card.x1) / 2, (card.y0 + card.y1) / 2};
    const Vec2 on_board{h.app->view_rect.min_x + 60, h.app->view_rect.max_y - 120};
    ASSERT_FALSE(on_board.x >= card.x0 && on_board.x <= card.x1 && on_board.y >= card.y0 &&
                 on_board.y <= card.y1);
    struct Case {
        const char* what;
        Vec2 at;
        bool moves;
    };
    for (const Case& c : {Case{"card", on_card, false}, Case{"board", on_board, true}}) {
        SCOPED_TRACE(c.what);
        h.frame(ui::FrameInput{}.move(c.at.x, c.at.y));
        const ViewPose before = h.app->design_view.pose;
        h.frame(ui::FrameInput{}.move(c.at.x, c.at.y).wheel(0, -1));
        h.frame();
        EXPECT_EQ(h.app->design_view.pose != before, c.moves);
        const ViewPose wheeled = h.app->design_view.pose;
        h.frame(ui::FrameInput{}.move(c.at.x, c.at.y).button(2, true));
        h.frame(ui::FrameInput{}.move(c.at.x - 30, c.at.y + 20));
        h.frame(ui::FrameInput{}.button(2, false));
        EXPECT_EQ(h.app->design_view.pose != wheeled, c.moves);
    }
}

TEST(BoardCards, CardTitlesAndZoomBoxes) {
    ToolsHarness h;
    const design::Design& d = h.app->open_design->design;
    Selection s;
    s.value = NetSelection{"GND", 1, {0, 0, 5, 5}, 1};
    EXPECT_EQ(selection_card_title(s, &d).caption, "Net");
    EXPECT_EQ(selection_card_title(s, &d).title, "GND");
    EXPECT_EQ(selection_zoom_box(s, &d), (board::BoundingBox{0, 0, 5, 5}));
    const std::size_t u1 = index_of(*h.app, "U1"), r1 = index_of(*h.app, "R1");
    s.value = std::vector<std::uint64_t>{u1};
    EXPECT_EQ(selection_card_title(s, &d).title, "U1");
    s.value = std::vector<std::uint64_t>{u1, r1, 9999};
    EXPECT_EQ(selection_card_title(s, &d).caption, "Components");
    EXPECT_EQ(selection_card_title(s, &d).title, "3 components");
    board::BoundingBox both = d.components[u1].bounds;
    board::union_box(both, d.components[r1].bounds);
    EXPECT_EQ(selection_zoom_box(s, &d), both); // the index outside the list is left out
    design::FeatureProperties f;
    f.kind = "Surface";
    f.negative = true;
    s.value = f;
    EXPECT_EQ(selection_card_title(s, &d).title, "Surface (negative)");
    s.value = std::vector<std::uint64_t>{0};
    EXPECT_EQ(selection_card_title(s, nullptr).title, ""); // the design is gone
}

TEST(BoardCards, CloseAndZoomButtonsOfTheSelectionCard) {
    ToolsHarness h;
    const std::size_t u1 = index_of(*h.app, "U1");
    h.app->picks.selection.value = std::vector<std::uint64_t>{u1};
    settle(h);
    const ScreenRect r = h.app->view_rect;
    // The buttons sit right-aligned in the card's header: Close at the far right, Zoom to beside it.
    const Vec2 close{r.max_x - 12 - 12 - 14, r.min_y + 12 + 12 + 14};
    const Vec2 zoom{close.x - 32, close.y};
    const ViewPose before = h.app->design_view.pose;
    h.click(zoom);
    EXPECT_NE(h.app->design_view.pose, before);
    EXPECT_FALSE(h.app->picks.selection.none());
    h.click(close);
    EXPECT_TRUE(h.app->picks.selection.none());
}

TEST(BoardCards, ToolbarButtonsOpenTheirPopupsAndCycleTheirChoices) {
    ToolsHarness h;
    settle(h);
    const ScreenRect r = h.app->view_rect;
    auto toolbar_button = [&](int i) { return Vec2{r.min_x + 12 + 15 + 36 * float(i), r.max_y - 12 - 15}; };
    h.click(toolbar_button(2)); // copper fills
    EXPECT_TRUE(h.app->fills_menu_open);
    h.click(toolbar_button(3)); // annotations: both open together
    EXPECT_TRUE(h.app->overlays_menu_open);
    EXPECT_TRUE(h.app->fills_menu_open);
    h.click(toolbar_button(2)); // a second click closes its own popup
    EXPECT_FALSE(h.app->fills_menu_open);
    EXPECT_TRUE(h.app->close_board_popups());
    EXPECT_FALSE(h.app->overlays_menu_open);
    EXPECT_FALSE(h.app->close_board_popups()); // none left open

    // Layer focus and crosshair cycle through their values.
    h.click(toolbar_button(1));
    EXPECT_EQ(h.app->design_view.layer_focus, LayerFocus::Monochrome);
    h.click(toolbar_button(4));
    EXPECT_EQ(h.app->prefs.crosshair, Crosshair::Small);
    h.click(toolbar_button(0));
    settle(h);
    EXPECT_FALSE(h.app->design_view.fit_requested); // taken by the board frame
}

TEST(BoardCards, EscClosesTheBoardPopupsBeforeAnythingElse) {
    ToolsHarness h;
    h.look_at(50, 10, 0.01f);
    h.frame();
    h.click(h.at(50.2, 10.1));
    ASSERT_FALSE(h.app->picks.selection.none());
    h.app->toggle_measure_mode();
    h.app->fills_menu_open = true;
    h.app->snap_menu_open = true;
    settle(h);
    // One Esc closes the popups and nothing else; the next goes to the tools.
    h.frame(ui::FrameInput{}.tap(escape()));
    h.frame();
    EXPECT_FALSE(h.app->fills_menu_open);
    EXPECT_FALSE(h.app->snap_menu_open);
    EXPECT_TRUE(h.app->board_tools.measure.measuring);
    EXPECT_FALSE(h.app->picks.selection.none());
    h.frame(ui::FrameInput{}.tap(escape()));
    h.frame();
    EXPECT_FALSE(h.app->board_tools.measure.measuring);
}

TEST(BoardCards, ToolsStripMeasureSnapAndCommentButtons) {
    ToolsHarness h;
    settle(h);
    const ScreenRect r = h.app->view_rect;
    // Measuring off and the snapping popup closed: four buttons from the right edge inwards.
    auto strip_button = [&](int from_right, int count) {
        return Vec2{r.max_x - 12 - 15 - 36 * float(count - 1 - from_right), r.max_y - 12 - 15};
    };
    // A secondary click on the measure button opens the snap settings without measuring.
    h.click(strip_button(0, 4), 1);
    EXPECT_TRUE(h.app->snap_menu_open);
    EXPECT_FALSE(h.app->board_tools.measure.measuring);
    settle(h);
    // Now five buttons: the sliders button sits after the measure button and closes the popup.
    h.click(strip_button(1, 5));
    EXPECT_FALSE(h.app->snap_menu_open);
    settle(h);
    h.click(strip_button(0, 4));
    EXPECT_TRUE(h.app->board_tools.measure.measuring);
    settle(h);
    // The point-comment button arms; clicked while armed it only disarms.
    h.click(strip_button(3, 5));
    EXPECT_TRUE(h.app->board_tools.point_comment_armed);
    EXPECT_FALSE(h.app->board_tools.measure.measuring);
    h.app->board_tools.trace.on = true; // a state the button must not touch
    settle(h);
    h.click(strip_button(2, 4));
    EXPECT_FALSE(h.app->board_tools.point_comment_armed);
    EXPECT_TRUE(h.app->board_tools.trace.on);
}

// A window of 900 x 600 with both side panels leaves the board 280 points: the strips stack instead of
// overlapping, so that every button of both still takes its click.
TEST(BoardCards, InANarrowViewTheStripsStackAndEveryButtonWorks) {
    ToolsHarness h;
    h.ui.set_screen({900, 600}, 1.0f);
    h.app->prefs.sidebar_open = true;
    h.app->prefs.comments_open = true;
    settle(h);
    const ScreenRect r = h.app->view_rect;
    ASSERT_LT(r.width(), strip_size(5, 5).x + strip_size(4, 4).x);
    const StripLayout l = strip_layout(r, 5, 4);
    h.click({r.min_x + 12 + 15 + 36 * 4, r.max_y - 12 - 15}); // the toolbar's last button: crosshair
    EXPECT_EQ(h.app->prefs.crosshair, Crosshair::Small);
    h.click({r.min_x + 12 + 15 + 36 * 3, r.max_y - 12 - 15}); // annotations
    EXPECT_TRUE(h.app->overlays_menu_open);
    h.app->close_board_popups();
    settle(h);
    h.click({r.max_x - 12 - 15 - 36 * 3, l.tools_bottom - 12 - 15}); // the tools strip's first: measure
    EXPECT_TRUE(h.app->board_tools.measure.measuring);
}

// The box of a floating area in the last frame, or an empty box when it was not shown.
Box floating_box(const ToolsHarness& h, const char* id) {
    ImGui::SetCurrentContext(h.ui.imgui());
    const ImGuiWindow* w = ImGui::FindWindowByName(id);
    if (!w || !w->WasActive) return {};
    return {w->Pos.x, w->Pos.y, w->Pos.x + w->Size.x, w->Pos.y + w->Size.y, 1};
}

// Frames while the program asks for them, as the window's loop draws them after an input (at most 20).
void frames_asked_for(ToolsHarness& h) {
    for (int i = 0; i < 20 && h.ui.repaint_requested(); ++i)
        h.frame();
}

// The toolbar's popups keep the width they are made for, frame after frame: content right-aligned to
// the area's edge once widened it by the frame's margin in every frame.
TEST(BoardCards, ToolbarPopupsKeepTheirWidth) {
    const struct {
        const char* id;
        bool App::*open;
        float width;
    } popups[] = {{"board-fills-popup", &App::fills_menu_open, 250},
                  {"board-annotations-popup", &App::overlays_menu_open, 310}};
    for (const auto& p : popups) {
        SCOPED_TRACE(p.id);
        ToolsHarness h;
        (*h.app).*p.open = true;
        settle(h);
        const Box first = floating_box(h, p.id);
        ASSERT_EQ(first.count, 1);
        EXPECT_FLOAT_EQ(first.width(), p.width);
        for (int i = 0; i < 10; ++i)
            h.frame();
        const Box later = floating_box(h, p.id);
        EXPECT_FLOAT_EQ(later.width(), p.width);
        EXPECT_FLOAT_EQ(later.x0, first.x0);
        EXPECT_FLOAT_EQ(later.y1, first.y1);
    }
}

// Measure adds the snap settings button to the tools strip, which the toolkit sizes a frame late: the
// strip asks for the frames that place it again, so that without another input it ends flush with the
// view's right edge in one row, in a wide view and in a narrow one where it stands above the toolbar.
TEST(BoardCards, ToolsStripSettlesInTheFramesItAsksFor) {
    for (const bool narrow : {false, true}) {
        SCOPED_TRACE(narrow);
        ToolsHarness h;
        if (narrow) {
            h.ui.set_screen({900, 600}, 1.0f);
            h.app->prefs.sidebar_open = true;
            h.app->prefs.comments_open = true;
        }
        settle(h);
        const ScreenRect r = h.app->view_rect;
        const float bottom = strip_layout(r, 5, 4).tools_bottom;
        h.click({r.max_x - 12 - 15 - 36 * 3, bottom - 12 - 15}); // measure, the first of four
        ASSERT_TRUE(h.app->board_tools.measure.measuring);
        frames_asked_for(h);
        const Box strip = floating_box(h, "board-tools-strip");
        ASSERT_EQ(strip.count, 1);
        EXPECT_FLOAT_EQ(strip.x1, r.max_x);
        EXPECT_FLOAT_EQ(strip.y1, strip_layout(r, 5, 5).tools_bottom);
        EXPECT_FLOAT_EQ(strip.width(), strip_size(5, 5).x);
        EXPECT_FLOAT_EQ(strip.y1 - strip.y0, strip_size(5, 5).y);
        EXPECT_FALSE(h.ui.repaint_requested()); // and then it rests
    }
}

// In a view narrower than a tool's hint line the line wraps inside the view instead of running over the
// side panels on both sides.
TEST(BoardCards, TheHintLineWrapsInsideANarrowView) {
    ToolsHarness h;
    h.ui.set_screen({900, 600}, 1.0f);
    h.app->prefs.sidebar_open = true;
    h.app->prefs.comments_open = true;
    h.app->toggle_measure_mode();
    settle(h);
    const ScreenRect r = h.app->view_rect;
    const Box hint = floating_box(h, "board-hint-line");
    ASSERT_EQ(hint.count, 1);
    EXPECT_GE(hint.x0, r.min_x + 12);
    EXPECT_LE(hint.x1, r.max_x - 12);
    EXPECT_GT(hint.y1 - hint.y0, 30); // on more than one line
}

TEST(BoardCards, StripsSideBySideStackedOrWrapped) {
    struct Case {
        float width;
        std::size_t toolbar_columns, tools_columns;
        bool stacked;
    };
    for (const Case& c : std::vector<Case>{{1000, 6, 5, false},
                                           {432, 6, 5, false},
                                           {431, 6, 5, true},
                                           {280, 6, 5, true},
                                           {120, 2, 2, true},
                                           {10, 1, 1, true}}) {
        const ScreenRect view{100, 50, 100 + c.width, 650};
        const StripLayout l = strip_layout(view, 6, 5);
        EXPECT_EQ(l.toolbar_columns, c.toolbar_columns) << c.width;
        EXPECT_EQ(l.tools_columns, c.tools_columns) << c.width;
        const float toolbar_h = strip_size(6, l.toolbar_columns).y;
        EXPECT_EQ(l.tools_bottom, c.stacked ? 650 - toolbar_h : 650) << c.width;
        const float top = c.stacked ? l.tools_bottom - strip_size(5, l.tools_columns).y : 650 - toolbar_h;
        EXPECT_EQ(l.chip_bottom, top + 4) << c.width; // 4 points into the upper strip's margin, as before
    }
    EXPECT_EQ(strip_size(5, 2).x, 2 * 30 + 6 + 24);
    EXPECT_EQ(strip_size(5, 2).y, 3 * 30 + 2 * 6 + 24);
}

TEST(BoardCards, HintLineAndSelectionChipTexts) {
    ToolHintState s;
    EXPECT_FALSE(tool_hint(s));
    s.measure_finished = true;
    EXPECT_EQ(tool_hint(s)->text, "K keeps this measurement · click to start a new one · Esc to finish");
    s.trace_on = true;
    s.pad_a = true;
    EXPECT_EQ(tool_hint(s)->text, "Click the second pad on the same net");
    s.point_armed = true; // an armed point comment wins over trace length
    EXPECT_EQ(tool_hint(s)->text, "Click where the comment goes · Esc to cancel");
    EXPECT_EQ(tool_hint_line(tool_hint(s)->icon, tool_hint(s)->text),
              "\uE411  Click where the comment goes · Esc to cancel");
    EXPECT_EQ(selection_chip_label("R1, U1"), "\uE1B2  R1, U1   · Esc");
    EXPECT_TRUE(annotations_button_selected(Overlays{.pin1 = Pin1Mark::Dot}, false));
    EXPECT_FALSE(annotations_button_selected(Overlays{}, false));
    EXPECT_EQ(next_crosshair(Crosshair::Full), Crosshair::None);
    EXPECT_EQ(layer_focus_hover(LayerFocus::Single), "Layer focus: Current layer only (Shift+S)");

    ToolsHarness h;
    const std::size_t u1 = index_of(*h.app, "U1"), r1 = index_of(*h.app, "R1"), b1 = index_of(*h.app, "B1");
    h.app->picks.selection.value = std::vector<std::uint64_t>{r1, u1, 9999, b1};
    settle(h);
    const ui::Rgba chip_ink = ui::rgb(0xFDE68A);
    Box chip = vertices_of(h.ui, chip_ink);
    ASSERT_GT(chip.count, 0);
    EXPECT_LT(chip.y1, h.app->view_rect.max_y - 50);
    // A click on the chip clears the selection.
    h.click({chip.x0 + 20, (chip.y0 + chip.y1) / 2});
    EXPECT_TRUE(h.app->picks.selection.none());
    settle(h);
    EXPECT_EQ(vertices_of(h.ui, chip_ink).count, 0);
}

TEST(BoardCards, CommentEditorPositionsAndEscape) {
    const ScreenRect r{0, 0, 1000, 700};
    EXPECT_EQ(comment_editor_position({990, 690}, r), (Vec2{1000 - 320, 700 - 330}));
    EXPECT_EQ(comment_editor_position({-50, -50}, r), (Vec2{10, 10}));
    EXPECT_EQ(comment_editor_position({100, 100}, {0, 0, 300, 300}).x, 10.0f); // narrow: the left limit wins
    EXPECT_EQ(trace_card_position(Vec2{990, 690}, r), (Vec2{1000 - 260, 700 - 90}));
    EXPECT_EQ(trace_card_position(std::nullopt, r), (Vec2{500 - 120, 56}));
    EXPECT_EQ(author_line("  Ann  "), "as Ann");
    EXPECT_EQ(author_line("   "), "Set your name");
    EXPECT_FALSE(comment_body_postable(" \n "));

    ToolsHarness h;
    h.app->prefs.author = "Ann";
    h.app->place_pending_comment(review::Anchor{review::PointAnchor{{10 * kMm, 10 * kMm}}}, "Pad on TOP",
                                 h.at(10, 10));
    settle(h);
    ASSERT_TRUE(h.app->board_tools.pending_comment);
    EXPECT_TRUE(h.app->board_tools.pending_comment->editing); // the field took the focus once
    // Typed text goes into the body; Ctrl+Enter posts it.
    h.frame(ui::FrameInput{}.text("Check"));
    h.frame();
    ASSERT_TRUE(h.app->board_tools.pending_comment);
    EXPECT_EQ(h.app->board_tools.pending_comment->body, "Check");
    h.frame(ui::FrameInput{}.tap(ui::Key::Enter, {.ctrl = true}));
    h.frame();
    EXPECT_FALSE(h.app->board_tools.pending_comment);
    ASSERT_EQ(h.app->open_design->review.comments.size(), 1u);
    EXPECT_EQ(h.app->open_design->review.comments[0].body, "Check");
    EXPECT_EQ(h.app->open_design->review.comments[0].author, "Ann");

    // Esc discards a pending comment.
    h.app->place_pending_comment(review::Anchor{review::PointAnchor{{0, 0}}}, "", h.at(10, 10));
    settle(h);
    h.frame(ui::FrameInput{}.tap(escape()));
    EXPECT_FALSE(h.app->board_tools.pending_comment);
}

TEST(BoardCards, RightClickMenuEntriesFollowTheTarget) {
    ToolsHarness h;
    h.look_at(10, 20, 0.05f);
    settle(h);
    // Empty board, nothing selected, no measurement.
    h.click(h.at(5, 8), 1);
    std::vector<std::string> labels;
    for (const MenuEntry& e : context_menu_entries(h.app->context_menu_input()))
        labels.push_back(e.action == MenuAction::Separator ? "-" : e.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"Add comment here", "Comment on an area", "-",
                                                "Measure distance", "Copy coordinates  5.0000, 8.0000"}));

    // A pad of net GND under component-free board, while measuring with a finished measurement.
    h.app->toggle_measure_mode();
    h.app->board_tools.measure.finished = {{Vec2{0, 0}, Vec2{1, 1}}};
    h.click(h.at(5, 8)); // a click elsewhere closes the open menu
    h.click(h.at(10, 30), 1);
    labels.clear();
    for (const MenuEntry& e : context_menu_entries(h.app->context_menu_input()))
        labels.push_back(e.action == MenuAction::Separator ? "-" : e.label);
    const std::vector<std::string> want{"Measurement",
                                        "Keep measurement  (K)",
                                        "Discard measurement",
                                        "-",
                                        "Add comment here",
                                        "Comment on an area",
                                        "-",
                                        "U1 · BIGPART",
                                        "Comment on U1",
                                        "Component details",
                                        "-",
                                        "Net GND · TOP",
                                        "Highlight net",
                                        "-",
                                        "Stop measuring",
                                        "Copy coordinates  10.0000, 30.0000"};
    EXPECT_EQ(labels, want);
}

TEST(BoardCards, RightClickMenuActsAndCopiesTheCoordinatesExactly) {
    ToolsHarness h;
    h.look_at(10, 20, 0.05f);
    settle(h);
    const Vec2 p = h.at(10, 30);
    h.click(p, 1);
    settle(h);
    // The menu is open over the board: find and click its copy entry by its text's row.
    const std::vector<MenuEntry> entries = context_menu_entries(h.app->context_menu_input());
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back().action, MenuAction::CopyCoordinates);
    ImGuiWindow* menu = nullptr;
    ImGui::SetCurrentContext(h.ui.imgui());
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        if ((w->Flags & ImGuiWindowFlags_Popup) && w->Active) menu = w;
    ASSERT_NE(menu, nullptr);
    EXPECT_GE(menu->Size.x, 230.0f);
    // The last entry is the bottom row of the menu.
    const float row = ImGui::GetTextLineHeightWithSpacing();
    h.click({menu->Pos.x + 40, menu->Pos.y + menu->Size.y - ImGui::GetStyle().WindowPadding.y - row / 2});
    EXPECT_STREQ(ImGui::GetClipboardText(), "10.0000, 30.0000");
    h.frame();
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        if ((w->Flags & ImGuiWindowFlags_Popup) && w->Active) ADD_FAILURE() << "the menu stayed open";

    // "Component details" selects the component under the click without moving the view.
    const ViewPose before = h.app->design_view.pose;
    h.app->context_menu_action(h.ui, MenuAction::ComponentDetails);
    ASSERT_NE(h.app->picks.selection.components(), nullptr);
    EXPECT_EQ(*h.app->picks.selection.components(), (std::vector<std::uint64_t>{index_of(*h.app, "U1")}));
    EXPECT_EQ(h.app->design_view.pose, before);
    // "Add comment here" opens the editor at the click with the pad's anchor.
    h.app->context_menu_action(h.ui, MenuAction::AddCommentHere);
    ASSERT_TRUE(h.app->board_tools.pending_comment);
    EXPECT_EQ(h.app->board_tools.pending_comment->label, "Pad on TOP · GND");
    EXPECT_EQ(h.app->board_tools.pending_comment->position, p);
    // Esc closes an open menu.
    h.click(p, 1);
    settle(h);
    h.frame(ui::FrameInput{}.tap(escape()));
    h.frame();
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        if ((w->Flags & ImGuiWindowFlags_Popup) && w->Active) ADD_FAILURE() << "Esc left the menu open";
}

} // namespace
} // namespace tarvek::app
