// The review overlay and the annotation labels: dash patterns, comment markers and their hit regions,
// kept measurements, the labels' sizes, colours and skips, the pad split, tracks cut by the view, the
// label limit per frame, and the label caches across a change of drawing.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <span>

#include "app/app.h"
#include "recording_painter.h"
#include "support/design_builder.h"
#include "support/open_design.h"

namespace tarvek::app {
namespace {

using testing::Drawn;
using testing::RecordingPainter;

constexpr std::int64_t kMm = 1'000'000;

test::DesignBuilder small_board() {
    test::DesignBuilder b = test::minimal_design();
    b.file("steps/pcb/layers/top/features", "UNITS=MM\n$0 r500\nP 1 1 0 P 0 0\nP 3 3 0 P 0 0\n");
    b.file("steps/pcb/layers/bottom/features", "UNITS=MM\n$0 r500\nP 2 2 0 P 0 0\n");
    b.file("steps/pcb/profile", "UNITS=MM\nS P 0\nOB 0 0 I\nOS 10 0\nOS 10 10\nOS 0 10\nOS 0 0\nOE\nSE\n");
    return b;
}

// 1 mm per 10 points with the origin at the view's middle.
ScreenMap map_of(const engine::OpenDesign& d) {
    return ScreenMap{{0, 0, 1000, 700}, {0, 0}, 0.1f, d.origin};
}

TEST(ReviewOverlay, DashedOutlineRunsOnePatternClockwise) {
    RecordingPainter p;
    dashed_rect(p, {0, 0, 20, 10}, 1.5f, {255, 255, 255, 255}, 5.0f, 3.0f);
    std::vector<std::vector<Vec2>> dashes;
    for (const Drawn* d : p.of(Drawn::Kind::Polyline)) {
        EXPECT_FALSE(d->closed);
        EXPECT_FLOAT_EQ(d->width, 1.5f);
        dashes.push_back(d->points);
    }
    // Perimeter 60: dashes at 0-5, 8-13, 16-21 (round the top-right corner), 24-29, 32-37, 40-45,
    // 48-53 (round the bottom-left corner) and 56-60.
    const std::vector<std::vector<Vec2>> want{
        {{0, 0}, {5, 0}},     {{8, 0}, {13, 0}},   {{16, 0}, {20, 0}, {20, 1}}, {{20, 4}, {20, 9}},
        {{18, 10}, {13, 10}}, {{10, 10}, {5, 10}}, {{2, 10}, {0, 10}, {0, 7}},  {{0, 4}, {0, 0}}};
    ASSERT_EQ(dashes.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        ASSERT_EQ(dashes[i].size(), want[i].size()) << i;
        for (std::size_t j = 0; j < want[i].size(); ++j) {
            EXPECT_NEAR(dashes[i][j].x, want[i][j].x, 1e-3) << i;
            EXPECT_NEAR(dashes[i][j].y, want[i][j].y, 1e-3) << i;
        }
    }
}

review::Comment point_comment(std::string id, std::int64_t x, std::int64_t y,
                              review::CommentStatus status = review::CommentStatus::Open) {
    review::Comment c;
    c.id = std::move(id);
    c.anchor.value = review::PointAnchor{{x, y}};
    c.status = status;
    return c;
}

TEST(ReviewOverlay, MarkersCountEveryCommentAndSkipThoseFarOutside) {
    const engine::OpenDesign d = test::open_design_ok(small_board(), "board.tgz", false);
    const ScreenMap map = map_of(d);
    const auto at = [&](float sx, float sy) { return map.to_board({sx, sy}); };
    const auto in = at(500, 300), out31 = at(-31, 300), out29 = at(-29, 300);
    std::vector<review::Comment> comments{
        point_comment("a", in[0], in[1]), point_comment("b", in[0], in[1]),
        point_comment("c", out31[0], out31[1]),
        point_comment("d", out29[0], out29[1], review::CommentStatus::Rejected)};
    const std::vector<bool> shown{false, true, true, true};
    RecordingPainter p;
    const auto hits = paint_comment_markers(p, map, comments, shown, std::string("d"));
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].id, "b");
    EXPECT_EQ(hits[1].id, "d");
    EXPECT_EQ(p.texts(), (std::vector<std::string>{"2", "4"}));
    // Marker "2": body 34 wide at p + (-2, -28), 20 high; its hit region takes in the anchor point.
    EXPECT_NEAR(hits[0].rect.min_x, 498, 1e-3);
    EXPECT_NEAR(hits[0].rect.min_y, 272, 1e-3);
    EXPECT_NEAR(hits[0].rect.max_x, 532, 1e-3);
    EXPECT_NEAR(hits[0].rect.max_y, 300, 1e-3);
    // The selected rejected comment: white body, #5A5A5A outline, #555555 cross.
    bool grey_outline = false, cross = false;
    for (const Drawn& x : p.drawn) {
        if (x.kind == Drawn::Kind::StrokeRect && x.colour == ui::rgb(0x5A5A5A)) grey_outline = true;
        if (x.kind == Drawn::Kind::Line && x.colour == ui::rgb(0x555555) && x.width == 2.2f) cross = true;
    }
    EXPECT_TRUE(grey_outline);
    EXPECT_TRUE(cross);
}

