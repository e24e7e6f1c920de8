#include "app/board_view/comment_place.h"

#include "app/app.h"
#include "base/text.h"
#include "board/numeric.h"

namespace tarvek::app {

review::ViewSnapshot make_view_snapshot(const ViewPose& pose, Origin origin,
                                        std::vector<std::string> layers) {
    const auto c = board_mm_to_nm(pose.centre, origin);
    return {{c[0], c[1]}, double(pose.scale) * 1e6, std::move(layers)};
}

void App::start_point_comment() {
    clear_tools();
    board_tools.point_comment_armed = true;
}

void App::start_area_comment() {
    clear_tools();
    board_tools.area_drag.state = AreaDrag::State::Armed;
}

void App::place_pending_comment(review::Anchor anchor, std::string label, Vec2 position) {
    PendingComment p;
    p.anchor = std::move(anchor);
    p.label = std::move(label);
    p.position = position;
    board_tools.pending_comment = std::move(p);
    board_tools.measure.measuring = false;
    board_tools.measure.start.reset();
    board_tools.measure.start_compared = false;
    board_tools.measure.finished.reset();
    board_tools.area_drag = {};
    board_tools.point_comment_armed = false;
}

void App::post_pending_comment(ui::UiCtx& ui) {
    if (trim_unicode(prefs.author).empty()) {
        dialog = Dialog::author(AfterName::SubmitDraft);
        name_input.clear();
        post_after_author = true;
        return;
    }
    if (!board_tools.pending_comment) return;
    PendingComment p = std::move(*board_tools.pending_comment);
    board_tools.pending_comment.reset();
    if (trim_unicode(p.body).empty()) {
        board_tools.pending_comment = std::move(p);
        return;
    }
    std::optional<review::ViewSnapshot> view;
    if (open_design) {
        std::vector<std::string> layers;
        const auto& styles = open_design->design.layer_styles;
        for (const render::LayerDraw& d : layer_draw_list())
            if (d.slot < styles.size()) layers.push_back(styles[std::size_t(d.slot)].name);
        view = make_view_snapshot(design_view.pose, {open_design->origin.x, open_design->origin.y},
                                  std::move(layers));
    }
    engine::edit::AddComment e{
        measurement_author(prefs.author), p.body, p.severity, p.anchor, std::move(view), p.tags};
    auto id = edit_review(ui, std::move(e));
    if (!id || !*id) {
        // The error is the toast; the text goes back into the editor rather than being lost.
        if (!board_tools.pending_comment) board_tools.pending_comment = std::move(p);
        return;
    }
    select_comment(**id, false);
}

} // namespace tarvek::app
