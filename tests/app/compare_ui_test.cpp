// Comparing two revisions: the changes filter, the change marks and their draw entries, the compared
// revision's draw list, the split divider with its labels, and whole frames of the split view.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "app/app.h"
#include "app/panels/layer_list.h"
#include "recording_painter.h"
#include "support/design_builder.h"
#include "support/open_design.h"

namespace tarvek::app {
namespace {

using testing::Drawn;
using testing::RecordingPainter;

// A revision of a small board: pads on TOP at `top`, one pad on BOTTOM, and one more layer.
test::DesignBuilder revision(const std::string& top, const std::string& third, bool plane = false) {
    // Each call starts from the minimal design; the two harness revisions differ in their TOP pads
    // and in the name of the third layer.
    test::DesignBuilder b = test::minimal_design();
    std::vector<test::LayerSpec> layers{{"TOP"}, {"BOTTOM"}, {third, "DOCUMENT"}};
    if (plane) {
        // The optional GND layer is a negative power and ground plane; the negative-layers
        // preference test uses it.
        layers.push_back({"GND", "POWER_GROUND", "BOARD", "NEGATIVE"});
        b.file("steps/pcb/layers/gnd/features", "UNITS=MM\n$0 r800\nP 6 6 0 P 0 0\n");
    }
    b.matrix({"PCB"}, layers);
    b.file("steps/pcb/layers/top/features", "UNITS=MM\n$0 r500\n" + top);
    b.file("steps/pcb/layers/bottom/features", "UNITS=MM\n$0 r500\nP 2 2 0 P 0 0\n");
    // The third layer's feature file path takes the lower-cased layer name, so DOC and EXTRA are
    // stored under different directories.
    b.file("steps/pcb/layers/" + to_ascii_lower(third) + "/features", "UNITS=MM\n$0 r100\nP 4 4 0 P 0 0\n");
    b.file("steps/pcb/profile", "UNITS=MM\nS P 0\nOB 0 0 I\nOS 10 0\nOS 10 10\nOS 0 10\nOS 0 0\nOE\nSE\n");
    return b;
}

design::Change change(design::ChangeKind kind, design::ChangeSubject subject, std::string title,
                      std::string layer = "", std::string detail = "") {
    // Only these five fields are set; every other field of the change keeps its default.
    design::Change c;
    c.kind = kind;
    c.subject = subject;
    c.title = std::move(title);
    c.layer_name = std::move(layer);
    c.detail = std::move(detail);
    return c;
}

TEST(ChangeFilter, KindSubjectAndSearch) {
    using K = design::ChangeKind;
    using S = design::ChangeSubject;
    // One change, U12 moved on TOP by 2 mm, is checked against nine filters: the kind switches,
    // the subject and the search text.
    const design::Change c = change(K::Moved, S::Component, "U12", "TOP", "moved by 2 mm");
    struct Case {
        ChangeFilter filter;
        bool passes;
    };
    ChangeFilter moved_off;
    // Turning off shown_kinds[2] hides this Moved change.
    moved_off.shown_kinds[2] = false;
    ChangeFilter nets;
    // Subject 2 excludes this component change and subject 1 lets it through.
    nets.subject = 2;
    ChangeFilter parts;
    parts.subject = 1;
    auto search = [](std::string s) {
        ChangeFilter f;
        f.search = std::move(s);
        return f;
    };
    // Searches are trimmed and compared without case, and they match the title, the layer or the
    // detail: "  u1 " is found in U12, "top" in the layer and "2 MM" in the detail, "u13" is found
    // nowhere, and blank text passes everything.
    const Case cases[]{{ChangeFilter{}, true}, {moved_off, false},      {nets, false},
                       {parts, true},          {search("  u1 "), true}, {search("top"), true},
                       {search("2 MM"), true}, {search("u13"), false},  {search("   "), true}};
    for (const Case& k : cases)
        EXPECT_EQ(change_matches_filter(k.filter, c), k.passes)
            << k.filter.search << " " << int(k.filter.subject);
}

TEST(CompareMarks, DrawEntriesSelectedLastWithWhiteOutline) {
    // Each mark is written as layer, emphasis and colour: the first is emphasised and the other
    // two are not.
    const std::vector<CompareMark> marks{{std::nullopt, 1, 0}, {std::nullopt, 0, 1}, {std::nullopt, 0, 3}};
    // Each mark yields a filled entry followed by an outline entry, so three marks give six; the
    // slots run from 9 in list order, and emphasised marks are drawn last.
    const auto d = marks_draws(marks, 9, {});
    ASSERT_EQ(d.size(), 6u);
    // Emphasis 0 first, in list order: Removed (slot 10), Changed (slot 11); then the selected Added.
    EXPECT_EQ(d[0].slot, 10u);
    EXPECT_EQ(d[2].slot, 11u);
    EXPECT_EQ(d[4].slot, 9u);
    EXPECT_FLOAT_EQ(d[0].colour[0], 244 / 255.0f);
    // A plain mark is filled at alpha 0.45, and its outline has the same hue at full alpha.
    EXPECT_FLOAT_EQ(d[0].colour[3], 0.45f);
    EXPECT_EQ(d[0].mode, render::kFilled);
    EXPECT_EQ(d[1].mode, render::kOutline);
    EXPECT_FLOAT_EQ(d[1].colour[0], 244 / 255.0f);
    EXPECT_FLOAT_EQ(d[1].colour[3], 1.0f);
    EXPECT_FLOAT_EQ(d[4].colour[1], 185 / 255.0f);
    // The emphasised mark is filled at 0.7 alpha, and its outline is white at 0.67 alpha instead
    // of its own colour.
    EXPECT_FLOAT_EQ(d[4].colour[3], 0.7f);
    EXPECT_EQ(d[5].colour, (std::array<float, 4>{1, 1, 1, 0.67f}));
}

TEST(CompareMarks, PartsJoinedIntoOnePositiveRun) {
    engine::LayerGeometry a, b;
    a.capsules = {{{0, 0}, {1, 0}, 0.1f}};
    a.vertices = {{0, 0}, {1, 0}, {0, 1}};
    a.indices = {0, 1, 2};
    b.vertices = {{5, 5}, {6, 5}, {5, 6}};
    b.indices = {2, 1, 0};
    b.capsules = {{{2, 2}, {2, 2}, 0.5f}};
    const std::vector<const engine::LayerGeometry*> parts{&a, &b};
    // Capsules and vertices are appended in order, and b's indices are shifted by a's three
    // vertices, so 2,1,0 becomes 5,4,3; one positive run then covers both capsules and all six
    // indices.
    const engine::LayerGeometry j = join_positive(parts);
    EXPECT_EQ(j.capsules.size(), 2u);
    EXPECT_EQ(j.vertices.size(), 6u);
    EXPECT_EQ(j.indices, (std::vector<std::uint32_t>{0, 1, 2, 5, 4, 3}));
    EXPECT_EQ(j.runs, (std::vector<engine::DrawRun>{{0, 2, 0, 6, false}}));
    // An empty list of parts gives no run at all.
    EXPECT_TRUE(join_positive({}).runs.empty());
}

TEST(CompareMarks, ShownByTheLayersOfEitherRevision) {
    std::vector<design::LayerStyle> open(2), rev(2);
    open[0].name = "TOP";
    open[1].name = "Hidden";
    rev[0].name = "top";
    rev[1].name = "NEW";
    rev[1].visible = false;
    // The views follow the open styles by index: TOP is visible, Hidden is not.
    const std::vector<LayerView> views{{{1, 0, 0, 1}, true}, {{0, 1, 0, 1}, false}};
    // Layer names are matched without case against either revision; a name only the revision has
    // takes that revision's visible flag.
    const MarkLayers layers{open, views, rev, true};
    auto shown = [&](std::optional<std::string> layer, const MarkLayers& l) {
        return mark_shown({std::move(layer), 0, 0}, l);
    };
    EXPECT_TRUE(shown("Top", layers));     // the open design's visible layer
    EXPECT_FALSE(shown("HIDDEN", layers)); // its hidden one
    EXPECT_FALSE(shown("new", layers));    // the revision's own, hidden by default
    // A layer neither revision knows, and a mark with no layer, are shown.
    EXPECT_TRUE(shown("NOWHERE", layers)); // a layer neither revision has
    EXPECT_TRUE(shown(std::nullopt, layers));
    const MarkLayers no_design{{}, {}, rev, false};
    // Without a design, a mark on a named layer is hidden, while a mark with no layer is still
    // shown.
    EXPECT_FALSE(shown("TOP", no_design));
    EXPECT_TRUE(shown(std::nullopt, no_design));
}

TEST(CompareDrawList, LayersFollowTheOpenDesignsViewsByName) {
    std::vector<design::LayerStyle> open(2), rev(3);
    open[0].name = "TOP";
    open[1].name = "BOTTOM";
    rev[0].name = "top";
    rev[1].name = "bottom";
    rev[2].name = "EXTRA";
    rev[2].visible = true;
    rev[2].colour = {0.5f, 0.5f, 0.5f, 1.0f};
    for (auto& s : rev)
        s.kind = odb::LayerKind{odb::LayerKind::Signal};
    const std::vector<LayerView> views{{{1, 0, 0, 1}, true}, {{0, 0, 1, 1}, false}};
    CompareDrawInput in;
    in.open_styles = open;
    in.views = views;
    in.styles = rev;
    in.profile_drawn = true;
    // The profile slot is 2L' for the revision's L' = 3 layers, which gives 6; each revision layer
    // takes its own index as its slot, so TOP gets 0 and EXTRA gets 2.
    const auto d = compare_draw_list(in, {});
    // Profile at 2L' = 6, then TOP in the open design's colour and EXTRA in the palette's, as the open
    // design's own layers are; BOTTOM is hidden.
    ASSERT_EQ(d.size(), 3u);
    EXPECT_EQ(d[0].slot, 6u);
    std::vector<std::uint64_t> slots{d[1].slot, d[2].slot};
    std::sort(slots.begin(), slots.end());
    EXPECT_EQ(slots, (std::vector<std::uint64_t>{0, 2}));
    for (const auto& e : d) {
        if (e.slot == 0) {
            EXPECT_EQ(e.colour, (std::array<float, 4>{1, 0, 0, 1}));
        }
        if (e.slot == 2) {
            // EXTRA has no partner in the open design, so under the Soft palette it takes that
            // palette's default colour for its index.
            EXPECT_EQ(e.colour, default_layer_colours(Palette::Soft, rev)[2]);
        }
    }
    in.palette = Palette::Classic;
    for (const auto& e : compare_draw_list(in, {}))
        if (e.slot == 2) {
            // Under the Classic palette an unmatched layer keeps the colour from its own style.
            EXPECT_EQ(e.colour, rev[2].colour);
        }
    in.palette = Palette::Soft;
    // The selection's outlines follow every uploaded mark part: 2L' + 1 + M' + k.
    const std::vector<std::uint64_t> outline_layers{0};
    in.dim = true;
    in.outline_layers = outline_layers;
    in.mark_parts = 4;
    const auto dimmed = compare_draw_list(in, {});
    ASSERT_GE(dimmed.size(), 2u);
    // With dim set, outline layers and 4 mark parts, the outline slot works out to 2L' + 1 + M' +
    // k = 6 + 1 + 4 + 0 = 11, and it is drawn as an outline last.
    EXPECT_EQ(dimmed[dimmed.size() - 2].slot, 11u);
    EXPECT_EQ(dimmed.back().mode, render::kOutline);
}

TEST(CompareDrawList, RenamedLayersFollowTheirPartnersView) {
    std::vector<design::LayerStyle> open(2), rev(2);
    open[0].name = "TOP_SIDE";
    open[1].name = "BOTTOM_SIDE";
    rev[0].name = "TOP_LAYER";
    rev[1].name = "BOTTOM_LAYER";
    for (auto& s : rev)
        s.visible = true;
    // Each renamed pair links a revision layer to an open layer by index, so names that differ
    // still share one view.
    const std::vector<design::LayerPair> renamed{{0, 0}, {1, 1}};
    const std::vector<LayerView> views{{{1, 0, 0, 1}, true}, {{0, 0, 1, 1}, false}};
    CompareDrawInput in;
    in.open_styles = open;
    in.views = views;
    in.styles = rev;
    in.renamed = renamed;
    in.current_layer = 1;
    // The revision's views copy their partner's colour and visibility: TOP_LAYER takes TOP_SIDE's
    // red and stays visible.
    const std::vector<LayerView> v = revision_views(in);
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0].color, views[0].color);
    EXPECT_TRUE(v[0].visible);
    EXPECT_FALSE(v[1].visible); // BOTTOM_SIDE is hidden, so is what it became
    // Marks on a renamed layer follow the open layer it was paired with.
    const MarkLayers layers{open, views, rev, true, renamed};
    EXPECT_TRUE(mark_shown({"TOP_LAYER", 0, 0}, layers));
    EXPECT_FALSE(mark_shown({"BOTTOM_LAYER", 0, 0}, layers));
}

