/*
 * Builds the shape lists drawn over the before and after designs for one Change. change_highlight
 * picks the geometry from the change's subject. Components get their hull outlines. Nets get pin
 * dots, limited to the pins that differ when the net exists on both sides. Features get copies of
 * their shapes, or for one reshaped surface the contour difference. Planes get their lost and
 * gained copper rectangles. New geometry is wrapped by add_made as a positive entry with no
 * feature number, so it renders like ordinary layer shapes.
 */
#include "design/compare/change_highlight.h"

#include "design/compare/texts.h"

namespace tarvek::design {

using board::FeatureGeometry;
using board::FeatureKind;

namespace {

// Appends a positive shape of one primitive.
void add_made(board::ShapeList& list, FeatureKind kind, board::GeometryPrimitive primitive) {
    // The one primitive goes into a vector because the list entry takes a primitive list; the
    // false argument makes the entry positive.
    std::vector<board::GeometryPrimitive> primitives;
    primitives.push_back(std::move(primitive));
    list.push_back(FeatureGeometry::kNoFeature, kind, false, std::move(primitives));
}

board::ShapeList made(FeatureKind kind, board::GeometryPrimitive primitive) {
    board::ShapeList list;
    add_made(list, kind, std::move(primitive));
    return list;
}

// The iterator it returns belongs to pins, so callers must compare it with that same map's end().
template <typename Map> auto find_net(const Map& pins, std::string_view name) {
    // Pin maps are keyed by std::string; look up without building one when the map allows it.
    if constexpr (requires { pins.find(name); })
        return pins.find(name);
    else
        return pins.find(std::string(name));
}

// A pin position may be stored as a struct with x and y or as a pair; either way it gives a
// board::Point.
template <typename P> board::Point point_of(const P& p) {
    if constexpr (requires { p.x; })
        return {p.x, p.y};
    else
        return {p.first, p.second};
}

// An empty outline gives an empty list, so the side with no lost or gained copper draws nothing.
// Otherwise every rectangle becomes a contour of a single Surface polygon.
board::ShapeList plane_copper_shape(const std::vector<board::Contour>& outline) {
    if (outline.empty()) return {};
    return made(FeatureKind::Surface, board::Polygon{outline});
}

} // namespace

board::ShapeList component_outlines(const Design& design, std::string_view designator) {
    board::ShapeList out;
    for (const PlacedComponent& c : design.components) {
        // Every component with that designator gets an outline, not only the first. A hull of 2
        // points or fewer encloses no area and is skipped.
        if (c.designator != designator || c.hull.size() <= 2) continue;
        add_made(out, FeatureKind::Surface, board::Polygon{{board::Contour(c.hull.begin(), c.hull.end())}});
    }
    return out;
}

board::ShapeList net_pin_marks(std::string_view name, const PinMap& pins, const PinMap* other) {
    board::ShapeList out;
    auto it = find_net(pins, name);
    if (it == pins.end()) return out;
    // other_net points at the other map's pins for the same net name. It stays null when no other
    // map is given or that map lacks the net, and then every pin is marked.
    const auto* other_net = other ? [&]() -> const typename PinMap::mapped_type* {
        auto o = find_net(*other, name);
        return o == other->end() ? nullptr : &o->second;
    }()
        : nullptr;
    for (const auto& [text, pos] : it->second) {
        // A pin text present in both nets is unchanged and gets no dot.
        if (other_net && other_net->count(text)) continue;
        const board::Point p = point_of(pos);
        // A stroke from a point to itself with half-width kPinMarkHalfWidth draws a round dot 0.8
        // mm across.
        add_made(out, FeatureKind::Pad, board::Stroke{kPinMarkHalfWidth, p.x, p.y, p.x, p.y});
    }
    return out;
}

board::ShapeList item_shapes(const std::vector<ShapeAt>& items, const Design& design) {
    board::ShapeList out;
    const auto& layers = design.board.layers;
    for (const ShapeAt& r : items) {
        // ShapeAt is a pair of layer index and shape index. A pair that falls outside this
        // design's layers or shapes is skipped rather than read.
        if (r.first >= layers.size() || r.second >= layers[r.first].shapes.size()) continue;
        FeatureGeometry copy = layers[r.first].shapes[r.second];
        // Plane changes list their PlaneFill as items, but their highlight comes from the copper
        // rectangles instead; a copied fill would cover the whole plane.
        if (copy.kind == FeatureKind::PlaneFill) continue;
        copy.negative = false; // a removed clearance is drawn filled like any other shape
        out.push_back(copy);
    }
    return out;
}

ChangeHighlight change_highlight(const PinMap& pins_before, const PinMap& pins_after, const Design& before,
                                 const Design& after, const Change& change) {
    ChangeHighlight h;
    // Moved and Changed count as neither, so a component that only moved or changed shows on both
    // sides.
    const bool added = change.kind == ChangeKind::Added, removed = change.kind == ChangeKind::Removed;
    switch (change.subject) {
    case ChangeSubject::Component:
        if (!added) h.before = component_outlines(before, change.title);
        if (!removed) h.after = component_outlines(after, change.title);
        break;
    case ChangeSubject::Net:
        if (added)
            h.after = net_pin_marks(change.title, pins_after, nullptr);
        else if (removed)
            h.before = net_pin_marks(change.title, pins_before, nullptr);
        else {
            // For a changed net, each side marks only the pins the other side lacks: lost pins
            // appear over before and gained pins over after.
            h.before = net_pin_marks(change.title, pins_before, &pins_after);
            h.after = net_pin_marks(change.title, pins_after, &pins_before);
        }
        break;
    case ChangeSubject::Feature: {
        h.before = item_shapes(change.before_items, before);
        h.after = item_shapes(change.after_items, after);
        // Only a Changed feature with exactly one shape on each side is treated as a reshape.
        // Anything else keeps the plain copies made above.
        if (change.kind != ChangeKind::Changed || h.before.size() != 1 || h.after.size() != 1) break;
        // A reshaped surface: only the outlines that were removed or added.
        const auto cb = surface_contours(h.before[0]);
        const auto ca = surface_contours(h.after[0]);
        // When either shape yields no surface contours, the full copies stay.
        if (!cb || !ca) break;
        // The same difference polygon is drawn over both designs, so each view shows the outlines
        // that were removed or added.
        board::ShapeList diff = made(FeatureKind::Surface, board::Polygon{contour_difference(*cb, *ca)});
        h.before = diff;
        h.after = std::move(diff);
        break;
    }
    case ChangeSubject::Plane:
        h.before = plane_copper_shape(change.before_outline);
        h.after = plane_copper_shape(change.after_outline);
        break;
    // Layer changes get no overlay; their bounds alone locate them.
    case ChangeSubject::Layer:
        break;
    }
    return h;
}

} // namespace tarvek::design
