// Picking and selection through whole frames: clicks on pads, nets, components and comment markers.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "app/board_view/context_menu.h"

#include "board_tools_fixture.h"

namespace tarvek::app {
namespace {

using testing::kMm;
using testing::ToolsHarness;

TEST(BoardPicking, APadClickSelectsTheFeatureWithItsOutline) {
    ToolsHarness h;
    h.look_at(50, 10, 0.01f);
    h.frame();
    h.click(h.at(50.2, 10.1)); // inside the 1 mm pad on no net
    const design::FeatureProperties* f = h.app->picks.selection.feature();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->kind, "Pad");
    EXPECT_EQ(f->layer, "TOP");
    EXPECT_EQ(f->hit.shape, 3u);
    EXPECT_FALSE(f->net.has_value());
    EXPECT_FALSE(h.app->picks.selection_on_compared);
    // Its outline waits for the next frame's upload, or the frame already took it; either way the
    // other layers are dimmed behind the outline of that one pad.
    const auto draws = h.app->layer_draw_list();
    const std::uint64_t L = h.app->open_design->design.board.layers.size();
    bool dimmed = false, outlined = false;
    for (const auto& d : draws) {
        if (d.slot < L && d.colour[3] < h.app->design_view.layer_displays[d.slot].color[3]) dimmed = true;
        if (d.slot > 2 * L) outlined = true;
    }
    if (h.app->pending_outlines.outlines) {
        ASSERT_EQ(h.app->pending_outlines.outlines->size(), 1u);
        EXPECT_EQ(h.app->pending_outlines.outlines->front().first, 1u); // TOP
    } else {
        EXPECT_TRUE(dimmed);
        EXPECT_TRUE(outlined);
    }
    // A click just outside the 3-point tolerance picks nothing there.
    h.click(h.at(50.5 + 0.04, 10));
    EXPECT_EQ(h.app->picks.selection.feature(), nullptr);
}

TEST(BoardPicking, ADragIsNoClickEvenWhenOneFrameHoldsAllOfIt) {
    ToolsHarness h;
    h.look_at(50, 10, 0.01f);
    h.frame();
    const Vec2 p = h.at(50, 10);
    // Press, a drag of 40 points and the release in one slow frame: a pan, not a selection.
    h.frame(ui::FrameInput{}
                .move(p.x - 40, p.y)
                .button(0, true)
                .move(p.x - 20, p.y)
                .move(p.x, p.y)
                .button(0, false));
    h.frame();
    EXPECT_TRUE(h.app->picks.selection.none());
    // The same in one frame without travel is a click.
    h.frame(ui::FrameInput{}.click(p.x, p.y));
    h.frame();
    EXPECT_NE(h.app->picks.selection.feature(), nullptr);
}

TEST(BoardPicking, CtrlClickHighlightsANetAndClearsIt) {
    ToolsHarness h;
    h.look_at(10, 10, 0.01f);
    h.frame();
    h.click(h.at(10, 10), 0, {.ctrl = true});
    const NetSelection* n = h.app->picks.selection.net();
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->name, "SIG");
    EXPECT_EQ(n->item_count, 5u);
    EXPECT_EQ(n->index, 0u);
    EXPECT_FALSE(n->box.is_empty());
    EXPECT_LE(n->box.min_x, 10 * kMm - kMm / 2);
    EXPECT_GE(n->box.max_x, 30 * kMm + kMm / 2);
    // Ctrl+click on empty board clears it; so does one on a feature without a net.
    h.click(h.at(12, 12), 0, {.ctrl = true});
    EXPECT_TRUE(h.app->picks.selection.none());
    h.app->highlight_net(false, 1);
    EXPECT_EQ(h.app->picks.selection.net()->name, "GND");
    h.look_at(50, 10, 0.01f);
    h.frame();
    h.click(h.at(50, 10), 0, {.ctrl = true});
    EXPECT_TRUE(h.app->picks.selection.none());
    // An index out of range gives an empty name and no items.
    h.app->highlight_net(false, 99);
    EXPECT_EQ(h.app->picks.selection.net()->name, "");
    EXPECT_EQ(h.app->picks.selection.net()->item_count, 0u);
}