TEST(SplitDivider, LabelsAndDivider) {
    RecordingPainter p;
    // The label's dark box comes first, 8 past the text's x at 300 and 4 above its y at 20.
    medium_label(p, "abc", 2, {300, 20});
    ASSERT_EQ(p.drawn.size(), 2u);
    EXPECT_FLOAT_EQ(p.drawn[0].rect.max_x, 308.0f);
    EXPECT_FLOAT_EQ(p.drawn[0].rect.min_y, 16.0f);
    EXPECT_EQ(p.drawn[0].colour, (ui::Rgba{0, 0, 0, 190}));

    const ScreenRect view{100, 50, 900, 650};
    RecordingPainter near_left;
    // With the divider at 150, only 50 points right of the view's left edge, the Before label is
    // left out.
    paint_split_divider(near_left, view, 150, ui::kDarkColors, "a", "b");
    EXPECT_EQ(near_left.texts(), std::vector<std::string>{"After · b"});
    RecordingPainter mid;
    paint_split_divider(mid, view, 500, ui::kDarkColors, "a", "b");
    EXPECT_EQ(mid.texts(), (std::vector<std::string>{"Before · a", "After · b"}));
    // The dark line under the white one, from the top to the bottom; the handle at the middle.
    const auto lines = mid.of(Drawn::Kind::Line);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]->colour, (ui::Rgba{0, 0, 0, 140}));
    EXPECT_FLOAT_EQ(lines[0]->width, 4.0f);
    EXPECT_EQ(lines[1]->colour, (ui::Rgba{255, 255, 255, 255}));
    // The white line runs the full height of the view, from y 50 to 650, at the divider's x.
    EXPECT_EQ(lines[1]->points, (std::vector<Vec2>{{500, 50}, {500, 650}}));
    const auto handle = mid.of(Drawn::Kind::FillCircle);
    ASSERT_EQ(handle.size(), 1u);
    // The round handle sits at the middle of the view's height, (50 + 650) / 2 = 350.
    EXPECT_EQ(handle[0]->points[0], (Vec2{500, 350}));
    EXPECT_FLOAT_EQ(handle[0]->radius, 15.0f);
}

