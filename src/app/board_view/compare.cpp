/*
 * Compares the open design with a revision and prepares what the board shows of the result. It
 * filters changes, tessellates and caches each change's before and after highlight, groups them
 * into coloured marks, and maps revision layers onto open layers by name or rename. It also builds
 * draw lists, places and paints the split divider, and frames a selected change in its half of the
 * view. The start, end and select steps keep the Comparison, the CompareView and the view pose in
 * step.
 */
#include "app/board_view/compare.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <tuple>

#include <fmt/format.h>

#include "app/board_view/compare_view.h"
#include "base/plural.h"
#include "base/text.h"
#include "design/compare/change_highlight.h"
#include "ui/theme.h"
#include "ui/widgets.h"

namespace tarvek::app {

namespace {

// Names are equal when they match ASCII letter by letter, ignoring case: "Top" and "TOP" match,
// and different lengths never do.
bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

// Gives the index of the first style whose name matches case-insensitively.
std::optional<std::size_t> layer_named(std::span<const design::LayerStyle> styles, std::string_view name) {
    for (std::size_t i = 0; i < styles.size(); ++i)
        if (same_name(styles[i].name, name)) return i;
    return std::nullopt;
}

} // namespace

// A change passes when its kind is shown, its subject matches (255 means any subject), and the
// trimmed, lowercased search text is empty or occurs in its lowercased title, layer name or
// detail. A kind index past shown_kinds hides the change.
bool change_matches_filter(const ChangeFilter& filter, const design::Change& change) {
    const auto kind = std::size_t(change.kind);
    if (kind >= filter.shown_kinds.size() || !filter.shown_kinds[kind]) return false;
    if (filter.subject != 255 && filter.subject != std::uint8_t(change.subject)) return false;
    const std::string needle = to_unicode_lower(trim_unicode(filter.search));
    if (needle.empty()) return true;
    for (const std::string* t : {&change.title, &change.layer_name, &change.detail})
        if (to_unicode_lower(*t).find(needle) != std::string::npos) return true;
    return false;
}

// Joins every filter setting and the selected index ("-" when none) into one string, so that any
// change in what is marked, or in which change is emphasised, gives a different key.
std::string compare_mark_key(const Comparison& c) {
    const ChangeFilter& f = c.filter;
    return fmt::format("{}|{}{}{}{}|{}|{}|{}", f.mark_on_board, f.shown_kinds[0], f.shown_kinds[1],
                       f.shown_kinds[2], f.shown_kinds[3], f.subject, f.search,
                       c.selected ? fmt::format("{}", *c.selected) : std::string("-"));
}

// Concatenates the parts into one geometry. Each part's indices are offset by the vertices already
// appended: if the first part has 4 vertices, the second part's index 0 becomes 4. A single run
// then covers all capsules and indices.
engine::LayerGeometry join_positive(std::span<const engine::LayerGeometry* const> parts) {
    engine::LayerGeometry out;
    std::size_t nc = 0, nv = 0, ni = 0;
    for (const auto* g : parts) {
        nc += g->capsules.size();
        nv += g->vertices.size();
        ni += g->indices.size();
    }
    out.capsules.reserve(nc);
    out.vertices.reserve(nv);
    out.indices.reserve(ni);
    for (const auto* g : parts) {
        const auto base = std::uint32_t(out.vertices.size());
        out.capsules.insert(out.capsules.end(), g->capsules.begin(), g->capsules.end());
        out.vertices.insert(out.vertices.end(), g->vertices.begin(), g->vertices.end());
        for (std::uint32_t i : g->indices)
            out.indices.push_back(base + i);
    }
    if (!out.empty())
        out.runs.push_back(
            {0, std::uint32_t(out.capsules.size()), 0, std::uint32_t(out.indices.size()), false});
    return out;
}

// Only changes that pass the filter get marks. Entry i of mark_geometry is the tessellated before
// and after highlight of change i, built once and reused on later calls. The marks are grouped per
// side by layer, emphasis (1 only for the selected change) and kind. The map orders the groups,
// and marks[side][k] pairs with geometry[side][k].
CompareMarks build_compare_marks(const design::Design& open, const design::Design& revision,
                                 Comparison& comparison, board::Point origin) {
    using Key = std::tuple<std::optional<std::string>, std::uint8_t, std::uint8_t>; // layer, emphasis, kind
    std::array<std::map<Key, std::vector<const engine::LayerGeometry*>>, 2> groups;
    const auto& changes = comparison.result.changes;
    auto& cache = comparison.mark_geometry;
    cache.resize(changes.size());
    // The pin maps are built only when some change needs tessellating, and at most once per call.
    std::optional<design::PinMap> pins_open, pins_revision; // only while something is tessellated
    for (std::size_t i = 0; i < changes.size(); ++i) {
        const design::Change& ch = changes[i];
        if (!change_matches_filter(comparison.filter, ch)) continue;
        if (!cache[i]) {
            if (!pins_open) {
                pins_open = open.pins_by_net();
                pins_revision = revision.pins_by_net();
            }
            design::ChangeHighlight h =
                design::change_highlight(*pins_open, *pins_revision, open, revision, ch);
            // Every highlight shape is made positive so that join_positive can merge them without
            // cut-outs.
            for (auto* side : {&h.before, &h.after})
                for (std::size_t s = 0; s < side->size(); ++s)
                    side->set_negative(s, false);
            cache[i] = std::array{engine::tessellate_shapes(h.before, origin),
                                  engine::tessellate_shapes(h.after, origin)};
        }
        // An empty layer name becomes no layer, which mark_shown treats as always shown.
        const Key key{ch.layer_name.empty() ? std::nullopt : std::optional<std::string>(ch.layer_name),
                      std::uint8_t(comparison.selected == i ? 1 : 0), std::uint8_t(ch.kind)};
        for (int side = 0; side < 2; ++side)
            if (!(*cache[i])[side].empty()) groups[side][key].push_back(&(*cache[i])[side]);
    }
    CompareMarks out;
    for (int side = 0; side < 2; ++side)
        for (const auto& [key, parts] : groups[side]) {
            out.marks[side].push_back({std::get<0>(key), std::get<1>(key), std::get<2>(key)});
            out.geometry[side].push_back(join_positive(parts));
        }
    return out;
}

// Maps revision layer j to an open layer: first a case-insensitive name match, then a renamed pair
// whose after is j and whose before is in range. If j is out of range, there is no match.
std::optional<std::size_t> open_layer_of(std::span<const design::LayerStyle> open,
                                         std::span<const design::LayerStyle> revision,
                                         std::span<const design::LayerPair> renamed, std::size_t j) {
    if (j >= revision.size()) return std::nullopt;
    if (auto i = layer_named(open, revision[j].name)) return i;
    for (const design::LayerPair& p : renamed)
        if (p.after == j && p.before < open.size()) return std::size_t(p.before);
    return std::nullopt;
}

// A mark with no layer is always shown. With no open design present it is hidden. A layer named in
// the open design follows that view's visibility, and an index past the views hides it. A
// revision-only layer follows its mapped open layer, else its own visibility. An unknown name is
// shown.
bool mark_shown(const CompareMark& mark, const MarkLayers& layers) {
    if (!mark.layer) return true;
    if (!layers.open_present) return false;
    const auto view_shown = [&](std::size_t i) { return i < layers.views.size() && layers.views[i].visible; };
    if (auto i = layer_named(layers.open, *mark.layer)) return view_shown(*i);
    if (auto j = layer_named(layers.revision, *mark.layer)) {
        if (auto i = open_layer_of(layers.open, layers.revision, layers.renamed, *j)) return view_shown(*i);
        return layers.revision[*j].visible;
    }
    return true;
}

std::vector<render::LayerDraw> marks_draws(std::span<const CompareMark> marks, std::uint64_t first_slot,
                                           const MarkLayers& layers) {
    std::vector<render::LayerDraw> out;
    // Unemphasised marks come first, so the selected change's marks draw over the others.
    for (std::uint8_t emphasis : {std::uint8_t(0), std::uint8_t(1)})
        for (std::size_t k = 0; k < marks.size(); ++k) {
            const CompareMark& m = marks[k];
            if (m.emphasis != emphasis || !mark_shown(m, layers)) continue;
            // The colour index is capped at 3; each shown mark gives a fill (alpha 0.45, or 0.7
            // when emphasised) and an outline.
            const auto& rgb = kMarkColours[std::min<std::size_t>(m.colour, 3)];
            const float r = rgb[0] / 255.0f, g = rgb[1] / 255.0f, b = rgb[2] / 255.0f;
            // The slot is first_slot plus the mark's index, so a hidden mark leaves its slot
            // unused.
            const std::uint64_t slot = first_slot + k;
            out.push_back({slot, {r, g, b, emphasis ? 0.7f : 0.45f}, render::kFilled});
            if (emphasis)
                out.push_back({slot, {1.0f, 1.0f, 1.0f, 0.67f}, render::kOutline});
            else
                out.push_back({slot, {r, g, b, 1.0f}, render::kOutline});
        }
    return out;
}

// Each revision layer takes the view of the open layer it maps to. If it maps beyond the open
// views, it gets its default colour and is hidden. If it maps to nothing, it gets its default
// colour and its own visibility.
std::vector<LayerView> revision_views(const CompareDrawInput& in) {
    const std::vector<Rgba> colours = engine::default_layer_colours(in.palette, in.styles);
    std::vector<LayerView> views;
    views.reserve(in.styles.size());
    for (std::size_t j = 0; j < in.styles.size(); ++j) {
        if (auto i = open_layer_of(in.open_styles, in.styles, in.renamed, j)) {
            if (*i < in.views.size())
                views.push_back(in.views[*i]);
            else
                views.push_back({colours[j], false});
        } else {
            views.push_back({colours[j], in.styles[j].visible});
        }
    }
    return views;
}

std::vector<render::LayerDraw> compare_draw_list(const CompareDrawInput& in,
                                                 std::span<const render::LayerDraw> marks) {
    const std::vector<LayerView> views = revision_views(in);
    engine::DrawListInput d;
    d.styles = in.styles;
    d.views = views;
    d.fills = in.fills;
    d.profile_drawn = in.profile_drawn;
    d.focus = LayerFocus::Normal; // the focus applies to the open design only
    d.fill_settings = in.fill_settings;
    d.palette = in.palette;
    d.substrate = in.substrate;
    d.dim = in.dim;
    d.outline_layers = in.outline_layers;
    d.compare_marks = in.mark_parts; // every uploaded mark part, drawn or not, precedes the outlines
    // The revision's layers named like the one compared with the open design's current layer count as
    // current (a renamed layer under its new name).
    d.open_styles = in.styles;
    // Starting at styles.size() means no current layer; the first revision layer that maps to the
    // open design's current layer replaces it.
    d.current_layer = in.styles.size();
    for (std::size_t j = 0; j < in.styles.size(); ++j)
        if (open_layer_of(in.open_styles, in.styles, in.renamed, j) == in.current_layer) {
            d.current_layer = j;
            break;
        }
    return engine::layer_draw_list(d, marks);
}

// Example: a view spanning x 100..500 at fraction 0.5 puts the divider at 300.
float split_divider_x(const ScreenRect& view, float fraction) {
    return view.min_x + (view.max_x - view.min_x) * fraction;
}

float split_fraction_at(const ScreenRect& view, float pointer_x) {
    // The width is at least 1 so that a zero-width view cannot divide by zero; a NaN result
    // becomes 0. Example: pointer 400 in 100..500 gives 0.75.
    const float f = (pointer_x - view.min_x) / std::max(view.max_x - view.min_x, 1.0f);
    return std::clamp(std::isnan(f) ? 0.0f : f, 0.0f, 1.0f);
}

// align 0 starts the text at at.x, 1 centres it on at.x, and any other value ends it at at.x. The
// rounded black backdrop reaches 8 points past each side and 4 above and below.
void medium_label(Painter& p, std::string_view text, int align, Vec2 at) {
    const float size = ui::font_size(12.0f);
    const Vec2 s = p.text_size(FontFamily::Medium, size, text);
    const float x0 = align == 0 ? at.x : align == 1 ? at.x - 0.5f * s.x : at.x - s.x;
    p.fill_rect({x0 - 8, at.y - 4, x0 + s.x + 8, at.y + s.y + 4}, 6.0f, {0, 0, 0, 190});
    p.text(FontFamily::Medium, size, {x0, at.y}, {255, 255, 255, 255}, text);
}

void paint_split_divider(Painter& p, const ScreenRect& view, float x, const ui::ThemeColors& colours,
                         std::string_view before_name, std::string_view after_name) {
    // A 4-wide dark line under a 2-wide white one keeps the divider visible on light and dark
    // boards.
    p.line({x, view.min_y}, {x, view.max_y}, 4.0f, {0, 0, 0, 140});
    p.line({x, view.min_y}, {x, view.max_y}, 2.0f, {255, 255, 255, 255});
    const float mid = (view.min_y + view.max_y) / 2;
    p.fill_circle({x, mid}, 15.0f, colours.background);
    p.stroke_circle({x, mid}, 15.0f, 2.0f, {255, 255, 255, 255});
    const Vec2 left[3]{{x - 10, mid}, {x - 4, mid - 5}, {x - 4, mid + 5}};
    const Vec2 right[3]{{x + 10, mid}, {x + 4, mid - 5}, {x + 4, mid + 5}};
    p.fill_polygon(left, colours.foreground);
    p.fill_polygon(right, colours.foreground);
    // Each label is drawn only when its side has more than 60 points of room; Before sits
    // right-aligned left of the divider, After left-aligned right of it.
    if (x - view.min_x > 60.0f)
        medium_label(p, fmt::format("Before · {}", before_name), 2, {x - 12, view.min_y + 12});
    if (view.max_x - x > 60.0f)
        medium_label(p, fmt::format("After · {}", after_name), 0, {x + 12, view.min_y + 12});
}

// The box is the union of the before and after bounds (after only when non-empty), or whichever
// exists; an empty result gives nothing. Each axis is then widened to at least 2,000,000 units
// either side of its midpoint, saturating at the int64 limits. Example: x 10,000,000..10,100,000
// becomes 8,050,000..12,050,000.
std::optional<board::BoundingBox> change_frame_box(const design::Change& change) {
    std::optional<board::BoundingBox> box;
    const auto& b = change.before_bounds;
    const auto& a = change.after_bounds;
    if (b && a && !a->is_empty()) {
        box = *b;
        box->add_point(a->min_x, a->min_y);
        box->add_point(a->max_x, a->max_y);
    } else if (b) {
        box = *b;
    } else if (a) {
        box = *a;
    }
    if (!box || box->is_empty()) return std::nullopt;
    constexpr std::int64_t kReach = 2'000'000;
    auto widen = [](std::int64_t& lo, std::int64_t& hi) {
        const std::int64_t c = std::midpoint(lo, hi);
        const std::int64_t clo = c < INT64_MIN + kReach ? INT64_MIN : c - kReach;
        const std::int64_t chi = c > INT64_MAX - kReach ? INT64_MAX : c + kReach;
        lo = std::min(lo, clo);
        hi = std::max(hi, chi);
    };
    widen(box->min_x, box->max_x);
    widen(box->min_y, box->max_y);
    return box;
}

ScreenRect change_frame_part(const design::Change& change, const ScreenRect& view, float split) {
    // A NaN split counts as 0.5. A change with only before bounds is framed in the left half, and
    // any other change in the right half.
    const float x = split_divider_x(view, std::clamp(std::isnan(split) ? 0.5f : split, 0.0f, 1.0f));
    const bool before_only = change.before_bounds && !change.after_bounds;
    ScreenRect part = view;
    (before_only ? part.max_x : part.min_x) = x;
    // A half too narrow to frame anything in (the divider at an edge) leaves the whole view.
    return part.width() >= 1.0f ? part : view;
}

std::optional<ViewPose> frame_in_part(const board::BoundingBox& box, Origin origin, const ScreenRect& part,
                                      const ScreenRect& view) {
    // This can give no pose, in which case the caller keeps the current one.
    return zoom_to_box_pose(box, origin, view, part, std::nullopt);
}

} // namespace tarvek::app