TEST(BoardPicking, NestedComponentsPickTheSmallerAndTopBeforeBottom) {
    ToolsHarness h;
    h.look_at(20, 20, 0.01f);
    h.frame();
    const auto& comps = h.app->open_design->design.components;
    auto index_of = [&](const char* name) {
        for (std::size_t i = 0; i < comps.size(); ++i)
            if (comps[i].designator == name) return i;
        ADD_FAILURE() << name;
        return std::size_t(0);
    };
    // R1 (2 mm, top) is inside U1 (20 mm, top); B1 (1 mm, bottom) is smaller but on the bottom.
    h.click(h.at(20.2, 20.2));
    ASSERT_NE(h.app->picks.selection.components(), nullptr);
    EXPECT_EQ(*h.app->picks.selection.components(), std::vector<std::uint64_t>{index_of("R1")});
    h.look_at(12, 25, 0.01f);
    h.frame();
    h.click(h.at(12, 25));
    EXPECT_EQ(*h.app->picks.selection.components(), std::vector<std::uint64_t>{index_of("U1")});
    // Outside every component box: nothing.
    h.look_at(55, 45, 0.01f);
    h.frame();
    h.click(h.at(55, 45));
    EXPECT_TRUE(h.app->picks.selection.none());
    EXPECT_EQ(h.app->component_at_point(false, 20 * kMm, 20 * kMm), index_of("R1"));
    EXPECT_EQ(h.app->component_at_point(false, 10 * kMm, 10 * kMm), index_of("U1")); // edge included
}

TEST(BoardPicking, ACommentMarkerWinsOverTheFeatureUnderIt) {
    ToolsHarness h;
    h.look_at(10, 10, 0.01f);
    h.frame();
    auto id = h.app->edit_review(
        h.ui, engine::edit::AddComment{"me",
                                       "look",
                                       review::Severity::Minor,
                                       review::Anchor{review::PointAnchor{{10 * kMm, 10 * kMm}}},
                                       std::nullopt,
                                       {}});
    ASSERT_TRUE(id && *id);
    h.frame();
    const Vec2 p = h.at(10, 10);
    // The overlay leaves its markers each frame; without one drawn yet, this stands for it.
    if (h.app->marker_hits.empty())
        h.app->marker_hits.push_back({**id, {p.x - 8, p.y - 8, p.x + 8, p.y + 8}});
    h.app->prefs.comments_open = false;
    h.click(p);
    EXPECT_EQ(h.app->board_tools.selected_comment, **id);
    EXPECT_TRUE(h.app->picks.selection.none());
    EXPECT_TRUE(h.app->prefs.comments_open);
}

TEST(BoardPicking, TheComparedSideOfTheSplitPicksInTheRevision) {
    ToolsHarness h;
    h.compare_with_itself();
    ASSERT_TRUE(h.app->compare_view.split_shown);
    h.look_at(45, 10, 0.02f); // the pad at (50, 10) lies right of the divider
    h.frame();
    const Vec2 pad = h.at(50, 10);
    ASSERT_GT(pad.x, h.app->compare_view.divider_x);
    h.click(pad);
    ASSERT_NE(h.app->picks.selection.feature(), nullptr);
    EXPECT_TRUE(h.app->picks.selection_on_compared);
    EXPECT_EQ(h.app->picks.selection.feature()->hit.shape, 3u);
    h.look_at(55, 10, 0.02f); // now left of it: the open design
    h.frame();
    h.click(h.at(50, 10));
    ASSERT_NE(h.app->picks.selection.feature(), nullptr);
    EXPECT_FALSE(h.app->picks.selection_on_compared);
}

