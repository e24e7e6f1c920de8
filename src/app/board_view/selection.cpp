/*
 * Answers the board view's questions about the open design and its review comments: whether a
 * comment passes the panel's filter, what a net or a set of components selects, where a comment
 * sits, how a stored view snapshot is applied and which anchor a click makes. Each function reads
 * the OpenDesign it is given. Only show_current_layer and apply_view_snapshot change anything, and
 * only the DesignView passed to them. Indices out of range are skipped or leave a field at its
 * default rather than failing, so a stale selection against a newly opened design stays harmless.
 */
#include "app/board_view/selection.h"

#include <algorithm>
#include <cmath>

#include "app/board_view/board_tools.h"
#include "base/text.h"
#include "board/numeric.h"

namespace tarvek::app {

// The status test runs first, then the tag, then the text search. Closed keeps every status other
// than Open. A comment must carry the filter's tag exactly (case-sensitive) when one is set.
bool comment_matches_filter(const CommentFilter& filter, const review::Comment& comment) {
    switch (filter.status) {
    case StatusFilter::All:
        break;
    case StatusFilter::Open:
        if (comment.status != review::CommentStatus::Open) return false;
        break;
    case StatusFilter::Closed:
        if (comment.status == review::CommentStatus::Open) return false;
        break;
    }
    if (filter.tag && std::find(comment.tags.begin(), comment.tags.end(), *filter.tag) == comment.tags.end())
        return false;
    // The search is trimmed and lower-cased once, and an empty search passes anything that got
    // past status and tag.
    const std::string needle = to_unicode_lower(trim_unicode(filter.search));
    if (needle.empty()) return true;
    // A case-insensitive substring match: a search of " Via " becomes "via" and matches a body
    // reading "Check VIA here". The body, the author and the anchor's label are tried in that
    // order.
    auto has = [&](std::string_view text) {
        return to_unicode_lower(text).find(needle) != std::string::npos;
    };
    return has(comment.body) || has(comment.author) || has(comment.anchor.label());
}

// The name is left empty and item_count zero for an index past the tables. The box is left at its
// default here.
NetSelection net_selection(const engine::OpenDesign& d, std::uint32_t net) {
    const auto& tables = d.design.net_tables;
    NetSelection sel;
    sel.index = net;
    if (net < tables.net_names.size()) sel.name = tables.net_names[net];
    if (net < tables.net_shapes.size()) sel.item_count = tables.net_shapes[net].size();
    return sel;
}

ComponentsFrame components_frame(const engine::OpenDesign& d, std::span<const std::uint64_t> components) {
    const auto& comps = d.design.components;
    ComponentsFrame out;
    // Both flags start true only when there are components, so an empty list never gets a layer. A
    // bottom component clears all_top and a top one clears all_bottom, so a mix clears both. For
    // example [top, top] keeps all_top and picks the top outer copper.
    bool all_top = !components.empty(), all_bottom = !components.empty();
    for (std::uint64_t i : components) {
        if (i >= comps.size()) {
            all_top = all_bottom = false; // a missing component has no side
            continue;
        }
        const board::BoundingBox& b = comps[i].bounds;
        // Components with an empty box add no points, so they neither widen the frame nor set it.
        if (!b.is_empty()) {
            out.box.add_point(b.min_x, b.min_y);
            out.box.add_point(b.max_x, b.max_y);
        }
        (comps[i].bottom ? all_top : all_bottom) = false;
    }
    // all_bottom is what tells outer_copper_layer which side: true for the bottom, false when only
    // all_top held.
    if (all_top || all_bottom) out.layer = design::outer_copper_layer(d.design.layer_styles, all_bottom);
    return out;
}

// Pads come in the order the components are listed, with no duplicates removed, and indices past
// the component list are skipped.
std::vector<design::ShapeAt> components_pads(const engine::OpenDesign& d,
                                             std::span<const std::uint64_t> components) {
    std::vector<design::ShapeAt> pads;
    for (std::uint64_t i : components)
        if (i < d.design.components.size()) {
            auto p = d.design.component_pads(i);
            pads.insert(pads.end(), p.begin(), p.end());
        }
    return pads;
}

// current_layer is set even when out of range; visibility is forced on only for a layer that
// exists.
void show_current_layer(DesignView& view, std::size_t layer) {
    view.current_layer = layer;
    if (layer < view.layer_displays.size()) view.layer_displays[layer].visible = true;
}

// The first comment with this id is used; none when no comment has it. Only a point, area or
// component anchor fills the place; any other anchor kind gives an empty CommentPlace.
std::optional<CommentPlace> comment_place(const engine::OpenDesign& d, const std::string& id) {
    const auto& comments = d.review.comments;
    auto it =
        std::find_if(comments.begin(), comments.end(), [&](const review::Comment& c) { return c.id == id; });
    if (it == comments.end()) return std::nullopt;
    const review::Anchor& anchor = it->anchor;
    const auto& styles = d.design.layer_styles;
    CommentPlace out;
    // Layer names match case-insensitively and the first matching style wins. An unknown or absent
    // name leaves the layer unset.
    auto named = [&](const std::optional<std::string>& name) {
        if (!name) return;
        for (std::size_t i = 0; i < styles.size(); ++i)
            if (eq_ignore_case(styles[i].name, *name)) {
                out.layer = i;
                return;
            }
    };
    if (auto* p = std::get_if<review::PointAnchor>(&anchor.value)) {
        named(p->layer);
        out.centre = p->at;
    } else if (auto* a = std::get_if<review::AreaAnchor>(&anchor.value)) {
        named(a->layer);
        board::BoundingBox box;
        box.add_point(a->min.x, a->min.y);
        box.add_point(a->max.x, a->max.y);
        out.area = box;
    } else if (auto* c = std::get_if<review::ComponentAnchor>(&anchor.value)) {
        // The first component with the anchor's designator decides the layer (its side's outer
        // copper). The centre always comes from the anchor itself, even when no component matches.
        for (const auto& comp : d.design.components)
            if (comp.designator == c->refdes) {
                out.layer = design::outer_copper_layer(styles, comp.bottom);
                break;
            }
        out.centre = c->at;
    }
    return out;
}

void apply_view_snapshot(DesignView& view, const engine::OpenDesign& d,
                         const review::ViewSnapshot& snapshot) {
    // The snapshot's centre is in nm on the board and becomes the view's mm centre relative to the
    // design's origin.
    view.pose.centre = board_nm_to_mm({snapshot.center.x, snapshot.center.y}, {d.origin.x, d.origin.y});
    // The zoom range holds here as on every other path; the conversion to f32 saturates.
    if (std::isfinite(snapshot.nm_per_pt) && snapshot.nm_per_pt > 0.0)
        view.pose.scale = clamp_scale(float(std::min(snapshot.nm_per_pt / 1e6, double(kMaxScale))));
    // An empty layer list leaves visibility as it is. Otherwise each layer is shown exactly when
    // the snapshot names it (ignoring case). Only layers present both in the view and in the
    // design's styles are touched.
    if (!snapshot.layers.empty()) {
        const auto& styles = d.design.layer_styles;
        const std::size_t n = std::min(view.layer_displays.size(), styles.size());
        for (std::size_t i = 0; i < n; ++i)
            view.layer_displays[i].visible =
                std::any_of(snapshot.layers.begin(), snapshot.layers.end(),
                            [&](const std::string& s) { return eq_ignore_case(s, styles[i].name); });
    }
    view.central_view = CentralView::Board;
}

// Without a design this is a bare point anchor with an empty label. A hit whose properties can be
// listed anchors to its layer, net and feature, the feature fingerprinted from its record text
// (empty text when there is none). Any other click anchors to the current layer's name.
std::pair<review::Anchor, std::string> anchor_at_point(const engine::OpenDesign* d, std::size_t current_layer,
                                                       std::array<std::int64_t, 2> at,
                                                       const std::optional<FeatureHit>& hit) {
    const review::ReviewPoint point{at[0], at[1]};
    if (!d) return {review::Anchor{review::PointAnchor{point, std::nullopt, std::nullopt, std::nullopt}}, ""};
    if (hit)
        if (auto props = design::list_feature_properties(d->design, *hit)) {
            review::PointAnchor a;
            a.at = point;
            a.layer = props->layer;
            if (props->net) a.net = props->net->name;
            if (props->feature)
                a.feature =
                    review::FeatureRef{props->layer, *props->feature,
                                       review::feature_text_fingerprint(props->record_text.value_or(""))};
            // The label reads "<kind> on <layer>", followed by " · <net>" when the feature has a
            // net.
            std::string label = props->kind + " on " + props->layer;
            if (props->net) label += " · " + props->net->name;
            return {review::Anchor{std::move(a)}, std::move(label)};
        }
    std::optional<std::string> layer;
    if (current_layer < d->design.layer_styles.size()) layer = d->design.layer_styles[current_layer].name;
    std::string label = layer.value_or("");
    return {review::Anchor{review::PointAnchor{point, std::move(layer), std::nullopt, std::nullopt}},
            std::move(label)};
}

} // namespace tarvek::app
