/*
 * Turns the pose and the drawn layers into the view snapshot a posted comment keeps, arms the
 * point or area comment tool, and places a pending comment while ending the other tools.
 * place_pending_comment resets the measurement, the area drag and the point arming, so the editor
 * is the only tool left active.
 */
#include "app/board_view/comment_place.h"

#include "app/board_view/board_tools.h"
#include "board/numeric.h"

namespace tarvek::app {

review::ViewSnapshot make_view_snapshot(const ViewPose& pose, Origin origin,
                                        std::vector<std::string> layers) {
    // The centre is converted from mm to nm against the design origin; the scale is multiplied by
    // 1e6 to give the snapshot's nm per point.
    const auto c = board_mm_to_nm(pose.centre, origin);
    return {{c[0], c[1]}, double(pose.scale) * 1e6, std::move(layers)};
}

void start_point_comment(BoardTools& tools, DesignView& view) {
    // clear_tools runs first so that arming this tool starts from a cleared state.
    clear_tools(tools, view);
    tools.point_comment_armed = true;
}

void start_area_comment(BoardTools& tools, DesignView& view) {
    clear_tools(tools, view);
    tools.area_drag.state = AreaDrag::State::Armed;
}

void place_pending_comment(BoardTools& tools, review::Anchor anchor, std::string label, Vec2 position) {
    PendingComment p;
    p.anchor = std::move(anchor);
    p.label = std::move(label);
    p.position = position;
    tools.pending_comment = std::move(p);
    tools.measure.measuring = false;
    tools.measure.start.reset();
    tools.measure.start_compared = false;
    tools.measure.finished.reset();
    tools.area_drag = {};
    tools.point_comment_armed = false;
}

std::optional<review::ViewSnapshot>
comment_view(const engine::OpenDesign* open, std::span<const engine::LayerDraw> draws, const ViewPose& pose) {
    // Without an open design there is no snapshot.
    if (!open) return std::nullopt;
    std::vector<std::string> layers;
    const auto& styles = open->design.layer_styles;
    // A draw whose slot lies past the design's layer styles adds no name.
    for (const engine::LayerDraw& d : draws)
        if (d.slot < styles.size()) layers.push_back(styles[std::size_t(d.slot)].name);
    return make_view_snapshot(pose, {open->origin.x, open->origin.y}, std::move(layers));
}

} // namespace tarvek::app