TEST(ChangeFrame, BoxesJoinedAndWidened) {
    design::Change c;
    // A change with no bounds has no box to frame.
    EXPECT_FALSE(change_frame_box(c));
    c.before_bounds = board::BoundingBox{0, 0, 10'000'000, 1'000'000};
    c.after_bounds = board::BoundingBox::empty();
    const auto b = change_frame_box(c);
    ASSERT_TRUE(b);
    // A 10 mm by 1 mm box keeps its width and grows to 4 mm tall, spread evenly about its centre;
    // an empty after box adds nothing.
    EXPECT_EQ(*b, (board::BoundingBox{0, -1'500'000, 10'000'000, 2'500'000}));
    c.after_bounds = board::BoundingBox{20'000'000, 0, 21'000'000, 1'000'000};
    // Bounds on both sides are joined, so the after box pushes max_x out to 21 mm.
    EXPECT_EQ(change_frame_box(c)->max_x, 21'000'000);
}

// Whole frames of the application with two revisions compared.
struct CompareHarness {
    ui::UiCtx ui;
    // The clock the UI reads is this value, advanced one sixtieth of a second per frame, so timed
    // UI runs the same on every run.
    double now = 0.0;
    std::unique_ptr<App> app;

    explicit CompareHarness(bool plane = false) {
        ui.set_clock([this] { return now; });
        ui.set_screen({1000, 700}, 1.0f);
        app = App::create(ui, nullptr);
        app->started = true;
        app->restore_view_setup(
            test::open_design_ok(revision("P 1 1 0 P 0 0\nP 3 3 0 P 0 0\n", "DOC", plane), "before.tgz"));
        // One frame draws the open design alone before the revision is accepted, as it would be in
        // use.
        frame();
        // Both revisions are built from the same helper, so the changes come only from the
        // different TOP pads and the third layer's name.
        app->accept_compare(
            ui, test::open_design_ok(revision("$1 r200\nP 1 1 0 P 0 0\nP 8 5 1 P 0 0\n", "EXTRA", plane),
                                     "after.tgz"));
    }
    void frame() {
        ui.run_frame({}, [&](ui::UiCtx& u) { app->update(u); });
        now += 1.0 / 60.0;
    }
    // The board canvases registered in the last frame, with their clip rectangles.
    struct Canvas {
        const BoardCallback* cb;
        ImVec4 clip;
    };
    // The board canvases are found by walking the UI's draw commands for the paint marker callback
    // and keeping those whose payload is a BoardCallback, together with their clip rectangles.
    std::vector<Canvas> canvases() const {
        std::vector<Canvas> out;
        ImDrawData* dd = ui.draw_data();
        for (int n = 0; dd && n < dd->CmdListsCount; ++n)
            for (const ImDrawCmd& c : dd->CmdLists[n]->CmdBuffer)
                if (c.UserCallback == &ui::UiCtx::paint_callback_marker) {
                    auto* e = static_cast<const ui::UiCtx::PaintEntry*>(c.UserCallbackData);
                    // dynamic_cast passes over paint callbacks that do not draw the board.
                    if (auto* b = dynamic_cast<const BoardCallback*>(e->callback.get()))
                        out.push_back({b, c.ClipRect});
                }
        return out;
    }
};

