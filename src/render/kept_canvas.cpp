#include "render/kept_canvas.h"

#include <cmath>

namespace tarvek::render {

using Clock = std::chrono::steady_clock;
using Millis = std::chrono::duration<double, std::milli>;

Placement place_canvas(const CanvasFrame& drawn, const CanvasFrame& view) {
    const double m = view.mm_per_px > 0.0f ? double(view.mm_per_px) : 1e-9;
    const double half_w = double(drawn.width) * 0.5 * double(drawn.mm_per_px);
    const double half_h = double(drawn.height) * 0.5 * double(drawn.mm_per_px);
    const double dx = double(drawn.centre[0]) - double(view.centre[0]);
    const double dy = double(drawn.centre[1]) - double(view.centre[1]);
    return {(dx - half_w) / m + double(view.width) * 0.5, (dy - half_h) / m + double(view.height) * 0.5,
            (dx + half_w) / m + double(view.width) * 0.5, (dy + half_h) / m + double(view.height) * 0.5};
}

namespace {

// Same layers and colours on a canvas of the same size and fill scale: only the view moved.
bool same_drawing(const CanvasTarget& a, const CanvasTarget& b) {
    return a.draws == b.draws && a.frame.width == b.frame.width && a.frame.height == b.frame.height &&
           a.pixels_per_point == b.pixels_per_point;
}

// Whether an entry draws anything on its canvas (as draw_canvas decides it).
bool draws_something(const LayerDraw& d, std::span<const LayerGpu> parts, const CanvasFrame& f) {
    if (d.slot >= parts.size() || !(d.colour[3] > 0.0f)) return false;
    const LayerGpu& part = parts[d.slot];
    return !part.runs.empty() && !part_pixels(part.bounds, f.width, f.height, f.centre, f.mm_per_px).empty();
}

} // namespace

void KeptCanvas::aim(const CanvasTarget& target) {
    if (pending_ && (!same_drawing(*pending_, target) || (kept_ && *kept_ == target))) {
        pending_.reset();
        next_ = 0;
        drawn_ = 0;
    }
    target_ = target;
}

bool KeptCanvas::done() const {
    return !target_ || (kept_ && *kept_ == *target_);
}

void KeptCanvas::reset() {
    target_.reset();
    pending_.reset();
    next_ = 0;
    drawn_ = 0;
    kept_.reset();
    textures_.reset();
    cost_ms_.clear();
}

CanvasRequest KeptCanvas::request(std::span<const LayerGpu> parts, std::uint64_t from,
                                  std::uint64_t to) const {
    CanvasRequest q;
    q.parts = parts;
    q.draws = pending_->draws;
    q.width = pending_->frame.width;
    q.height = pending_->frame.height;
    q.centre = pending_->frame.centre;
    q.mm_per_px = pending_->frame.mm_per_px;
    q.pixels_per_point = pending_->pixels_per_point;
    q.first = next_;
    q.last = next_ + 1;
    q.primitives_from = from;
    q.primitives_to = to;
    return q;
}

namespace {

// A read-back of one pixel returns once the GPU has finished everything before it, so the time
// measured is the drawing's own and the next frame does not inherit its work.
void wait_for_canvas(const BoardRenderer& renderer) {
    GlStateGuard guard;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, renderer.canvas_framebuffer());
    GLubyte pixel[4] = {};
    glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
}

} // namespace

Result<void, NoGpu> KeptCanvas::draw_entry(BoardRenderer& renderer, std::span<const LayerGpu> parts,
                                           std::uint64_t from, std::uint64_t to) {
    if (auto r = renderer.draw_canvas(request(parts, from, to)); !r) return r;
    wait_for_canvas(renderer);
    return {};
}

Result<void, NoGpu> KeptCanvas::draw_rest(BoardRenderer& renderer, std::span<const LayerGpu> parts) {
    const std::size_t n = pending_->draws.size();
    // An entry begun in pieces is ended on its own: the canvas holds what came before it.
    if (drawn_ > 0 && next_ < n) {
        if (auto r = renderer.draw_canvas(request(parts, drawn_)); !r) return r;
        drawn_ = 0;
        ++next_;
    }
    if (next_ < n || n == 0) {
        CanvasRequest q = request(parts);
        q.last = n;
        if (auto r = renderer.draw_canvas(q); !r) return r;
    }
    wait_for_canvas(renderer);
    finish(renderer);
    return {};
}

void KeptCanvas::finish(BoardRenderer& renderer) {
    std::optional<CanvasTextures> made = renderer.take_canvas();
    // The old canvas's storage serves the next canvas when it has the same size.
    if (textures_ && made && textures_->width == made->width && textures_->height == made->height)
        (void)renderer.adopt_canvas(std::move(*textures_));
    textures_ = std::move(made);
    kept_ = std::move(pending_);
    pending_.reset();
    next_ = 0;
    drawn_ = 0;
}