// The compared side picks on the revision's own shown layers, a layer that only the revision has
// among them, and the layer named like the open design's current one first.
TEST(BoardPicking, TheComparedSidePicksOnTheRevisionsOwnLayers) {
    ToolsHarness h;
    h.app->design_view.current_layer = 2; // BOTTOM
    test::DesignBuilder revision = testing::tools_design();
    revision.matrix(
        {"PCB"}, {{"COMP_+_TOP", "COMPONENT"}, {"top"}, {"INNER"}, {"BOTTOM"}, {"COMP_+_BOT", "COMPONENT"}});
    revision.file("steps/pcb/layers/inner/features",
                  "UNITS=MM\n$0 r1000\n#\nP 50 20 0 P 0 0\nP 50 10 0 P 0 0\n");
    h.compare_with(revision);
    ASSERT_TRUE(h.app->compare_view.split_shown);
    const auto& theirs = h.app->compare_view.comparison->revision->design.layer_styles;
    ASSERT_EQ(theirs[2].name, "INNER");
    h.look_at(45, 15, 0.02f); // (50, 10) and (50, 20) lie right of the divider
    h.frame();
    ASSERT_GT(h.at(50, 20).x, h.app->compare_view.divider_x);
    h.click(h.at(50, 20)); // only on INNER
    ASSERT_NE(h.app->picks.selection.feature(), nullptr);
    EXPECT_TRUE(h.app->picks.selection_on_compared);
    EXPECT_EQ(h.app->picks.selection.feature()->layer, "INNER");
    // The current layer's namesake first, then from the top-most drawn: "top" over INNER.
    const std::vector<std::uint64_t> order = h.app->shown_layer_indices(true);
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(theirs[std::size_t(order[0])].name, "BOTTOM");
    EXPECT_EQ(theirs[std::size_t(order[1])].name, "top");
    EXPECT_EQ(theirs[std::size_t(order[2])].name, "INNER");
    h.click(h.at(50, 10));
    ASSERT_NE(h.app->picks.selection.feature(), nullptr);
    EXPECT_EQ(h.app->picks.selection.feature()->layer, "top");
}

TEST(BoardPicking, SelectComponentsFramesThemOnTheirSideOnly) {
    ToolsHarness h;
    const auto& comps = h.app->open_design->design.components;
    std::vector<std::uint64_t> top, both;
    for (std::size_t i = 0; i < comps.size(); ++i) {
        both.push_back(i);
        if (!comps[i].bottom) top.push_back(i);
    }
    h.app->design_view.current_layer = 2; // BOTTOM
    h.app->select_components(top);
    EXPECT_EQ(h.app->design_view.current_layer, 1u); // TOP, the outer copper of the top side
    EXPECT_EQ(*h.app->picks.selection.components(), top);
    const ViewPose framed = h.app->design_view.pose;
    h.app->design_view.current_layer = 2;
    h.app->select_components(both); // mixed sides keep the current layer
    EXPECT_EQ(h.app->design_view.current_layer, 2u);
    h.app->select_components({}); // an empty list: an empty selection, the view stays
    EXPECT_EQ(h.app->design_view.pose, framed);
    ASSERT_NE(h.app->picks.selection.components(), nullptr);
    EXPECT_TRUE(h.app->picks.selection.components()->empty());
}

TEST(BoardPicking, ViewSnapshotsRestoreCentreLayersAndAClampedZoom) {
    ToolsHarness h;
    const auto o = h.origin();
    const float before = h.app->design_view.pose.scale;
    review::ViewSnapshot s{{o[0] + 1'500'000, o[1] - 2'250'000}, 0.0, {"bottom"}};
    for (double bad : {0.0, -1.0, std::numeric_limits<double>::infinity(), std::nan("")}) {
        s.nm_per_pt = bad;
        h.app->apply_view_snapshot(s);
        EXPECT_EQ(h.app->design_view.pose.scale, before) << bad;
    }
    EXPECT_FLOAT_EQ(h.app->design_view.pose.centre.x, 1.5f);
    EXPECT_FLOAT_EQ(h.app->design_view.pose.centre.y, -2.25f);
    for (std::size_t i = 0; i < h.app->design_view.layer_displays.size(); ++i)
        EXPECT_EQ(h.app->design_view.layer_displays[i].visible, i == 2) << i;
    // The zoom range holds: far out saturates at 50 mm per point, far in at 0.00001.
    s.layers.clear();
    s.nm_per_pt = 1e300;
    h.app->apply_view_snapshot(s);
    EXPECT_EQ(h.app->design_view.pose.scale, kMaxScale);
    s.nm_per_pt = 1e-9;
    h.app->apply_view_snapshot(s);
    EXPECT_EQ(h.app->design_view.pose.scale, kMinScale);
    s.nm_per_pt = 250'000.0;
    h.app->apply_view_snapshot(s);
    EXPECT_FLOAT_EQ(h.app->design_view.pose.scale, 0.25f);
    EXPECT_TRUE(h.app->design_view.layer_displays[2].visible); // an empty list leaves visibility alone
}