TEST(CompareFrames, AcceptingARevisionStartsTheComparison) {
    CompareHarness h;
    ASSERT_TRUE(h.app->compare_view.comparison);
    // Accepting switches the right panel to Changes, opens the panel and puts the divider at the
    // middle.
    EXPECT_EQ(h.app->compare_view.right_panel_mode, RightPanelMode::Changes);
    EXPECT_TRUE(h.app->prefs.comments_open);
    EXPECT_FLOAT_EQ(h.app->compare_view.compare_split, 0.5f);
    EXPECT_EQ(h.app->compare_view.comparison->revision->origin, h.app->open_design->origin);
    const std::size_t n = h.app->compare_view.comparison->result.changes.size();
    EXPECT_GT(n, 0u);
    ASSERT_TRUE(h.app->toast.value);
    // The toast names the revision's file and the number of changes found.
    EXPECT_EQ(h.app->toast.value->first, fmt::format("after.tgz: {} changes", n));
    h.frame();
    // The compared renderer is installed only by the next frame, not by accept_compare.
    EXPECT_TRUE(h.app->compare_renderer_installed);
    // Marks were built for both revisions and queued behind each one's profile.
    EXPECT_FALSE(h.app->compare_marks[0].empty());
    EXPECT_FALSE(h.app->compare_marks[1].empty());
    // mark_parts[0] holds exactly one part per mark of the open side.
    EXPECT_EQ(h.app->mark_parts[0], h.app->compare_marks[0].size());
}

