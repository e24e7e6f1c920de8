/*
 * Implements the view maths: conversions between screen points, board millimetres and nanometres,
 * and the poses made by fitting, framing, panning and zooming. No state is kept between calls;
 * each function works on a pose it is given. Every computed scale passes through clamp_scale.
 * fit_pose and zoom_to_box_pose share the private frame helper, and zoom_to_box_pose adds a
 * margin, a target area and an upper scale limit.
 */
#include "app/board_view/view_state.h"

#include <algorithm>
#include <cmath>

#include "board/numeric.h"

namespace tarvek::app {

float clamp_scale(float scale) {
    // The NaN test must come first: std::clamp returns a NaN argument unchanged, since neither
    // comparison with the bounds holds.
    if (std::isnan(scale)) return kInitialScale;
    return std::clamp(scale, kMinScale, kMaxScale);
}

Vec2 screen_to_board_mm(const ViewPose& pose, const ScreenRect& rect, Vec2 p) {
    const Vec2 m = rect.centre();
    // Screen y grows downwards and board y upwards, hence the minus. Take an 800 by 600 rect, pose
    // centre (10,20) and scale 0.1: the point (500,200) maps to (20,30) mm.
    return {pose.centre.x + (p.x - m.x) * pose.scale, pose.centre.y - (p.y - m.y) * pose.scale};
}

Vec2 board_mm_to_screen(const ViewPose& pose, const ScreenRect& rect, Vec2 mm) {
    const Vec2 m = rect.centre();
    return {m.x + (mm.x - pose.centre.x) / pose.scale, m.y - (mm.y - pose.centre.y) / pose.scale};
}

std::array<std::int64_t, 2> board_mm_to_nm(Vec2 mm, Origin origin) {
    // The product is formed in double, so the float millimetres lose no further precision on the
    // way to whole nanometres. 1.5 mm with origin (0,0) gives 1,500,000.
    return {board::sat_add(board::round_i64(double(mm.x) * 1e6), origin[0]),
            board::sat_add(board::round_i64(double(mm.y) * 1e6), origin[1])};
}

Vec2 board_nm_to_mm(std::array<std::int64_t, 2> nm, Origin origin) {
    return {float(double(board::sat_sub(nm[0], origin[0])) / 1e6),
            float(double(board::sat_sub(nm[1], origin[1])) / 1e6)};
}

namespace {

// v, or `lo` when v is below it or NaN.
float at_least(float v, float lo) {
    return v >= lo ? v : lo;
}

// The pose that shows the box [a, b] (mm) in `rect` with the factor 1.08.
ViewPose frame(Vec2 a, Vec2 b, const ScreenRect& rect) {
    // at_least keeps both divisors and the scale above zero for a degenerate box or rect, and
    // turns NaN sizes into the floor. A 100 by 50 mm box in 800 by 600 points gives 100/800 =
    // 0.125 > 50/600, so the scale is 0.135.
    const float sx = at_least(b.x - a.x, 0.001f), sy = at_least(b.y - a.y, 0.001f);
    const float vx = at_least(rect.width(), 1.0f), vy = at_least(rect.height(), 1.0f);
    return {{(a.x + b.x) / 2.0f, (a.y + b.y) / 2.0f}, clamp_scale(1.08f * std::max(sx / vx, sy / vy))};
}

} // namespace

std::optional<ViewPose> fit_pose(const board::BoundingBox& extent, Origin origin, const ScreenRect& rect) {
    if (extent.is_empty()) return std::nullopt;
    const Vec2 a = board_nm_to_mm({extent.min_x, extent.min_y}, origin);
    const Vec2 b = board_nm_to_mm({extent.max_x, extent.max_y}, origin);
    return frame(a, b, rect);
}

std::optional<ViewPose> zoom_to_box_pose(const board::BoundingBox& box, Origin origin,
                                         const ScreenRect& rect) {
    return zoom_to_box_pose(box, origin, rect, rect, std::nullopt);
}

std::optional<ViewPose> zoom_to_box_pose(const board::BoundingBox& box, Origin origin, const ScreenRect& rect,
                                         const ScreenRect& area, std::optional<float> widest) {
    if (box.is_empty()) return std::nullopt;
    const Vec2 a = board_nm_to_mm({box.min_x, box.min_y}, origin);
    const Vec2 b = board_nm_to_mm({box.max_x, box.max_y}, origin);
    // A 10 by 4 mm box gets a 6 mm margin, so a 22 by 16 mm box is framed. A 0.2 mm box gets the
    // 0.5 mm floor.
    const float margin = std::max(0.6f * std::max(b.x - a.x, b.y - a.y), 0.5f);
    ViewPose p = frame({a.x - margin, a.y - margin}, {b.x + margin, b.y + margin}, area);
    if (widest && p.scale > *widest) {
        // Never smaller than Fit shows it: with less margin while the box fits the area so, else (a
        // box about as large as the board) in the whole view, as far out as Fit or as the box needs.
        if (frame(a, b, area).scale <= *widest) {
            p.scale = clamp_scale(*widest);
        } else {
            // Returns before the recentring below, so the box stays centred in the whole view.
            ViewPose whole = frame(a, b, rect);
            whole.scale = std::max(whole.scale, clamp_scale(*widest));
            return whole;
        }
    }
    // The box's centre at the area's centre.
    const Vec2 m = rect.centre(), c = area.centre();
    // frame centred the box in the whole view; shifting by the offset between the two centres,
    // times the scale, moves it to the area's centre. With view centre x 400 and area centre x
    // 250, the centre moves 150*scale mm, and the box lands at x 250.
    p.centre.x -= (c.x - m.x) * p.scale;
    p.centre.y += (c.y - m.y) * p.scale;
    return p;
}

ScreenRect area_beside_card(const ScreenRect& rect, const ScreenRect& card, const board::BoundingBox& box,
                            Origin origin) {
    constexpr float kGap = 12.0f, kUseful = 120.0f; // points
    const ScreenRect beside{rect.min_x, rect.min_y, std::min(rect.max_x, card.min_x - kGap), rect.max_y};
    const ScreenRect below{rect.min_x, std::max(rect.min_y, card.max_y + kGap), rect.max_x, rect.max_y};
    auto useful = [&](const ScreenRect& r) { return r.width() >= kUseful && r.height() >= kUseful; };
    auto scale_in = [&](const ScreenRect& r) {
        const auto p = zoom_to_box_pose(box, origin, r);
        return p ? p->scale : kMaxScale;
    };
    // The smaller mm-per-point scale shows the box larger. Ties go to the side area, as with an
    // empty box, where both give kMaxScale.
    if (useful(beside) && useful(below)) return scale_in(beside) <= scale_in(below) ? beside : below;
    if (useful(beside)) return beside;
    if (useful(below)) return below;
    return rect;
}

ViewPose pan_by(ViewPose pose, Vec2 delta) {
    // Dragging right moves the board right, so the centre moves left by delta times mm per point;
    // y is flipped.
    pose.centre.x -= delta.x * pose.scale;
    pose.centre.y += delta.y * pose.scale;
    return pose;
}

bool zoom_at(ViewPose& pose, const ScreenRect& rect, Vec2 pointer, float zoom) {
    // The negated comparison also rejects NaN, whose comparisons are all false.
    if (!(std::fabs(zoom - 1.0f) > 0.0001f)) return false;
    if (!std::isnormal(zoom) || zoom < 0.0f) return false;
    const float old_scale = pose.scale;
    const float new_scale = clamp_scale(old_scale / zoom);
    const Vec2 m = rect.centre();
    const Vec2 d{pointer.x - m.x, pointer.y - m.y};
    // The pointer's board point is centre + d*scale; shifting by d*(old-new) keeps it fixed, even
    // when clamp_scale limited the new scale. Zoom 2 at scale 0.1 with d.x = 100 gives scale 0.05
    // and a 5 mm shift.
    pose.centre.x += d.x * (old_scale - new_scale);
    pose.centre.y -= d.y * (old_scale - new_scale);
    pose.scale = new_scale;
    return true;
}

ViewPose wheel(ViewPose pose, const ScreenRect& rect, Vec2 pointer, float zoom, Vec2 scroll) {
    if (std::fabs(zoom - 1.0f) > 0.0001f) {
        zoom_at(pose, rect, pointer, zoom);
        return pose;
    }
    if (scroll.x != 0.0f || scroll.y != 0.0f) {
        pose.centre.x -= scroll.x * pose.scale;
        pose.centre.y += scroll.y * pose.scale;
    }
    return pose;
}

std::uint32_t canvas_pixels(float points, float pixels_per_point) {
    const std::int64_t px = board::round_i64(double(points) * double(pixels_per_point));
    // Rounding happens in double before the clamp, so sizes of 0 or below give 1. For example,
    // 100.4 points at 2 pixels per point give 201.
    return std::uint32_t(std::clamp<std::int64_t>(px, 1, 0xFFFF'FFFF));
}

} // namespace tarvek::app
