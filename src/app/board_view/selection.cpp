#include "app/board_view/selection.h"

#include <algorithm>
#include <cmath>

#include <imgui.h>

#include "app/app.h"
#include "base/text.h"
#include "board/numeric.h"
#include "ui/theme.h"

namespace tarvek::app {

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
    const std::string needle = to_unicode_lower(trim_unicode(filter.search));
    if (needle.empty()) return true;
    auto has = [&](std::string_view text) {
        return to_unicode_lower(text).find(needle) != std::string::npos;
    };
    return has(comment.body) || has(comment.author) || has(comment.anchor.label());
}

void App::click_select(const ScreenRect& rect, bool ctrl, Vec2 p) {
    for (auto it = marker_hits.rbegin(); it != marker_hits.rend(); ++it)
        if (rect_contains(it->rect, p)) {
            const std::string id = it->id;
            select_comment(id, false);
            return;
        }
    const std::optional<FeatureHit> hit = pick_feature(rect, p);
    const bool compared = on_compared_side(p.x);
    const engine::OpenDesign* d = side_design(compared);
    if (ctrl) {
        if (hit && d)
            if (auto net = d->design.net_at_feature(hit->x, hit->y, hit->layer, hit->shape)) {
                highlight_net(compared, *net);
                return;
            }
        picks.selection.clear();
        return;
    }
    if (hit && d)
        if (auto props = design::list_feature_properties(d->design, *hit)) {
            picks.selection_on_compared = compared;
            outline_selection(compared, {{hit->layer, hit->shape}}, design::RegionFilter::at(hit->x, hit->y));
            picks.selection.value = std::move(*props);
            return;
        }
    if (!d) {
        picks.selection.clear();
        return;
    }
    const auto at = pointer_to_nm(design_view.pose, rect, p, {d->origin.x, d->origin.y});
    if (auto c = component_at_point(compared, at[0], at[1]))
        select_component_in_place(compared, *c);
    else
        picks.selection.clear();
}

void App::select_component_in_place(bool compared, std::uint64_t component) {
    picks.selection_on_compared = compared;
    picks.selection.value = std::vector<std::uint64_t>{component};
    // Its pads replace whatever was outlined before, as select_components outlines them: a net left
    // highlighted beside the card would read as the component's.
    if (const engine::OpenDesign* d = side_design(compared))
        outline_selection(compared, d->design.component_pads(component), design::RegionFilter::all());
}

board::BoundingBox App::outline_selection(bool compared, const std::vector<design::ShapeAt>& items,
                                          const design::RegionFilter& filter) {
    if (compared && !compare_view.comparison) return {};
    const std::shared_ptr<engine::OpenDesign>& d = compared ? compare_view.comparison->revision : open_design;
    if (!d) return {};
    if (d->selection_work(items, outline_work_in_frame) <= outline_work_in_frame) {
        outline_maker.cancel();
        WorkerPool one(1);
        pending_outlines = {
            compared, engine::selection_geometry(one, d->selection_shapes(items, filter), d->origin), {}};
    } else {
        // The old outline goes at once; the new one follows when it is made. Gathering tens of thousands
        // of shapes takes too long for a frame: the maker's thread does it too.
        pending_outlines = {compared, LayerOutlines{}, {}};
        outline_maker.start(OutlineSource{d, items, filter, d->design.negative_as_written}, d->origin,
                            compared, document_generation, repaint);
    }
    return d->selection_box(items, filter);
}

void App::highlight_net(bool compared, std::uint32_t net) {
    picks.selection_on_compared = compared;
    const engine::OpenDesign* d = side_design(compared);
    if (!d) return;
    const auto& tables = d->design.net_tables;
    NetSelection sel;
    sel.index = net;
    if (net < tables.net_names.size()) sel.name = tables.net_names[net];
    if (net < tables.net_shapes.size()) sel.item_count = tables.net_shapes[net].size();
    sel.box = outline_selection(compared, d->design.net_features(net), design::RegionFilter::of_net(net));
    picks.selection.value = std::move(sel);
}

void App::select_components(std::vector<std::uint64_t> components) {
    picks.selection_on_compared = false;
    if (!open_design) return;
    const auto& comps = open_design->design.components;
    board::BoundingBox box;
    bool all_top = !components.empty(), all_bottom = !components.empty();
    for (std::uint64_t i : components) {
        if (i >= comps.size()) {
            all_top = all_bottom = false; // a missing component has no side
            continue;
        }
        const board::BoundingBox& b = comps[i].bounds;
        if (!b.is_empty()) {
            box.add_point(b.min_x, b.min_y);
            box.add_point(b.max_x, b.max_y);
        }
        (comps[i].bottom ? all_top : all_bottom) = false;
    }
    std::vector<design::ShapeAt> pads;
    for (std::uint64_t i : components)
        if (i < comps.size()) {
            auto p = open_design->design.component_pads(i);
            pads.insert(pads.end(), p.begin(), p.end());
        }
    picks.selection.value = std::move(components);
    if (all_top || all_bottom)
        if (auto layer = design::outer_copper_layer(open_design->design.layer_styles, all_bottom)) {
            design_view.current_layer = *layer;
            if (*layer < design_view.layer_displays.size()) design_view.layer_displays[*layer].visible = true;
        }
    outline_selection(false, pads, design::RegionFilter::all());
    zoom_to_box(box);
}