TEST(CompareFrames, SplitAtZeroHalfAndOne) {
    CompareHarness h;
    for (float f : {0.0f, 0.5f, 1.0f}) {
        h.app->compare_view.compare_split = f;
        h.frame();
        const ScreenRect v = h.app->view_rect;
        // The divider lies at the view's left edge plus its width times the split, so 0.5 on the
        // 1000-point screen falls at the middle of the view.
        const float x = v.min_x + v.width() * f;
        EXPECT_FLOAT_EQ(h.app->compare_view.divider_x, x);
        EXPECT_TRUE(h.app->compare_view.split_shown);
        const auto c = h.canvases();
        std::vector<int> which;
        for (const auto& k : c) {
            which.push_back(k.cb->which());
            // Both canvases cover the whole view; each is clipped to its side of the divider.
            EXPECT_EQ(k.cb->width(), canvas_pixels(v.width(), 1.0f));
            if (k.cb->which() == 0) {
                // The left canvas, which 0, is clipped on the right at the divider; the right
                // canvas, which 1, is clipped on the left at the same x.
                EXPECT_FLOAT_EQ(k.clip.z, x);
            }
            if (k.cb->which() == 1) {
                EXPECT_FLOAT_EQ(k.clip.x, x);
                EXPECT_EQ(k.cb->draws().size(), h.app->compare_draw_list().size());
            }
        }
        // At split 0 only the revision's canvas is drawn, and at 1 only the open design's.
        const std::vector<int> want = f == 0.0f   ? std::vector<int>{1}
                                      : f == 1.0f ? std::vector<int>{0}
                                                  : std::vector<int>{0, 1};
        EXPECT_EQ(which, want) << f;
    }
    // The compared draw list: the revision's profile (2L' with L' = 3), its shown layers, then marks.
    const auto d = h.app->compare_draw_list();
    ASSERT_FALSE(d.empty());
    // With L' = 3 the profile takes slot 6, and the marks are expected at slot 7 or higher.
    EXPECT_EQ(d.front().slot, 6u);
    EXPECT_TRUE(std::any_of(d.begin(), d.end(), [](const auto& e) { return e.slot >= 7; }));
    // Ending the comparison leaves one canvas, removes the compared renderer and clears the mark
    // parts.
    h.app->end_compare();
    h.frame();
    EXPECT_FALSE(h.app->compare_view.split_shown);
    const auto after = h.canvases();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].cb->which(), 0);
    EXPECT_FALSE(h.app->compare_renderer_installed);
    EXPECT_EQ(h.app->mark_parts[0], 0u);
}