TEST(BoardPicking, SelectCommentMakesItsLayerCurrentAndFramesIt) {
    ToolsHarness h;
    auto add = [&](review::Anchor a) {
        return **h.app->edit_review(
            h.ui,
            engine::edit::AddComment{"me", "x", review::Severity::Minor, std::move(a), std::nullopt, {}});
    };
    const std::string on_bottom = add(review::Anchor{review::PointAnchor{{40 * kMm, 40 * kMm}, "Bottom"}});
    const std::string nowhere = add(review::Anchor{review::PointAnchor{{1 * kMm, 1 * kMm}, "nope"}});
    const std::string on_b1 = add(review::Anchor{review::ComponentAnchor{"B1", {20 * kMm, 20 * kMm}}});
    h.app->design_view.layer_displays[2].visible = false;
    h.app->select_comment(on_bottom, true);
    EXPECT_EQ(h.app->design_view.current_layer, 2u);
    EXPECT_TRUE(h.app->design_view.layer_displays[2].visible);
    const Vec2 c = board_nm_to_mm({40 * kMm, 40 * kMm}, h.origin());
    EXPECT_EQ(h.app->design_view.pose.centre, c);
    h.app->design_view.current_layer = 1;
    h.app->select_comment(nowhere, false);
    EXPECT_EQ(h.app->board_tools.selected_comment, nowhere);
    EXPECT_EQ(h.app->design_view.current_layer, 1u);
    h.app->select_comment(on_b1, false);
    EXPECT_EQ(h.app->design_view.current_layer, 2u); // B1 is on the bottom
    h.app->select_comment("missing", true);
    EXPECT_EQ(h.app->board_tools.selected_comment, "missing");
}

TEST(BoardPicking, AnchorsNameTheFeatureOrTheCurrentLayer) {
    ToolsHarness h;
    const design::FeatureHit hit{10 * kMm, 10 * kMm, 1, 0};
    auto [anchor, label] = h.app->anchor_at_point({10 * kMm, 10 * kMm}, hit);
    EXPECT_EQ(label, "Pad on TOP · SIG");
    const auto& p = std::get<review::PointAnchor>(anchor.value);
    EXPECT_EQ(p.layer, "TOP");
    EXPECT_EQ(p.net, "SIG");
    ASSERT_TRUE(p.feature);
    EXPECT_EQ(p.feature->f_num, 0u);
    EXPECT_EQ(p.feature->fingerprint.size(), 16u);
    h.app->design_view.current_layer = 2;
    auto [plain, plain_label] = h.app->anchor_at_point({1, 2}, std::nullopt);
    EXPECT_EQ(plain_label, "BOTTOM");
    EXPECT_EQ(std::get<review::PointAnchor>(plain.value).layer, "BOTTOM");
}

// Whether the last board frame dims the layers behind uploaded highlight outlines.
bool dimmed(const ToolsHarness& h) {
    const std::uint64_t n = h.app->open_design->design.board.layers.size();
    for (const auto& d : h.app->layer_draw_list())
        if (d.slot < n && d.colour[3] < h.app->design_view.layer_displays[d.slot].color[3]) return true;
    return false;
}

// The highlight outlines last handed to the board renderer (queued: these frames have no GL).
std::vector<engine::LayerGeometry> uploaded_outlines(const ToolsHarness& h) {
    const std::uint64_t first = 2 * h.app->open_design->feature_drawings.size() + 1;
    const auto& changes = h.app->renderers->pending_changes;
    for (auto it = changes.rbegin(); it != changes.rend(); ++it)
        if (it->kind == PartsChange::Kind::Replace && it->which == 0 && it->start == first && it->geometry)
            return *it->geometry;
    return {};
}