namespace {

// An entry whose cost is not known yet is first drawn for this share of its primitives (all of a
// small part's), which tells its cost; a later piece is never smaller than the minimum share, so that
// an entry takes few pieces however short the frames.
constexpr std::uint64_t kProbeDivisor = 8, kMinimumDivisor = 64, kSmallPart = 4096;

} // namespace

std::uint64_t KeptCanvas::piece_end(std::uint64_t total, double cost_ms, double left_ms) const {
    if (total <= kSmallPart) return total;
    const std::uint64_t rest = total - drawn_;
    const std::uint64_t least = std::max<std::uint64_t>(total / kMinimumDivisor, 1);
    std::uint64_t units = 0;
    if (!(cost_ms > 0.0))
        units = std::max(total / kProbeDivisor, kSmallPart);
    else if (cost_ms * double(rest) / double(total) <= left_ms)
        units = rest;
    else
        units = std::uint64_t(std::max(left_ms, 0.0) / cost_ms * double(total));
    return drawn_ + std::clamp(units, least, rest);
}

Result<bool, NoGpu> KeptCanvas::step(BoardRenderer& renderer, std::span<const LayerGpu> parts,
                                     Millis budget) {
    if (!pending_) {
        if (done()) return false;
        pending_ = *target_;
        next_ = 0;
        drawn_ = 0;
    }
    if (std::isinf(budget.count()) && budget.count() > 0.0) {
        if (auto r = draw_rest(renderer, parts); !r) return err(std::move(r).error());
        return true;
    }
    const std::size_t n = pending_->draws.size();
    const CanvasFrame frame = canvas_frame(request(parts), renderer.size_limit);
    if (cost_ms_.size() < parts.size()) cost_ms_.resize(parts.size(), 0.0);
    const Clock::time_point start = Clock::now();
    bool drew = false;
    while (next_ < n) {
        const LayerDraw& d = pending_->draws[next_];
        // Entries that draw nothing cost nothing; the first piece also clears the canvas.
        const bool something = draws_something(d, parts, frame);
        if (next_ > 0 && !something) {
            ++next_;
            continue;
        }
        const std::uint64_t total = something ? part_primitives(parts[d.slot]) : 0;
        const double cost = something ? cost_ms_[d.slot] : 0.0;
        const double left = budget.count() - Millis(Clock::now() - start).count();
        // After a first piece, another one only when its cost, as far as it is known, still fits.
        const std::uint64_t to = piece_end(total, cost, left);
        if (drew && total > 0 && cost * double(to - drawn_) / double(total) > left) break;
        const Clock::time_point t = Clock::now();
        if (auto r = draw_entry(renderer, parts, drawn_, to); !r) return err(std::move(r).error());
        // The whole entry's cost, from the share of it this piece drew.
        if (something && to > drawn_)
            cost_ms_[d.slot] = Millis(Clock::now() - t).count() * double(total) / double(to - drawn_);
        drew = true;
        if (to < total) {
            drawn_ = to;
        } else {
            drawn_ = 0;
            ++next_;
        }
        if (Clock::now() - start >= budget) break;
    }
    if (n == 0) {
        // Nothing to draw: the canvas is the clear colour.
        if (auto r = draw_entry(renderer, parts, 0, UINT64_MAX); !r) return err(std::move(r).error());
    } else if (next_ < n) {
        return false;
    }
    finish(renderer);
    return true;
}

bool KeptCanvas::present(const BoardRenderer& renderer, const CanvasFrame& view) const {
    GLuint texture = 0;
    CanvasFrame frame;
    if (kept_ && textures_) {
        texture = textures_->canvas.get();
        frame = kept_->frame;
    } else if (pending_ && next_ > 0 && renderer.canvas) {
        texture = renderer.canvas->canvas.get();
        frame = pending_->frame;
    } else {
        return false;
    }
    frame.width = std::min(frame.width, renderer.size_limit);
    frame.height = std::min(frame.height, renderer.size_limit);
    const Placement p = place_canvas(frame, view);
    const double x0 = std::round(p.x0), y0 = std::round(p.y0);
    const double w = std::round(p.x1) - x0, h = std::round(p.y1) - y0;
    GLint limits[2] = {0, 0};
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, limits);
    if (!(w >= 1.0 && h >= 1.0 && w <= limits[0] && h <= limits[1])) return false;
    if (!(std::fabs(x0) < 1e9 && std::fabs(y0) < 1e9)) return false;
    GLint saved[4] = {};
    glGetIntegerv(GL_VIEWPORT, saved);
    glViewport(GLint(x0), GLint(y0), GLsizei(w), GLsizei(h));
    const bool same_scale = w == double(frame.width) && h == double(frame.height);
    renderer.present_texture(texture, !same_scale);
    glViewport(saved[0], saved[1], saved[2], saved[3]);
    return true;
}

} // namespace tarvek::render