// Selecting another change moves the emphasis: the marks are built again for the new selection.
TEST(CompareFrames, SelectingAChangeMovesTheEmphasis) {
    CompareHarness h;
    h.frame();
    const auto& changes = h.app->compare_view.comparison->result.changes;
    std::vector<std::size_t> features; // the pad removed and the pad added on TOP
    for (std::size_t i = 0; i < changes.size(); ++i)
        if (changes[i].subject == design::ChangeSubject::Feature) features.push_back(i);
    // Exactly two feature changes are expected, a pad removed and a pad added, and their kinds
    // differ.
    ASSERT_EQ(features.size(), 2u);
    ASSERT_NE(changes[features[0]].kind, changes[features[1]].kind);
    auto emphasised = [&] {
        std::vector<CompareMark> out;
        for (const auto& side : h.app->compare_marks)
            for (const CompareMark& m : side)
                if (m.emphasis) out.push_back(m);
        return out;
    };
    EXPECT_TRUE(emphasised().empty());
    for (std::size_t i : features) {
        const ViewPose before = h.app->design_view.pose;
        h.app->select_change(i);
        // Selecting a change moves the view to frame it before the next frame is drawn.
        EXPECT_NE(h.app->design_view.pose, before);
        h.frame();
        const auto e = emphasised();
        ASSERT_FALSE(e.empty()) << i;
        for (const CompareMark& m : e)
            EXPECT_EQ(m.colour, std::uint8_t(changes[i].kind)) << i;
    }
    // The same inputs again build nothing: the marks' key is unchanged.
    const std::string key = *h.app->compare_mark_key;
    h.app->renderers->pending_changes.clear();
    h.frame();
    EXPECT_EQ(*h.app->compare_mark_key, key);
    EXPECT_TRUE(h.app->renderers->pending_changes.empty());
    // A new search text rebuilds once.
    h.app->compare_view.comparison->filter.search = "zzz";
    // "zzz" matches no change, so the rebuild queues one replacement per revision and leaves no
    // mark parts.
    h.frame();
    EXPECT_EQ(h.app->renderers->pending_changes.size(), 2u); // one replacement per revision
    EXPECT_EQ(h.app->mark_parts, (std::array<std::uint64_t, 2>{0, 0}));
    h.frame();
    // The test does not clear the queue here, so a size still at 2 shows the following frame
    // queued nothing more.
    EXPECT_EQ(h.app->renderers->pending_changes.size(), 2u);
}

TEST(CompareFrames, BothBoardsInViewWhenTheComparisonStarts) {
    CompareHarness h;
    h.frame();
    // A revision drawn 100 mm to the right of the open board.
    test::DesignBuilder far = revision("P 101 1 0 P 0 0\n", "DOC");
    far.file("steps/pcb/profile",
             "UNITS=MM\nS P 0\nOB 100 0 I\nOS 110 0\nOS 110 10\nOS 100 10\nOS 100 0\nOE\nSE\n");
    h.app->accept_compare(h.ui, test::open_design_ok(far, "far.tgz"));
    h.frame();
    const ScreenRect v = h.app->view_rect;
    const Origin origin{h.app->open_design->origin.x, h.app->open_design->origin.y};
    for (const design::Design* d :
         {&h.app->open_design->design, &h.app->compare_view.comparison->revision->design}) {
        const board::BoundingBox e = d->extent();
        for (auto [x, y] : {std::pair{e.min_x, e.min_y}, std::pair{e.max_x, e.max_y}}) {
            // Both corners of each design's extent must land inside the view rectangle once the
            // comparison starts.
            const Vec2 p = board_mm_to_screen(h.app->design_view.pose, v, board_nm_to_mm({x, y}, origin));
            EXPECT_TRUE(p.x >= v.min_x && p.x <= v.max_x && p.y >= v.min_y && p.y <= v.max_y)
                << d->name << " " << p.x << ", " << p.y;
        }
    }
}

