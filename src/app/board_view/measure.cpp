/*
 * Maps between pointer positions and board points for the measure tool. snap_point turns a pointer
 * into millimetres from the drawing origin, snapped to a design feature when snapping is wanted.
 * measurement_to_keep converts a finished two-point measurement back into nanometres as an edit.
 * measurement_at hit-tests kept measurements in screen points through measurement_distance.
 * clear_tools resets every board tool and returns the central view to the board.
 */
#include "app/board_view/measure.h"

#include <cmath>
#include <limits>

#include "app/board_view/board_tools.h"
#include "base/text.h"
#include "board/numeric.h"

namespace tarvek::app {

float distance_to_segment(Vec2 p, Vec2 a, Vec2 b) {
    const float dx = b.x - a.x, dy = b.y - a.y;
    // Flooring the squared length keeps a zero-length segment from dividing by zero; its
    // projection is then 0, so the distance is to a.
    const float len2 = std::max(dx * dx + dy * dy, 1e-6f);
    // t is p's projection onto a-b as a fraction of the segment, clamped to stay on it: a=(0,0),
    // b=(10,0), p=(15,3) gives t=1.5, clamped to 1, and a distance of hypot(5,3)≈5.83.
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
    // With fewer than two path points the measurement is drawn as the straight a-b.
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

SnapPoint snap_point(const engine::OpenDesign* d, const CompareView& compare, bool compared,
                     std::span<const std::uint64_t> layers, const SnapPrefs& snap, const ViewPose& pose,
                     const ScreenRect& rect, Vec2 p, bool snapping_wanted) {
    const Vec2 free_mm = screen_to_board_mm(pose, rect, p);
    const SnapPoint free{free_mm.x, free_mm.y, kSnapFree};
    if (!snapping_wanted || !d || !snap.enabled) return free;
    const Origin origin{d->origin.x, d->origin.y};
    const auto at = pointer_to_nm(pose, rect, p, origin);
    // The snap radius is a fixed number of points converted at the current scale, so its reach
    // stays constant on screen at any zoom.
    const std::int64_t radius = points_to_nm(kSnapPoints, pose.scale);
    const design::SnapKinds kinds{snap.pad_centers,       snap.line_ends, snap.midpoints, snap.vertices,
                                  snap.component_centers, snap.on_lines,  snap.edges};
    const design::SnapResult r = d->design.find_snap(layers, at[0], at[1], radius, kinds);
    if (r.kind == design::SnapKind::None) return free;
    // Saturating subtraction keeps extreme coordinates from overflowing; dividing by 1e6 turns nm
    // into mm.
    const double mx = double(board::sat_sub(r.x, origin[0])) / 1e6;
    const double my = double(board::sat_sub(r.y, origin[1])) / 1e6;
    // A point across the split line belongs to the other side's picture.
    const float sx = float(double(rect.centre().x) + (mx - double(pose.centre.x)) / double(pose.scale));
    if (on_compared_side(compare, sx) != compared) return free;
    return {float(mx), float(my), r.kind};
}

void clear_tools(BoardTools& tools, DesignView& view) {
    tools.measure.measuring = false;
    tools.measure.start.reset();
    tools.measure.start_compared = false;
    tools.measure.finished.reset();
    tools.trace.reset_pads();
    tools.trace.on = false;
    tools.point_comment_armed = false;
    tools.area_drag = {};
    view.central_view = CentralView::Board;
}

void toggle_measure_mode(BoardTools& tools, DesignView& view) {
    const bool was = tools.measure.measuring;
    clear_tools(tools, view);
    // Clearing first means toggling always drops the other tools, whether measuring turns on or
    // off.
    tools.measure.measuring = !was;
}

std::optional<engine::edit::AddMeasurement>
measurement_to_keep(const BoardTools& tools, const engine::OpenDesign* open, std::string_view author) {
    // Without a finished measurement or an open design there is nothing to keep.
    if (!tools.measure.finished || !open) return std::nullopt;
    const Origin origin{open->origin.x, open->origin.y};
    const auto a = board_mm_to_nm((*tools.measure.finished)[0], origin);
    const auto b = board_mm_to_nm((*tools.measure.finished)[1], origin);
    return engine::edit::AddMeasurement{
        {a[0], a[1]}, {b[0], b[1]}, {}, measurement_author(author), std::nullopt};
}

std::optional<std::string> measurement_at(const engine::OpenDesign& open, const ViewPose& pose,
                                          const ScreenRect& rect, Vec2 p) {
    const Origin origin{open.origin.x, open.origin.y};
    for (const review::Measurement& m : open.review.measurements)
        if (measurement_distance(m, pose, rect, origin, p) < kMeasurementHitPoints) return m.id;
    return std::nullopt;
}

} // namespace tarvek::app