// A net left highlighted beside a component's card would read as the component's net: selecting the
// component replaces the outlines by its pads, by a click on its body as by the right-click menu.
TEST(BoardPicking, AComponentSelectedInPlaceReplacesTheHighlight) {
    ToolsHarness h;
    auto& comps = h.app->open_design->design.components;
    std::size_t u1 = 0;
    while (comps[u1].designator != "U1")
        ++u1;
    // U1's one pin stands on the pad at (10, 30) (net GND) on TOP.
    comps[u1].pins = {{"1", 10 * kMm, 30 * kMm, "GND", design::ShapeAt{1, 4}}};
    h.look_at(20, 20, 0.05f);
    h.frame();
    for (const bool menu : {false, true}) {
        h.app->highlight_net(false, 0); // SIG on TOP
        h.frame();
        h.frame();
        ASSERT_TRUE(dimmed(h));
        h.frame(ui::FrameInput{}.tap(ui::Key::Escape));
        if (menu) {
            h.click(h.at(12, 25), 1);
            h.app->context_menu_action(h.ui, MenuAction::ComponentDetails);
        } else {
            h.click(h.at(12, 25));
        }
        h.frame();
        ASSERT_NE(h.app->picks.selection.components(), nullptr) << menu;
        EXPECT_EQ(*h.app->picks.selection.components(), std::vector<std::uint64_t>{u1}) << menu;
        EXPECT_EQ(h.app->outline_layers, std::vector<std::uint64_t>{1}) << menu;
        // The pad's own outline, not SIG's five shapes.
        const auto pad = h.app->open_design->selection_outlines({{1, 4}}, design::RegionFilter::all());
        ASSERT_EQ(pad.size(), 1u);
        EXPECT_EQ(uploaded_outlines(h), std::vector<engine::LayerGeometry>{pad[0].second}) << menu;
        EXPECT_TRUE(dimmed(h)) << menu;
    }
}