// A selected change is framed in the half that shows it, not cut in two by the divider: a change only
// the open design has left of it, the others right of it.
TEST(CompareFrames, SelectedChangeFramedInItsHalf) {
    CompareHarness h;
    h.frame();
    // The split is set to 0.3, but the test expects selecting a change to put it back to 0.5.
    h.app->compare_view.compare_split = 0.3f;
    const auto& changes = h.app->compare_view.comparison->result.changes;
    const ScreenRect v = h.app->view_rect;
    const Origin origin{h.app->open_design->origin.x, h.app->open_design->origin.y};
    int seen = 0;
    for (std::size_t i = 0; i < changes.size(); ++i) {
        if (changes[i].subject != design::ChangeSubject::Feature) continue;
        h.app->select_change(i);
        const board::BoundingBox box = *change_frame_box(changes[i]);
        const Vec2 c = board_mm_to_screen(
            h.app->design_view.pose, v,
            board_nm_to_mm({(box.min_x + box.max_x) / 2, (box.min_y + box.max_y) / 2}, origin));
        const float divider = split_divider_x(v, h.app->compare_view.compare_split);
        // A Removed change is centred in the left half, between the view's left edge and the
        // divider; any other kind is centred in the right half, both at the view's vertical
        // centre, within 1 point.
        const float want = changes[i].kind == design::ChangeKind::Removed ? (v.min_x + divider) / 2
                                                                          : (divider + v.max_x) / 2;
        EXPECT_NEAR(c.x, want, 1.0f) << i;
        EXPECT_NEAR(c.y, v.centre().y, 1.0f) << i;
        ++seen;
    }
    EXPECT_EQ(seen, 2);
    EXPECT_FLOAT_EQ(h.app->compare_view.compare_split, 0.5f);
}

TEST(CompareFrames, TheRevisionFollowsTheNegativeLayersPreference) {
    CompareHarness h(true);
    h.frame();
    h.app->renderers->pending_changes.clear();
    // Flipping the negative-layers preference must reach the revision's design on the next frame.
    h.app->prefs.negative_as_written = !h.app->prefs.negative_as_written;
    h.frame();
    EXPECT_EQ(h.app->compare_view.comparison->revision->design.negative_as_written,
              h.app->prefs.negative_as_written);
    ASSERT_FALSE(h.app->renderers->pending_changes.empty());
    // The first queued change replaces the compared parts.
    EXPECT_EQ(h.app->renderers->pending_changes.front().kind, PartsChange::Kind::SetCompared);
    h.app->renderers->pending_changes.clear();
    h.frame();
    // A further frame with the same preference queues nothing, so the change is applied once.
    EXPECT_TRUE(h.app->renderers->pending_changes.empty());
}

TEST(CompareFrames, SelectingPastTheEndKeepsTheView) {
    CompareHarness h;
    h.frame();
    h.app->compare_view.compare_split = 0.2f;
    const ViewPose before = h.app->design_view.pose;
    // An index past the end is still stored as the selection and resets the split to 0.5, but
    // there is no change to frame, so the view stays where it was.
    h.app->select_change(100000);
    EXPECT_EQ(h.app->compare_view.comparison->selected, 100000u);
    EXPECT_FLOAT_EQ(h.app->compare_view.compare_split, 0.5f);
    EXPECT_EQ(h.app->design_view.pose, before);
}

TEST(CompareFrames, MarksOnlyWithTheChangesListShown) {
    CompareHarness h;
    h.frame();
    // Marks are given only while the right panel shows Changes, the panel is open and the filter's
    // mark_on_board is set; clearing any one of these gives none.
    ASSERT_FALSE(h.app->add_compare_marks(false).empty());
    h.app->compare_view.right_panel_mode = RightPanelMode::Comments;
    EXPECT_TRUE(h.app->add_compare_marks(false).empty());
    h.app->compare_view.right_panel_mode = RightPanelMode::Changes;
    h.app->prefs.comments_open = false;
    EXPECT_TRUE(h.app->add_compare_marks(true).empty());
    h.app->prefs.comments_open = true;
    h.app->compare_view.comparison->filter.mark_on_board = false;
    EXPECT_TRUE(h.app->add_compare_marks(true).empty());
}

} // namespace
} // namespace tarvek::app
