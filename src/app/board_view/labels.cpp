/*
 * Paints the board's text labels (designators, net names, pin names) and its component marks
 * (centre crosses, pin-1 dots or outlines), and maps between board nanometres and screen points.
 * paint_labels sets up one LabelPass per frame: the copper drawn above each layer, the pads shared
 * by a net and a pin label, the inset and cull rectangles and the visible board box. Each label
 * then goes through spot, cover test, text, size and a LabelGrid that rejects overlaps, with
 * designators first. OverlayCaches keeps cover answers and inscribed circles across frames, keyed
 * by hashes of the drawn layers and of the view.
 */
#include "app/board_view/labels.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <string_view>

#include "base/hash.h"
#include "base/text.h"
#include "design/spatial/grid.h"

namespace tarvek::app {

namespace {

bool is_copper(const design::LayerStyle& s) {
    return s.kind.is_copper();
}

// NaN maps to 0 and values beyond the int64 range are clamped before the cast, because converting
// an out-of-range double to an integer is undefined.
std::int64_t round_nm(double v) {
    if (std::isnan(v)) return 0;
    const double r = std::round(v); // halves away from zero
    if (r >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
    if (r <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
    return std::int64_t(r);
}

bool inside(const ScreenRect& r, Vec2 p) {
    return p.x >= r.min_x && p.x <= r.max_x && p.y >= r.min_y && p.y <= r.max_y;
}

// Counts UTF-8 code points by skipping continuation bytes (10xxxxxx); the result is never below 1,
// so it can safely divide.
std::size_t char_count(std::string_view s) {
    std::size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return std::max<std::size_t>(n, 1);
}

// A label's box on screen: centre, half extents and the rotation's cosine and sine.
struct LabelBox {
    Vec2 c, half;
    float cs = 1.0f, sn = 0.0f;
};

// Separating-axis test of two rotated rectangles; touching counts as overlapping.
bool overlap(const LabelBox& a, const LabelBox& b) {
    // For two rectangles the candidate separating axes are the two edge directions of each.
    const Vec2 axes[4]{{a.cs, a.sn}, {-a.sn, a.cs}, {b.cs, b.sn}, {-b.sn, b.cs}};
    const Vec2 d{b.c.x - a.c.x, b.c.y - a.c.y};
    // The box's extent along an axis is its half extents projected onto that axis.
    auto radius = [](const LabelBox& r, Vec2 ax) {
        const float u = std::fabs(r.cs * ax.x + r.sn * ax.y), v = std::fabs(-r.sn * ax.x + r.cs * ax.y);
        return r.half.x * u + r.half.y * v;
    };
    for (const Vec2& ax : axes) {
        const float dist = std::fabs(d.x * ax.x + d.y * ax.y);
        if (dist > radius(a, ax) + radius(b, ax)) return false;
    }
    return true;
}

// Screen space is split into 64-point cells, e.g. 130 gives cell 2 and -1 gives cell -1. The
// negated comparison also sends NaN to the minimum, and huge values are clamped into int32.
std::int32_t cell_of(float v) {
    const double f = std::floor(double(v) / 64.0);
    if (!(f >= double(std::numeric_limits<std::int32_t>::min())))
        return std::numeric_limits<std::int32_t>::min();
    if (f >= double(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    return std::int32_t(f);
}

struct LabelGrid {
    std::map<std::pair<std::int32_t, std::int32_t>, std::vector<LabelBox>> cells;

    // Registers the box unless it overlaps one already there; false when it does.
    bool place(const LabelBox& b, float reach) {
        const std::int32_t c0 = cell_of(b.c.x - reach), c1 = cell_of(b.c.x + reach);
        const std::int32_t r0 = cell_of(b.c.y - reach), r1 = cell_of(b.c.y + reach);
        for (std::int64_t c = c0; c <= c1; ++c)
            for (std::int64_t r = r0; r <= r1; ++r) {
                auto it = cells.find({std::int32_t(c), std::int32_t(r)});
                if (it == cells.end()) continue;
                for (const LabelBox& o : it->second)
                    if (overlap(o, b)) return false;
            }
        for (std::int64_t c = c0; c <= c1; ++c)
            for (std::int64_t r = r0; r <= r1; ++r) {
                auto& list = cells[{std::int32_t(c), std::int32_t(r)}];
                if (list.empty()) list.reserve(4);
                list.push_back(b);
            }
        return true;
    }
};

// Parametric clipping of a..b to r; the kept part's parameters, or none.
std::optional<std::pair<float, float>> clip_segment(Vec2 a, Vec2 b, const ScreenRect& r) {
    float t0 = 0.0f, t1 = 1.0f;
    const float dx = b.x - a.x, dy = b.y - a.y;
    const float p[4]{-dx, dx, -dy, dy};
    const float q[4]{a.x - r.min_x, r.max_x - a.x, a.y - r.min_y, r.max_y - a.y};
    for (int i = 0; i < 4; ++i) {
        // A direction almost parallel to this edge cannot cross it, so the segment is either
        // wholly outside it (q < 0) or the edge does not limit it.
        if (std::fabs(p[i]) < 1.1920929e-7f) {
            if (q[i] < 0) return std::nullopt;
            continue;
        }
        const float t = q[i] / p[i];
        if (p[i] < 0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
    }
    if (t0 >= t1) return std::nullopt;
    return std::pair{t0, t1};
}

} // namespace

// Screen y grows downwards, so board y is subtracted; scale is in millimetres per point, hence the
// division.
Vec2 ScreenMap::mm_to_screen(Vec2 mm) const {
    const Vec2 m = rect.centre();
    return {m.x + (mm.x - centre.x) / scale, m.y - (mm.y - centre.y) / scale};
}

Vec2 ScreenMap::to_screen(std::int64_t x, std::int64_t y) const {
    // The origin is subtracted in int64 and converted to millimetres in double before narrowing to
    // float, so large board coordinates keep their precision near the view.
    const float dx = float(double(x - origin.x) / 1'000'000.0) - centre.x;
    const float dy = float(double(y - origin.y) / 1'000'000.0) - centre.y;
    const Vec2 m = rect.centre();
    return {m.x + dx / scale, m.y - dy / scale};
}

// The inverse of to_screen: rounded to whole nanometres through round_nm, then the origin is added
// back.
std::array<std::int64_t, 2> ScreenMap::to_board(Vec2 p) const {
    const Vec2 m = rect.centre();
    const double x = (double(p.x - m.x) * scale + centre.x) * 1'000'000.0;
    const double y = (double(centre.y) - double(p.y - m.y) * scale) * 1'000'000.0;
    return {round_nm(x) + origin.x, round_nm(y) + origin.y};
}

std::vector<std::size_t> drawn_layers_of(std::span<const render::LayerDraw> draws, std::size_t layer_count) {
    std::vector<std::size_t> out;
    for (const render::LayerDraw& d : draws) {
        // What remains are feature slots, kept in draw order, each layer once.
        if (d.slot >= layer_count) continue; // fills, profile, marks and outlines are no board layers
        const std::size_t i = std::size_t(d.slot);
        if (std::find(out.begin(), out.end(), i) == out.end()) out.push_back(i);
    }
    return out;
}

// Fills hide what lies beneath only when solid and either opaque or more than 0.7 opaque; for
// example, see-through fills at 0.5 do not.
bool fills_cover(const FillSettings& f) {
    return f.style == FillStyle::Filled && (!f.see_through || std::clamp(f.opacity, 0.0f, 1.0f) > 0.7f);
}

// For each drawn layer, the copper layers drawn after it, and so painted over it. The result is
// indexed by layer, and layers that are not drawn get an empty list.
std::vector<std::vector<std::size_t>> copper_layers_above(std::span<const design::LayerStyle> styles,
                                                          std::span<const std::size_t> drawn) {
    std::vector<std::vector<std::size_t>> out(styles.size());
    for (std::size_t k = 0; k < drawn.size(); ++k) {
        if (drawn[k] >= styles.size()) continue;
        for (std::size_t j = k + 1; j < drawn.size(); ++j)
            if (drawn[j] < styles.size() && is_copper(styles[drawn[j]])) out[drawn[k]].push_back(drawn[j]);
    }
    return out;
}

// The pad outline's smaller bounding-box side in points; an empty outline gives 0.
float pad_min_extent(const board::FeatureGeometry& g, double k) {
    board::BoundingBox box;
    for (const board::Contour& c : g.outline())
        for (const board::Point& p : c)
            box.add_point(p.x, p.y);
    if (box.is_empty()) return 0.0f;
    const double w = double(box.max_x) - double(box.min_x), h = double(box.max_y) - double(box.min_y);
    return float(std::min(w, h) * k);
}

namespace {

// Brings the caches up to the frame: the cover answers go when the drawn layers or the fills change,
// and the time of the last view change is kept. Returns the seconds the view has been still.
double refresh_label_caches(OverlayCaches& caches, const LabelInput& in, std::size_t label_count) {
    // The layer key covers the count and order of the drawn layers and the fills' cover setting.
    // When it changes, or the number of labels does, every cover answer resets to 0 (not yet
    // known).
    Fnv1a lk;
    lk.value(std::uint64_t(in.drawn.size()));
    for (std::size_t i : in.drawn)
        lk.value(std::uint64_t(i));
    lk.value(in.fills_cover);
    if (lk.h != caches.layer_key || caches.cover.size() != label_count) {
        caches.layer_key = lk.h;
        caches.cover.assign(label_count, 0);
    }
    const ScreenRect& R = in.map.rect;
    Fnv1a vk;
    // Any change in centre, scale or view rectangle restarts the still-time clock.
    for (float v : {in.map.centre.x, in.map.centre.y, in.map.scale, R.min_x, R.min_y, R.max_x, R.max_y})
        vk.value(v);
    if (vk.h != caches.view_key) {
        caches.view_key = vk.h;
        caches.view_changed = in.now;
    }
    return in.now - caches.view_changed;
}

// A net with a single pin (its label is hidden on request).
bool single_pin(const design::Design& design, std::uint32_t net) {
    // A net index outside the pin counts is never treated as single-pin.
    const auto& counts = design.net_tables.net_pin_counts;
    return net < counts.size() && counts[net] == 1;
}

// The pads that carry both a net label and a pin label: the two share the pad, one above the other.
std::set<std::pair<std::uint64_t, std::uint64_t>>
shared_pads(const design::Design& design, const std::vector<design::AnnotationLabel>& labels,
            const LabelInput& in) {
    std::set<std::pair<std::uint64_t, std::uint64_t>> split;
    // A pad can only be shared when both net labels and pin numbers are shown.
    if (!in.overlays.net_labels || !in.overlays.pin_numbers) return split;
    std::set<std::pair<std::uint64_t, std::uint64_t>> with_net, with_pin;
    for (const auto& l : labels) {
        if (!l.pad) continue;
        const std::pair key{l.pad->first, l.pad->second};
        // A net label hidden as single-pin does not count, so the pin label keeps the whole pad.
        if (l.kind == design::LabelKind::NetName && !(in.hide_single_pin_nets && single_pin(design, l.text)))
            with_net.insert(key);
        else if (l.kind == design::LabelKind::PinName)
            with_pin.insert(key);
    }
    for (const auto& key : with_net)
        if (with_pin.count(key)) split.insert(key);
    return split;
}

// Where a label goes this frame and how much room it has there (points): its own place, or, when
// that is partly out of view, the visible middle of its track or the largest circle inside its
// surface's visible part.
struct LabelSpot {
    std::int64_t x = 0, y = 0; // nm
    float across = 0.0f, along = 0.0f;
    bool moved = false; // not at its own place (its cover is tested afresh)
};

// One frame's pass over the placed labels: each label placed where it fits, legible and uncovered,
// without overlapping one drawn before it.
//
//   paint: layer drawn? single-pin net hidden? -> spot (track clipped to the view, surface's inscribed
//          circle, cached per view and computed within a budget) -> on screen -> not covered by the
//          copper above -> text -> size, font and colour -> the grid's free room -> drawn
struct LabelPass {
    Painter& p;
    const design::Design& design;
    const LabelInput& in;
    OverlayCaches& caches;
    const design::AnnotationLabels& placed;
    LabelOutcome& out;
    // Multiplying a nanometre length by k gives points.
    double k = 0.0;       // points per nm
    double elapsed = 0.0; // seconds the view has been still
    std::vector<std::vector<std::size_t>> above;
    std::set<std::pair<std::uint64_t, std::uint64_t>> split;
    ScreenRect inset, cull;
    // Half the inset's shorter side, so a surface label's circle cannot exceed the view.
    float Q = 0.0f; // the largest radius a surface label may use
    board::BoundingBox visible;
    // Caps the inscribed-circle computations per frame, since each one searches a shape's visible
    // part.
    int budget = 24; // inscribed circles computed this frame
    LabelGrid grid;

    LabelPass(Painter& painter, const design::Design& d, const LabelInput& input, OverlayCaches& c,
              const design::AnnotationLabels& labels, LabelOutcome& outcome)
        : p(painter), design(d), in(input), caches(c), placed(labels), out(outcome) {}

    bool drawn_layer(std::uint64_t layer) const {
        return std::find(in.drawn.begin(), in.drawn.end(), std::size_t(layer)) != in.drawn.end();
    }
    // A layer with no entry in `above` has nothing drawn over it.
    bool covered(std::uint64_t layer, std::int64_t x, std::int64_t y) const {
        if (layer >= above.size()) return false;
        for (std::size_t c : above[layer])
            if (design.is_positive_at(c, x, y, in.fills_cover)) return true;
        return false;
    }

    // The spot of label `index`; none when it does not show this frame.
    std::optional<LabelSpot> spot(std::size_t index) {
        const design::AnnotationLabel& l = placed.labels[index];
        LabelSpot at{l.x, l.y, float(l.across * k), float(l.along * k), false};
        if (l.anchor == design::LabelAnchor::Track) {
            // Tracks narrower than 8.4 points on screen show no label.
            if (at.across < 8.4f) return std::nullopt;
            const double half = l.along / 2;
            // The track's end points lie half its length either side of the label along its angle.
            const auto ox = std::int64_t(std::cos(double(l.angle)) * half);
            const auto oy = std::int64_t(std::sin(double(l.angle)) * half);
            const Vec2 a = in.map.to_screen(l.x - ox, l.y - oy), b = in.map.to_screen(l.x + ox, l.y + oy);
            // A track wholly inside the inset keeps its own place. Otherwise the label moves to
            // the middle of the clipped part, and its length becomes that part's screen length in
            // points.
            if (inside(inset, a) && inside(inset, b)) return at;
            const auto t = clip_segment(a, b, inset);
            if (!t) return std::nullopt;
            const float tm = (t->first + t->second) / 2;
            const auto nm = in.map.to_board({a.x + (b.x - a.x) * tm, a.y + (b.y - a.y) * tm});
            at.x = nm[0];
            at.y = nm[1];
            at.along = (t->second - t->first) * std::hypot(b.x - a.x, b.y - a.y);
            at.moved = true;
            return at;
        }
        // Anchors other than track and surface always keep their own place.
        if (l.anchor != design::LabelAnchor::Surface) return at;
        const Vec2 s = in.map.to_screen(l.x, l.y);
        const float r = std::min(at.across / 2, Q);
        // A surface label whose circle, capped at Q, fits the inset stays where it is; otherwise a
        // circle inside the shape's visible part is needed.
        if (s.x - r >= inset.min_x && s.x + r <= inset.max_x && s.y - r >= inset.min_y &&
            s.y + r <= inset.max_y)
            return at;
        const bool has_layer = l.layer != design::AnnotationLabel::kNoLayer;
        const design::SpatialGrid* g = has_layer ? design.spatial_grid(l.layer) : nullptr;
        if (!g || l.shape >= g->boxes.size()) return std::nullopt;
        const board::BoundingBox& sb = g->boxes[l.shape];
        // A shape box missing or wholly outside the visible board box gives no label.
        if (sb.is_empty() || sb.max_x < visible.min_x || sb.min_x > visible.max_x ||
            sb.max_y < visible.min_y || sb.min_y > visible.max_y)
            return std::nullopt;
        auto it = caches.areas.find(index);
        const AreaSpot* area = nullptr;
        // A circle cached under the current view key is reused. A new one is computed while the
        // view is still or has been still for 0.12 s and budget remains; otherwise deferred is set
        // and a circle cached for an earlier view is used, if any.
        if (it != caches.areas.end() && it->second.view_key == caches.view_key) {
            area = &it->second;
        } else if (in.still || (elapsed > 0.12 && budget > 0)) {
            --budget;
            AreaSpot& e = caches.areas[index];
            e = {caches.view_key, design.inscribed_circle(l.layer, l.shape, visible)};
            area = &e;
        } else {
            out.deferred = true;
            if (it == caches.areas.end()) return std::nullopt;
            area = &it->second;
        }
        // No inscribed circle means the label is hidden; the circle's diameter becomes both its
        // width and its length.
        if (!area->circle) return std::nullopt;
        at.x = area->circle->x;
        at.y = area->circle->y;
        at.across = at.along = float(area->circle->diameter * k);
        at.moved = true;
        return at;
    }

    // The label's text; empty when it has none to show.
    std::string_view text_of(const design::AnnotationLabel& l) const {
        // An index out of range yields empty text, which skips the label; nets named "$NONE$" get
        // no label either.
        if (l.kind == design::LabelKind::Designator)
            return l.text < design.components.size() ? std::string_view(design.components[l.text].designator)
                                                     : std::string_view();
        if (l.kind == design::LabelKind::PinName)
            return l.text < placed.pin_names.size() ? std::string_view(placed.pin_names[l.text])
                                                    : std::string_view();
        const auto& names = design.net_tables.net_names;
        if (l.text >= names.size() || names[l.text] == "$NONE$") return {};
        return names[l.text];
    }

    // Paints label `index` when it shows; false when the pass must end (enough labels drawn).
    bool paint(std::size_t index) {
        const design::AnnotationLabel& l = placed.labels[index];
        const bool has_layer = l.layer != design::AnnotationLabel::kNoLayer;
        // A skipped label returns true so the pass goes on; only reaching the frame's limit
        // returns false.
        if (has_layer && !drawn_layer(l.layer)) return true;
        if (l.kind == design::LabelKind::NetName && in.hide_single_pin_nets && single_pin(design, l.text))
            return true;
        const std::optional<LabelSpot> at = spot(index);
        if (!at) return true;
        float w = at->across;
        const float L = at->along;
        // Designators are exempt from the 8.4-point width rule and are checked by length further
        // down.
        if (l.kind != design::LabelKind::Designator && w < 8.4f) return true;
        Vec2 s = in.map.to_screen(at->x, at->y);
        // The cull rectangle reaches 20 points past the view, so labels centred just off the edge
        // still draw.
        if (!inside(cull, s)) return true;
        if (has_layer) {
            // A moved spot is tested afresh every frame; a label at its own place caches its
            // answer in caches.cover as 1 uncovered or 2 covered.
            if (at->moved) {
                if (covered(l.layer, at->x, at->y)) return true;
            } else {
                std::uint8_t& c = caches.cover[index];
                if (c == 0) c = covered(l.layer, at->x, at->y) ? 2 : 1;
                if (c == 2) return true;
            }
        }
        const std::string_view text = text_of(l);
        if (text.empty()) return true;
        // On a shared pad each label gets half the width: the net name moves down and the pin name
        // up by half of that, e.g. across 20 gives w = 10 and offsets of +5 and -5.
        if (!split.empty() && l.pad && split.count({l.pad->first, l.pad->second})) {
            w /= 2;
            s.y += (l.kind == design::LabelKind::NetName ? 0.5f : -0.5f) * w;
        }
        // The size is capped by 0.72 of the width, by the length at about 0.6 em per character
        // with 10% spare, and by 40. For example w = 20, L = 60 and 5 characters give min(14.4,
        // 18, 40) = 14.4.
        float size = std::min({0.72f * w, 0.9f * L / (0.6f * float(char_count(text))), 40.0f});
        ui::Rgba colour{240, 240, 240, 240};
        FontFamily family = FontFamily::Semibold;
        if (l.kind == design::LabelKind::Designator) {
            // Designators need 14 points of length, are sized 9 to 18, and are drawn in white on a
            // dark box.
            if (L < 14.0f) return true;
            size = std::clamp(size, 9.0f, 18.0f);
            colour = {255, 255, 255, 255};
        } else {
            if (size < 7.0f) return true;
            if (has_layer && l.layer < in.views.size()) {
                const Rgba& c = in.views[l.layer].color;
                // A layer colour with luminance above 0.62 gets dark text instead of light text.
                if (0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2] > 0.62f) colour = {23, 23, 23, 235};
            }
            if (l.kind == design::LabelKind::PinName) family = FontFamily::Medium;
        }
        // The scaling by font_size comes after the legibility thresholds, so those thresholds are
        // in unscaled points.
        size = ui::font_size(size);
        const Vec2 ts = p.text_size(family, size, text);
        const float hw0 = ts.x / 2, hh0 = ts.y / 2;
        // The angle is negated because screen y runs opposite to board y.
        const float phi = -l.angle;
        // The collision box is one point wider than the text and trimmed to 0.8 of its height, so
        // neighbouring lines may sit close.
        LabelBox box{s, {hw0 + 1, 0.8f * hh0}, std::cos(phi), std::sin(phi)};
        // (|cos| + |sin|) times the sum of the half extents bounds the rotated box on both axes,
        // so the grid search covers every cell it can touch.
        const float E = (std::fabs(box.cs) + std::fabs(box.sn)) * ((hw0 + 1) + 0.8f * hh0);
        // A label overlapping one placed earlier this frame is dropped, so designators, placed
        // first, take precedence.
        if (!grid.place(box, E)) return true;
        if (l.kind == design::LabelKind::Designator)
            p.fill_rect(
                {s.x - (ts.x + 8) / 2, s.y - (ts.y + 2) / 2, s.x + (ts.x + 8) / 2, s.y + (ts.y + 2) / 2},
                4.0f, {0, 0, 0, 170});
        // The text's top-left corner is the centre minus the half-size offset rotated by phi.
        const Vec2 corner{s.x - (hw0 * box.cs - hh0 * box.sn), s.y - (hw0 * box.sn + hh0 * box.cs)};
        p.text(family, size, corner, colour, text, phi);
        // Returns false once kMaxLabelsPerFrame labels have been drawn, which ends both loops in
        // paint_labels.
        return ++out.drawn < kMaxLabelsPerFrame;
    }
};

} // namespace

LabelOutcome paint_labels(Painter& p, const design::Design& design, const LabelInput& in,
                          OverlayCaches& caches) {
    LabelOutcome out;
    const Overlays& ov = in.overlays;
    // With no label overlay on, the outcome stays empty and no caches are touched.
    if (!ov.net_labels && !ov.pin_numbers && !ov.designators) return out;
    // Labels show only once the placed set is available from net_labels; until then nothing is
    // drawn.
    const design::AnnotationLabels* placed = design.net_labels ? design.net_labels->peek() : nullptr;
    if (!placed) return out;
    const auto& labels = placed->labels;

    LabelPass pass(p, design, in, caches, *placed, out);
    pass.k = in.map.points_per_nm();
    pass.elapsed = refresh_label_caches(caches, in, labels.size());
    pass.above = copper_layers_above(design.layer_styles, in.drawn);
    pass.split = shared_pads(design, labels, in);
    const ScreenRect& R = in.map.rect;
    // The inset keeps spots 4 points inside the view, while the cull rectangle lets centres lie up
    // to 20 points outside it.
    pass.inset = {R.min_x + 4, R.min_y + 4, R.max_x - 4, R.max_y - 4};
    pass.cull = {R.min_x - 20, R.min_y - 20, R.max_x + 20, R.max_y + 20};
    pass.Q = std::min(pass.inset.width(), pass.inset.height()) / 2;
    // Screen corners map to board corners with y flipped, so min and max are taken per axis.
    const auto c0 = in.map.to_board({R.min_x, R.min_y}), c1 = in.map.to_board({R.max_x, R.max_y});
    pass.visible = {std::min(c0[0], c1[0]), std::min(c0[1], c1[1]), std::max(c0[0], c1[0]),
                    std::max(c0[1], c1[1])};

    // Designators first, then net names and pin names, in the labels' order.
    bool go = true;
    // Designators are placed in the grid first so that net and pin labels yield to them.
    if (ov.designators)
        for (std::size_t i = 0; go && i < labels.size(); ++i)
            if (labels[i].kind == design::LabelKind::Designator) go = pass.paint(i);
    for (std::size_t i = 0; go && i < labels.size(); ++i) {
        const auto kind = labels[i].kind;
        if ((kind == design::LabelKind::NetName && ov.net_labels) ||
            (kind == design::LabelKind::PinName && ov.pin_numbers))
            go = pass.paint(i);
    }
    return out;
}

void paint_component_marks(Painter& p, const design::Design& design, const LabelInput& in) {
    const Overlays& ov = in.overlays;
    // Nothing is drawn when neither centres nor pin-1 marks are on.
    if (!ov.centers && ov.pin1 == Pin1Mark::None) return;
    const double k = in.map.points_per_nm();
    const auto above = copper_layers_above(design.layer_styles, in.drawn);
    std::optional<std::size_t> top, bottom;
    // Top is the first board copper layer and bottom the last; a component uses the side its
    // bottom flag selects.
    for (std::size_t i = 0; i < design.layer_styles.size(); ++i)
        if (design.layer_styles[i].board && is_copper(design.layer_styles[i])) {
            if (!top) top = i;
            bottom = i;
        }
    const ScreenRect& R = in.map.rect;
    for (std::size_t i = 0; i < design.components.size(); ++i) {
        const design::PlacedComponent& c = design.components[i];
        if (c.bounds.is_empty()) continue;
        const double size = std::max(double(c.bounds.max_x) - double(c.bounds.min_x),
                                     double(c.bounds.max_y) - double(c.bounds.min_y)) *
                            k;
        // Components smaller than about 6 points across on screen get no marks.
        if (size < 5.99999976) continue;
        const Vec2 q = in.map.to_screen(c.x, c.y);
        const float g = float(size);
        // The view is grown by the component's size so marks near an edge still draw.
        if (!(q.x >= R.min_x - g && q.x <= R.max_x + g && q.y >= R.min_y - g && q.y <= R.max_y + g)) continue;
        const std::optional<std::size_t> side = c.bottom ? bottom : top;
        // The side's copper layer must be drawn, and the centre must not lie under copper drawn
        // above it.
        if (!side || std::find(in.drawn.begin(), in.drawn.end(), *side) == in.drawn.end()) continue;
        bool hidden = false;
        for (std::size_t a : above[*side])
            if (design.is_positive_at(a, c.x, c.y, in.fills_cover)) hidden = true;
        if (hidden) continue;
        if (ov.centers) {
            // The arm is 12% of the size, clamped to 3..7 points, e.g. size 40 gives 4.8. Each arm
            // is a wide dark line under a thin white one so it reads on any colour.
            const float arm = std::min(std::max(0.12f * g, 3.0f), 7.0f);
            for (int axis = 0; axis < 2; ++axis) {
                const Vec2 a = axis == 0 ? Vec2{q.x - arm, q.y} : Vec2{q.x, q.y - arm};
                const Vec2 b = axis == 0 ? Vec2{q.x + arm, q.y} : Vec2{q.x, q.y + arm};
                p.line(a, b, 3.5f, {0, 0, 0, 170});
                p.line(a, b, 1.5f, {255, 255, 255, 255});
            }
        }
        if (ov.pin1 == Pin1Mark::None) continue;
        const auto pin = design.pin_one_pad(i);
        if (!pin) continue;
        const Vec2 t = in.map.to_screen(pin->x, pin->y);
        // Pad geometry is used only when both its layer and shape indices are in range.
        std::optional<board::FeatureGeometry> pad;
        if (pin->pad && pin->pad->first < design.board.layers.size() &&
            pin->pad->second < design.board.layers[pin->pad->first].shapes.size())
            pad = design.board.layers[pin->pad->first].shapes[pin->pad->second];
        if (ov.pin1 == Pin1Mark::Dot) {
            // The dot radius is 22% of the pad's smaller side, clamped to 2..6, or 3 without a
            // pad; for example, a 20-point pad gives 4.4.
            const float r = pad ? std::min(std::max(0.22f * pad_min_extent(*pad, k), 2.0f), 6.0f) : 3.0f;
            p.fill_circle(t, r, {255, 255, 255, 255});
            p.stroke_circle(t, r, 1.25f, {0, 0, 0, 200});
            continue;
        }
        // Outline mode traces each pad contour in amber over a wider dark stroke; when no contour
        // has two points, an amber ring of radius 5 is drawn instead.
        std::vector<board::Contour> outline;
        if (pad) outline = pad->outline();
        bool drew = false;
        for (const board::Contour& contour : outline) {
            if (contour.size() < 2) continue;
            std::vector<Vec2> pts;
            for (const board::Point& pt : contour)
                pts.push_back(in.map.to_screen(pt.x, pt.y));
            p.polyline(pts, true, 3.5f, {0, 0, 0, 170});
            p.polyline(pts, true, 2.0f, ui::rgb(0xF59E0B));
            drew = true;
        }
        if (!drew) p.stroke_circle(t, 5.0f, 2.0f, ui::rgb(0xF59E0B));
    }
}

} // namespace tarvek::app
