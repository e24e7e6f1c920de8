#include "app/board_view/measure.h"

#include <cmath>
#include <limits>

#include "app/app.h"
#include "base/text.h"
#include "board/numeric.h"

namespace tarvek::app {

float distance_to_segment(Vec2 p, Vec2 a, Vec2 b) {
    const float dx = b.x - a.x, dy = b.y - a.y;
    const float len2 = std::max(dx * dx + dy * dy, 1e-6f);
    const float t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len2, 0.0f, 1.0f);
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

float measurement_distance(const review::Measurement& m, const ViewPose& pose, const ScreenRect& rect,
                           Origin origin, Vec2 p) {
    auto screen = [&](const review::ReviewPoint& q) {
        return board_mm_to_screen(pose, rect, board_nm_to_mm({q.x, q.y}, origin));
    };
    float best = std::numeric_limits<float>::infinity();
    auto take = [&](float d) {
        if (d < best) best = d; // NaN compares false and is skipped
    };
    if (m.path.size() < 2) {
        take(distance_to_segment(p, screen(m.a), screen(m.b)));
    } else {
        Vec2 prev = screen(m.path[0]);
        for (std::size_t i = 1; i < m.path.size(); ++i) {
            const Vec2 next = screen(m.path[i]);
            take(distance_to_segment(p, prev, next));
            prev = next;
        }
    }
    return best;
}

std::string measurement_author(std::string_view author) {
    const std::string_view t = trim_unicode(author);
    return t.empty() ? std::string("Anonymous") : std::string(t);
}

SnapPoint App::snap_point(const ScreenRect& rect, Vec2 p, bool snapping_wanted) {
    const Vec2 free_mm = screen_to_board_mm(design_view.pose, rect, p);
    const SnapPoint free{free_mm.x, free_mm.y, kSnapFree};
    const bool compared = on_compared_side(p.x);
    const engine::OpenDesign* d = side_design(compared);
    if (!snapping_wanted || !d || !prefs.snap.enabled) return free;
    const Origin origin{d->origin.x, d->origin.y};
    const auto at = pointer_to_nm(design_view.pose, rect, p, origin);
    const std::int64_t radius = points_to_nm(kSnapPoints, design_view.pose.scale);
    const std::vector<std::uint64_t> layers = shown_layer_indices(compared);
    const SnapPrefs& s = prefs.snap;
    const design::SnapKinds kinds{s.pad_centers,       s.line_ends, s.midpoints, s.vertices,
                                  s.component_centers, s.on_lines,  s.edges};
    const design::SnapResult r = d->design.find_snap(layers, at[0], at[1], radius, kinds);
    if (r.kind == design::SnapKind::None) return free;
    const double mx = double(board::sat_sub(r.x, origin[0])) / 1e6;
    const double my = double(board::sat_sub(r.y, origin[1])) / 1e6;
    // A point across the split line belongs to the other side's picture.
    const float sx = float(double(rect.centre().x) +
                           (mx - double(design_view.pose.centre.x)) / double(design_view.pose.scale));
    if (on_compared_side(sx) != compared) return free;
    return {float(mx), float(my), r.kind};
}

void App::clear_tools() {
    board_tools.measure.measuring = false;
    board_tools.measure.start.reset();
    board_tools.measure.start_compared = false;
    board_tools.measure.finished.reset();
    board_tools.trace.reset_pads();
    board_tools.trace.on = false;
    board_tools.point_comment_armed = false;
    board_tools.area_drag = {};
    design_view.central_view = CentralView::Board;
}

void App::toggle_measure_mode() {
    const bool was = board_tools.measure.measuring;
    clear_tools();
    board_tools.measure.measuring = !was;
}

void App::keep_measurement(ui::UiCtx& ui) {
    if (!board_tools.measure.finished || !open_design) return;
    const Origin origin{open_design->origin.x, open_design->origin.y};
    const auto a = board_mm_to_nm((*board_tools.measure.finished)[0], origin);
    const auto b = board_mm_to_nm((*board_tools.measure.finished)[1], origin);
    engine::edit::AddMeasurement e{
        {a[0], a[1]}, {b[0], b[1]}, {}, measurement_author(prefs.author), std::nullopt};
    if (!edit_review(ui, std::move(e))) return;
    board_tools.measure.finished.reset();
    toast.set(ui, "Measurement kept");
}

std::optional<std::string> App::measurement_at_pointer(const ScreenRect& rect, Vec2 p) const {
    if (!open_design) return std::nullopt;
    const Origin origin{open_design->origin.x, open_design->origin.y};
    for (const review::Measurement& m : open_design->review.measurements)
        if (measurement_distance(m, design_view.pose, rect, origin, p) < kMeasurementHitPoints) return m.id;
    return std::nullopt;
}

} // namespace tarvek::app