void App::select_comment(const std::string& id, bool frame) {
    board_tools.selected_comment = id;
    prefs.comments_open = true;
    if (!open_design) return;
    const auto& comments = open_design->review.comments;
    auto it =
        std::find_if(comments.begin(), comments.end(), [&](const review::Comment& c) { return c.id == id; });
    if (it == comments.end()) return;
    const review::Anchor anchor = it->anchor;
    const auto& styles = open_design->design.layer_styles;
    std::optional<std::size_t> layer;
    auto named = [&](const std::optional<std::string>& name) {
        if (!name) return;
        for (std::size_t i = 0; i < styles.size(); ++i)
            if (eq_ignore_case(styles[i].name, *name)) {
                layer = i;
                return;
            }
    };
    std::optional<review::ReviewPoint> centre;
    if (auto* p = std::get_if<review::PointAnchor>(&anchor.value)) {
        named(p->layer);
        centre = p->at;
    } else if (auto* a = std::get_if<review::AreaAnchor>(&anchor.value)) {
        named(a->layer);
    } else if (auto* c = std::get_if<review::ComponentAnchor>(&anchor.value)) {
        const auto& comps = open_design->design.components;
        for (const auto& comp : comps)
            if (comp.designator == c->refdes) {
                layer = design::outer_copper_layer(styles, comp.bottom);
                break;
            }
        centre = c->at;
    }
    if (layer) {
        design_view.current_layer = *layer;
        if (*layer < design_view.layer_displays.size()) design_view.layer_displays[*layer].visible = true;
    }
    if (!frame) return;
    if (auto* a = std::get_if<review::AreaAnchor>(&anchor.value)) {
        board::BoundingBox box;
        box.add_point(a->min.x, a->min.y);
        box.add_point(a->max.x, a->max.y);
        zoom_to_box(box);
    } else if (centre) {
        design_view.pose.centre =
            board_nm_to_mm({centre->x, centre->y}, {open_design->origin.x, open_design->origin.y});
        design_view.central_view = CentralView::Board;
    }
}

void App::apply_view_snapshot(const review::ViewSnapshot& snapshot) {
    if (!open_design) return;
    design_view.pose.centre = board_nm_to_mm({snapshot.center.x, snapshot.center.y},
                                             {open_design->origin.x, open_design->origin.y});
    // The zoom range holds here as on every other path; the conversion to f32 saturates.
    if (std::isfinite(snapshot.nm_per_pt) && snapshot.nm_per_pt > 0.0)
        design_view.pose.scale = clamp_scale(float(std::min(snapshot.nm_per_pt / 1e6, double(kMaxScale))));
    if (!snapshot.layers.empty()) {
        const auto& styles = open_design->design.layer_styles;
        const std::size_t n = std::min(design_view.layer_displays.size(), styles.size());
        for (std::size_t i = 0; i < n; ++i)
            design_view.layer_displays[i].visible =
                std::any_of(snapshot.layers.begin(), snapshot.layers.end(),
                            [&](const std::string& s) { return eq_ignore_case(s, styles[i].name); });
    }
    design_view.central_view = CentralView::Board;
}

std::pair<review::Anchor, std::string> App::anchor_at_point(std::array<std::int64_t, 2> at,
                                                            const std::optional<FeatureHit>& hit) {
    const review::ReviewPoint point{at[0], at[1]};
    if (!open_design)
        return {review::Anchor{review::PointAnchor{point, std::nullopt, std::nullopt, std::nullopt}}, ""};
    if (hit)
        if (auto props = design::list_feature_properties(open_design->design, *hit)) {
            review::PointAnchor a;
            a.at = point;
            a.layer = props->layer;
            if (props->net) a.net = props->net->name;
            if (props->feature)
                a.feature =
                    review::FeatureRef{props->layer, *props->feature,
                                       review::feature_text_fingerprint(props->record_text.value_or(""))};
            std::string label = props->kind + " on " + props->layer;
            if (props->net) label += " · " + props->net->name;
            return {review::Anchor{std::move(a)}, std::move(label)};
        }
    std::optional<std::string> layer;
    if (design_view.current_layer < open_design->design.layer_styles.size())
        layer = open_design->design.layer_styles[design_view.current_layer].name;
    std::string label = layer.value_or("");
    return {review::Anchor{review::PointAnchor{point, std::move(layer), std::nullopt, std::nullopt}},
            std::move(label)};
}

} // namespace tarvek::app