TEST(ReviewOverlay, KeptMeasurements) {
    const engine::OpenDesign d = test::open_design_ok(small_board(), "board.tgz", false);
    const ScreenMap map = map_of(d);
    review::Measurement straight;
    straight.id = "m1";
    straight.a = {d.origin.x, d.origin.y};
    straight.b = {d.origin.x + 3 * kMm, d.origin.y + 4 * kMm};
    straight.path = {straight.a}; // one point: still a straight measurement
    review::Measurement traced = straight;
    traced.id = "m2";
    traced.path = {
        {d.origin.x, d.origin.y}, {d.origin.x + kMm, d.origin.y}, {d.origin.x + kMm, d.origin.y + kMm}};
    RecordingPainter p;
    const std::vector<review::Measurement> list{straight, traced};
    paint_kept_measurements(p, map, list, std::string("m1"), Units::Mm);
    EXPECT_EQ(p.texts(),
              (std::vector<std::string>{"5.000 mm", "ΔX 3.000 mm  ΔY 4.000 mm", "Trace 2.000 mm"}));
    // The selected straight one is amber; its length label 12 points above the middle, ΔX/ΔY 10 below.
    const auto lines = p.of(Drawn::Kind::Line);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]->colour, ui::rgb(0xF59E0B));
    const Vec2 mid{(lines[0]->points[0].x + lines[0]->points[1].x) / 2,
                   (lines[0]->points[0].y + lines[0]->points[1].y) / 2};
    const auto boxes = p.of(Drawn::Kind::FillRect);
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_NEAR((boxes[0]->rect.min_y + boxes[0]->rect.max_y) / 2, mid.y - 12, 1e-3);
    EXPECT_NEAR((boxes[1]->rect.min_y + boxes[1]->rect.max_y) / 2, mid.y + 10, 1e-3);
    const auto polylines = p.of(Drawn::Kind::Polyline);
    ASSERT_EQ(polylines.size(), 1u);
    EXPECT_EQ(polylines[0]->colour, (ui::Rgba{45, 182, 132, 220}));

    // A traced route keeps the length it was measured with (its path also crosses series parts and
    // layer changes, which add nothing); a stored length that is no length falls back to the path.
    for (const auto& [stored, shown] : std::vector<std::pair<std::optional<double>, std::string>>{
             {1.2346 * kMm, "Trace 1.235 mm"}, {-1.0, "Trace 2.000 mm"}, {std::nullopt, "Trace 2.000 mm"}}) {
        traced.length = stored;
        RecordingPainter q;
        paint_kept_measurements(q, map, std::span(&traced, 1), std::nullopt, Units::Mm);
        EXPECT_EQ(q.texts(), std::vector<std::string>{shown});
    }
}

TEST(ReviewOverlay, LiveMeasurementLabelBoxOnlyWhenShownFinished) {
    const engine::OpenDesign d = test::open_design_ok(small_board(), "board.tgz", false);
    const ScreenMap map = map_of(d);
    LiveMeasurement m;
    m.finished = std::array<Vec2, 2>{Vec2{0, 0}, Vec2{3, 4}};
    RecordingPainter p;
    const auto box = paint_live_measurement(p, map, m, Units::Mm);
    ASSERT_TRUE(box);
    EXPECT_EQ(p.texts(), std::vector<std::string>{"5.000 mm\nΔX 3.000 mm   ΔY 4.000 mm"});
    m.first = Vec2{1, 1}; // a new measurement started: the finished one is drawn, without its box
    RecordingPainter q;
    EXPECT_FALSE(paint_live_measurement(q, map, m, Units::Mil));
    EXPECT_EQ(q.texts(), std::vector<std::string>{"196.85 mil\nΔX 118.11 mil   ΔY 157.48 mil"});
}