// Outlines of much work are made away from the frame: the net shows as selected at once, the old
// outline goes at once, and the new one comes in a later frame; a newer request wins.
TEST(BoardPicking, LargeOutlinesAreMadeAwayFromTheFrame) {
    ToolsHarness h;
    h.app->outline_work_in_frame = 0;
    h.app->highlight_net(false, 1); // GND
    h.frame();
    h.frame();
    auto wait = [&] {
        for (int i = 0; i < 2000 && h.app->outline_maker.busy(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        h.frame();
    };
    wait();
    ASSERT_EQ(h.app->outline_layers, std::vector<std::uint64_t>{1});
    h.app->highlight_net(false, 0); // SIG
    ASSERT_NE(h.app->picks.selection.net(), nullptr);
    EXPECT_EQ(h.app->picks.selection.net()->name, "SIG");
    EXPECT_FALSE(h.app->picks.selection.net()->box.is_empty());
    ASSERT_TRUE(h.app->pending_outlines.outlines);
    EXPECT_TRUE(h.app->pending_outlines.outlines->empty()); // GND's outline goes now
    h.frame();
    EXPECT_FALSE(dimmed(h));
    wait();
    EXPECT_EQ(h.app->outline_layers, std::vector<std::uint64_t>{1});
    EXPECT_TRUE(dimmed(h));
    // The box is what the outline covers, as the card's Zoom to frames it.
    EXPECT_EQ(h.app->picks.selection.net()->box, h.app->open_design->net_outline(0).bounds);

    // Started one after the other, only the newer is handed out; a cancelled one never is.
    OutlineMaker maker;
    const auto shapes = [&](std::uint32_t net) {
        return h.app->open_design->selection_shapes(h.app->open_design->design.net_features(net),
                                                    design::RegionFilter::of_net(net));
    };
    maker.start(shapes(0), h.app->open_design->origin, false, 7, {});
    maker.start(shapes(1), h.app->open_design->origin, false, 8, {});
    for (int i = 0; i < 2000 && maker.busy(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    auto done = maker.take();
    ASSERT_TRUE(done);
    EXPECT_EQ(done->tag, 8u);
    EXPECT_EQ(*done->outlines.outlines,
              h.app->open_design->selection_outlines(h.app->open_design->design.net_features(1),
                                                     design::RegionFilter::of_net(1)));
    EXPECT_FALSE(maker.take());
    maker.start(shapes(0), h.app->open_design->origin, false, 9, {});
    maker.cancel();
    EXPECT_FALSE(maker.busy());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(maker.take());
}

// A large highlight is gathered on the maker's thread, not in the frame that asks for it: the net and
// its box show at once while the maker has not even started; the design may close meanwhile (the
// maker keeps it only until its shapes are gathered) and nothing of it is handed out afterwards.
TEST(BoardPicking, ALargeHighlightIsGatheredAwayFromTheFrame) {
    ToolsHarness h;
    h.app->outline_work_in_frame = 0;
    // The maker waits at its start until the test lets it go (or the promise goes with the test).
    std::promise<void> go;
    std::shared_future<void> started = go.get_future().share();
    h.app->outline_maker.before_make = [started] { started.wait(); };
    auto settle = [&] {
        for (int i = 0; i < 2000 && h.app->outline_maker.busy(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        h.frame();
    };

    h.app->highlight_net(false, 1); // GND
    ASSERT_NE(h.app->picks.selection.net(), nullptr);
    EXPECT_EQ(h.app->picks.selection.net()->box, h.app->open_design->net_outline(1).bounds);
    for (int i = 0; i < 3; ++i)
        h.frame();
    EXPECT_TRUE(h.app->outline_maker.busy());
    EXPECT_FALSE(dimmed(h));
    go.set_value();
    settle();
    EXPECT_EQ(h.app->outline_layers, std::vector<std::uint64_t>{1});
    EXPECT_EQ(
        uploaded_outlines(h),
        std::vector<engine::LayerGeometry>{
            h.app->open_design->selection_outlines({{1, 4}}, design::RegionFilter::of_net(1))[0].second});

    // Closed while the maker is about to gather from it.
    std::promise<void> go_again;
    std::shared_future<void> again = go_again.get_future().share();
    std::atomic<bool> entered{false};
    h.app->outline_maker.before_make = [again, &entered] {
        entered = true;
        again.wait();
    };
    h.app->highlight_net(false, 0); // SIG
    for (int i = 0; i < 2000 && !entered; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(entered);
    const std::weak_ptr<engine::OpenDesign> held = h.app->open_design;
    h.app->close_design(h.ui);
    h.frame();
    EXPECT_FALSE(held.expired()); // the maker has still to read it
    go_again.set_value();
    for (int i = 0; i < 2000 && !held.expired(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_TRUE(held.expired());
    settle();
    EXPECT_FALSE(h.app->outline_maker.take());
    EXPECT_EQ(h.app->open_design, nullptr);
}

// Framing puts the box where the selection card leaves the view free, and never shows it smaller
// than Fit shows the board.
TEST(BoardPicking, FramingLeavesTheCardFreeAndNeverShrinksBelowFit) {
    ToolsHarness h;
    h.ui.set_screen({1000, 700}, 1.0f); // the board view 700 points wide beside the side panel
    h.frame();
    h.app->highlight_net(false, 0); // SIG, 21 x 5 mm
    const board::BoundingBox box = h.app->picks.selection.net()->box;
    h.app->zoom_to_box(box); // as a click in the Nets list does
    for (int i = 0; i < 4; ++i)
        h.frame();
    const ScreenRect v = h.app->view_rect;
    auto on_screen = [&](std::int64_t x, std::int64_t y) {
        return board_mm_to_screen(h.app->design_view.pose, v, board_nm_to_mm({x, y}, h.origin()));
    };
    // In the view and clear of the card as it was drawn.
    auto clear_of_card = [&] {
        if (!h.app->shown_card_) return ::testing::AssertionFailure() << "no card";
        const ScreenRect card = h.app->shown_card_->rect;
        const Vec2 lo = on_screen(box.min_x, box.min_y), hi = on_screen(box.max_x, box.max_y);
        if (lo.x < v.min_x || hi.x > v.max_x || hi.y < v.min_y || lo.y > v.max_y)
            return ::testing::AssertionFailure() << "outside the view";
        // Screen y grows downwards: the box spans x lo.x..hi.x and y hi.y..lo.y.
        if (hi.x > card.min_x && lo.x < card.max_x && lo.y > card.min_y && hi.y < card.max_y)
            return ::testing::AssertionFailure() << "under the card: " << hi.x << " > " << card.min_x;
        return ::testing::AssertionSuccess();
    };
    EXPECT_TRUE(clear_of_card());
    // The card's Zoom to, now that the card is drawn, too.
    h.app->zoom_to_box(box);
    h.frame();
    EXPECT_TRUE(clear_of_card());

    // A box the size of the board shows as Fit shows it.
    h.app->design_view.fit_requested = true;
    h.frame();
    const float fit = h.app->design_view.pose.scale;
    h.app->zoom_to_box(h.app->open_design->design.extent());
    EXPECT_FLOAT_EQ(h.app->design_view.pose.scale, fit);
    // With no selection, the whole view.
    h.app->picks.selection.clear();
    h.app->zoom_to_box(box);
    EXPECT_NEAR(on_screen((box.min_x + box.max_x) / 2, (box.min_y + box.max_y) / 2).x, v.centre().x, 0.5f);
}

} // namespace
} // namespace tarvek::app