// [SECTION] The comparison's steps on its records

namespace tarvek::app {

Rgba profile_substrate() {
    const ui::ThemeOverride* look = ui::theme_override();
    // Uses the theme override's colours when one is set, else the dark colours; the 0..255
    // channels become opaque 0..1 floats.
    const ui::Rgba s = (look ? look->colors(true) : ui::kDarkColors).substrate;
    return {s.r / 255.0f, s.g / 255.0f, s.b / 255.0f, 1.0f};
}

std::size_t start_comparison(CompareView& compare, DesignView& view, const engine::OpenDesign& open,
                             engine::OpenDesign revision, bool negative_as_written) {
    // Both settings are applied before comparing, so the revision is compared and drawn in the
    // open design's coordinates.
    revision.set_negative_as_written(negative_as_written);
    revision.set_origin(open.origin); // both revisions draw in the open design's coordinates
    Comparison c;
    c.result = design::compare_designs(open.design, revision.design);
    c.revision = std::make_shared<engine::OpenDesign>(std::move(revision));
    // The change count is read before c is moved into the CompareView, and returned to the caller.
    const std::size_t n = c.result.changes.size();
    compare.comparison = std::move(c);
    compare.compare_split = 0.5f;
    // Both boards in view: a revision drawn elsewhere would leave its half empty.
    view.fit_requested = true;
    compare.compare_layers_dirty = true;
    compare.right_panel_mode = RightPanelMode::Changes;
    view.central_view = CentralView::Board;
    return n;
}

void end_comparison(CompareView& compare, Picks& picks) {
    compare.comparison.reset();
    // Only a selection on the compared side is dropped; a selection on the open design stays.
    if (picks.selection_on_compared) picks = Picks{}; // it named parts of the revision that is gone
    compare.right_panel_mode = RightPanelMode::Comments;
    compare.split_shown = false;
}

void select_change(CompareView& compare, DesignView& view, const engine::OpenDesign* open,
                   const ScreenRect& view_rect, std::size_t index) {
    if (!compare.comparison) return;
    // The index is recorded and the split recentred even when the index is out of range or there
    // is no open design; framing happens only for a valid index with a frame box.
    compare.comparison->selected = index;
    compare.compare_split = 0.5f;
    if (index >= compare.comparison->result.changes.size() || !open) return;
    const design::Change& change = compare.comparison->result.changes[index];
    if (auto box = change_frame_box(change)) {
        const ScreenRect part = change_frame_part(change, view_rect, compare.compare_split);
        if (auto p = frame_in_part(*box, {open->origin.x, open->origin.y}, part, view_rect)) view.pose = *p;
        view.central_view = CentralView::Board;
    }
}

void paint_compare_split(ui::UiCtx& ui, Painter& p, const engine::OpenDesign* open,
                         const CompareView& compare, const ScreenRect& view, float x) {
    // Nothing is painted without both an open design and a comparison.
    if (!open || !compare.comparison) return;
    paint_split_divider(p, view, x, ui::theme_colors(ui), open->design.name,
                        compare.comparison->revision->design.name);
}

} // namespace tarvek::app