// A design whose label list is `n` net labels on TOP in a grid, 20 × 10 points apart.
struct LabelledBoard {
    engine::OpenDesign d = test::open_design_ok(small_board(), "board.tgz", false);
    explicit LabelledBoard(std::size_t n) {
        design::AnnotationLabels labels;
        const ScreenMap map = map_of(d);
        for (std::size_t i = 0; i < n; ++i) {
            design::AnnotationLabel l;
            const auto at = map.to_board({20.0f + 20.0f * float(i % 45), 20.0f + 10.0f * float(i / 45)});
            l.x = at[0];
            l.y = at[1];
            l.layer = 0;
            l.across = 1.0 * kMm; // 10 points
            l.along = 3.0 * kMm;  // 30 points
            l.text = std::uint32_t(i);
            l.kind = design::LabelKind::NetName;
            l.anchor = design::LabelAnchor::Surface; // inside the view: stays where it is
            l.shape = 0;
            labels.labels.push_back(l);
            d.design.net_tables.net_names.push_back(fmt::format("N{}", i));
        }
        d.design.net_labels->get_or_init([&] { return labels; });
    }
};

TEST(AnnotationLabels, AtMostNineHundredPerFrame) {
    LabelledBoard b(1000);
    const std::vector<std::size_t> drawn{0};
    const std::vector<LayerView> views(2);
    LabelInput in{map_of(b.d), drawn, false, views, {}, false, 0.0};
    in.overlays.net_labels = true;
    OverlayCaches caches;
    RecordingPainter p;
    const LabelOutcome out = paint_labels(p, b.d.design, in, caches);
    EXPECT_EQ(out.drawn, 900u);
    const auto texts = p.texts();
    ASSERT_EQ(texts.size(), 900u);
    EXPECT_EQ(texts.back(), "N899");
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "N900"), 0);
    EXPECT_EQ(caches.cover.size(), 1000u);
}

// One label at the view's middle (1 mm = 10 points), on the drawn layer 0, and what the pass draws.
struct OneLabel {
    design::LabelKind kind = design::LabelKind::NetName;
    design::LabelAnchor anchor = design::LabelAnchor::Pad;
    double across_mm = 1.0, along_mm = 3.0;
    std::string text = "N1";
    bool light_layer = false;
};

RecordingPainter paint_one(const std::vector<OneLabel>& list, Overlays overlays = {}) {
    engine::OpenDesign d = test::open_design_ok(small_board(), "board.tgz", false);
    design::AnnotationLabels labels;
    const auto middle = map_of(d).to_board({500, 350});
    for (const OneLabel& one : list) {
        design::AnnotationLabel l;
        l.x = middle[0];
        l.y = middle[1];
        l.across = one.across_mm * kMm;
        l.along = one.along_mm * kMm;
        l.kind = one.kind;
        l.anchor = one.anchor;
        l.pad = design::ShapeAt{0, 5};
        if (one.kind == design::LabelKind::NetName) {
            l.text = std::uint32_t(d.design.net_tables.net_names.size());
            d.design.net_tables.net_names.push_back(one.text);
        } else if (one.kind == design::LabelKind::PinName) {
            l.text = std::uint32_t(labels.pin_names.size());
            labels.pin_names.push_back(one.text);
        } else {
            l.text = std::uint32_t(d.design.components.size());
            d.design.components.push_back({});
            d.design.components.back().designator = one.text;
        }
        labels.labels.push_back(l);
    }
    d.design.net_labels->get_or_init([&] { return labels; });
    const std::vector<std::size_t> drawn{0};
    std::vector<LayerView> views(2);
    if (!list.empty() && list.front().light_layer) views[0].color = {1, 1, 1, 1};
    overlays.net_labels = overlays.pin_numbers = overlays.designators = true;
    LabelInput in{map_of(d), drawn, false, views, overlays, true, 0.0};
    OverlayCaches caches;
    RecordingPainter p;
    paint_labels(p, d.design, in, caches);
    return p;
}

// The centre of a drawn text under the fake font, unrotated.
Vec2 text_centre(const Drawn& t) {
    const std::size_t n = std::max<std::size_t>(t.text.size(), 1);
    return {t.points[0].x + 0.25f * t.size * float(n), t.points[0].y + 0.625f * t.size};
}

TEST(AnnotationLabels, SizesColoursAndSkips) {
    using K = design::LabelKind;
    struct Case {
        const char* what;
        OneLabel label;
        float size; // 0: not drawn
        ui::Rgba colour;
    };
    const ui::Rgba light{240, 240, 240, 240}, dark{23, 23, 23, 235}, white{255, 255, 255, 255};
    const Case cases[] = {
        {"net name on a pad", {}, 7.2f, light},
        {"net name on a light layer", {.light_layer = true}, 7.2f, dark},
        {"net name 8.3 points across", {.across_mm = 0.83}, 0, {}},
        {"net named $NONE$", {.text = "$NONE$"}, 0, {}},
        {"net without a name", {.text = ""}, 0, {}},
        {"pin name", {.kind = K::PinName, .across_mm = 2.0, .text = "1"}, 14.4f, light},
        {"pin name below 7 points", {.kind = K::PinName, .across_mm = 0.9, .text = "1"}, 0, {}},
        {"designator with 13.9 points along",
         {.kind = K::Designator, .across_mm = 3, .along_mm = 1.39, .text = "U1"},
         0,
         {}},
        {"designator of 25 points",
         {.kind = K::Designator, .across_mm = 25.0 / 7.2, .along_mm = 10, .text = "U1"},
         18,
         white},
        {"designator of 5 points",
         {.kind = K::Designator, .across_mm = 5.0 / 7.2, .along_mm = 10, .text = "U1"},
         9,
         white},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RecordingPainter p = paint_one({c.label});
        const auto texts = p.of(Drawn::Kind::Text);
        if (c.size == 0) {
            EXPECT_TRUE(texts.empty());
            continue;
        }
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_NEAR(texts[0]->size, c.size, 1e-3f);
        EXPECT_EQ(texts[0]->colour, c.colour);
        const Vec2 centre = text_centre(*texts[0]);
        EXPECT_NEAR(centre.x, 500, 1e-3f);
        EXPECT_NEAR(centre.y, 350, 1e-3f);
        // Only a designator sits on a dark box.
        EXPECT_EQ(p.of(Drawn::Kind::FillRect).size(), c.label.kind == K::Designator ? 1u : 0u);
    }
    // Fills hide labels under them when filled and opaque enough: see-through at 0.7 does not.
    EXPECT_TRUE(fills_cover({false, 0.1f, FillStyle::Filled}));
    EXPECT_TRUE(fills_cover({true, 0.71f, FillStyle::Filled}));
    EXPECT_FALSE(fills_cover({true, 0.7f, FillStyle::Filled}));
    EXPECT_FALSE(fills_cover({false, 1.0f, FillStyle::Hatched}));
}

// With pins and nets both on, a pad carrying both shows its pin above its net, each at half the
// pad's room; a track crossing the view's edge keeps its label on the part that is in view.
TEST(AnnotationLabels, PadSplitAndTracksCutByTheView) {
    using K = design::LabelKind;
    const RecordingPainter split =
        paint_one({{.kind = K::NetName, .across_mm = 2}, {.kind = K::PinName, .across_mm = 2, .text = "7"}});
    const auto texts = split.of(Drawn::Kind::Text);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0]->text, "N1");
    EXPECT_NEAR(texts[0]->size, 7.2f, 1e-3f); // 0.72 × 10 points
    EXPECT_NEAR(text_centre(*texts[0]).y, 355, 1e-3f);
    EXPECT_EQ(texts[1]->text, "7");
    EXPECT_NEAR(text_centre(*texts[1]).y, 345, 1e-3f);

    // A track 40 mm long centred on the view's middle shifted 50 mm left: from x = −200 to 200
    // points; the view shrunk by 4 points keeps 4 to 200, so the label sits at 102.
    engine::OpenDesign d = test::open_design_ok(small_board(), "board.tgz", false);
    const ScreenMap map = map_of(d);
    design::AnnotationLabels labels;
    design::AnnotationLabel l;
    const auto at = map.to_board({0, 350});
    l.x = at[0];
    l.y = at[1];
    l.across = 1.0 * kMm;
    l.along = 40.0 * kMm;
    l.anchor = design::LabelAnchor::Track;
    l.text = std::uint32_t(d.design.net_tables.net_names.size());
    d.design.net_tables.net_names.push_back("CLK");
    labels.labels.push_back(l);
    l.x = map.to_board({-300, 350})[0]; // wholly outside: not drawn
    labels.labels.push_back(l);
    d.design.net_labels->get_or_init([&] { return labels; });
    const std::vector<std::size_t> drawn{0};
    const std::vector<LayerView> views(2);
    LabelInput in{map, drawn, false, views, {}, true, 0.0};
    in.overlays.net_labels = true;
    OverlayCaches caches;
    RecordingPainter p;
    EXPECT_EQ(paint_labels(p, d.design, in, caches).drawn, 1u);
    const auto track = p.of(Drawn::Kind::Text);
    ASSERT_EQ(track.size(), 1u);
    EXPECT_NEAR(text_centre(*track[0]).x, 102, 0.01f);
    EXPECT_NEAR(text_centre(*track[0]).y, 350, 0.01f);
}

// A component's centre cross: none below 6 points on screen; its arm 0.12 of the size within 3 to 7
// points; none while its side's outer copper layer is not drawn.
TEST(AnnotationLabels, ComponentCentresBySizeAndSide) {
    struct Case {
        double size_mm;
        bool top_drawn;
        float arm; // 0: no cross
    };
    for (const Case& c :
         {Case{0.59, true, 0}, Case{0.6, true, 3}, Case{5, true, 6}, Case{100, true, 7}, Case{5, false, 0}}) {
        SCOPED_TRACE(c.size_mm);
        engine::OpenDesign d = test::open_design_ok(small_board(), "board.tgz", false);
        const ScreenMap map = map_of(d);
        const auto at = map.to_board({500, 350});
        design::PlacedComponent comp;
        comp.x = at[0];
        comp.y = at[1];
        const auto half = std::int64_t(c.size_mm * kMm / 2);
        comp.bounds = {at[0] - half, at[1] - 1, at[0] + half, at[1] + 1};
        d.design.components = {comp};
        const std::vector<std::size_t> drawn =
            c.top_drawn ? std::vector<std::size_t>{0} : std::vector<std::size_t>{1};
        const std::vector<LayerView> views(2);
        LabelInput in{map, drawn, false, views, {}, true, 0.0};
        in.overlays.centers = true;
        RecordingPainter p;
        paint_component_marks(p, d.design, in);
        const auto lines = p.of(Drawn::Kind::Line);
        if (c.arm == 0) {
            EXPECT_TRUE(lines.empty());
            continue;
        }
        ASSERT_EQ(lines.size(), 4u); // each arm pair with its halo under it
        EXPECT_NEAR(lines[0]->points[1].x - 500, c.arm, 1e-3f);
        EXPECT_EQ(lines[0]->width, 3.5f);
        EXPECT_EQ(lines[1]->colour, (ui::Rgba{255, 255, 255, 255}));
    }
}

// A step switch that keeps the number of labels must not reuse the other step's cover results.
TEST(AnnotationLabels, CachesClearedWhenTheDrawingChanges) {
    ui::UiCtx ui;
    ui.set_screen({1000, 700}, 1.0f);
    auto app = App::create(ui, nullptr);
    app->started = true;
    app->prefs.overlays.net_labels = true;
    LabelledBoard b(10);
    app->restore_view_setup(std::move(b.d));
    auto frame = [&] { ui.run_frame({}, [&](ui::UiCtx& u) { app->update(u); }); };
    frame();
    ASSERT_EQ(app->board_tools.overlay_caches.cover.size(), 10u);
    // What a covering copper layer of another step left behind, with the same label count and layers.
    std::fill(app->board_tools.overlay_caches.cover.begin(), app->board_tools.overlay_caches.cover.end(),
              std::uint8_t(2));
    app->board_tools.overlay_caches.areas[3] = {app->board_tools.overlay_caches.view_key, std::nullopt};
    LabelledBoard other(10);
    app->restore_view_setup(std::move(other.d)); // as a step switch installs the new step
    frame();
    EXPECT_EQ(std::count(app->board_tools.overlay_caches.cover.begin(),
                         app->board_tools.overlay_caches.cover.end(), 2),
              0);
    EXPECT_EQ(app->board_tools.overlay_caches.areas.count(3), 0u);
}

} // namespace
} // namespace tarvek::app
