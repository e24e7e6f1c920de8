// Scripted view steps of an embedding host and the status snapshot it reads.

#include "app/commands/steps.h"

#include <cmath>

#include <fmt/format.h>

#include "app/app.h"
#include "base/text.h"

namespace tarvek::app {

// Indexed by the variant's alternative index, so the eleven names must stay in the order of Step's
// alternatives (Fit is 0, Turn is 10); a new alternative needs its name at the same position.
const char* step_name(const Step& s) {
    static constexpr const char* kNames[] = {"fit",     "view",         "select_net", "clear",
                                             "layer",   "show_comment", "split",      "select_change",
                                             "three_d", "look",         "turn"};
    return kNames[s.index()];
}

void App::scripted_steps(ui::UiCtx& ui) {
    std::vector<Step> batch;
    // Steps are moved out and the queue is cleared inside the host lock, so run_step runs after
    // the lock is released, and steps queued meanwhile wait for the next call.
    const bool taken = jobs->with_host([&](HostEntry& host) {
        if (host.steps.empty()) return;
        batch.reserve(std::max<std::size_t>(4, host.steps.size()));
        for (Step& s : host.steps)
            batch.push_back(std::move(s));
        host.steps.clear();
    });
    // Steps run oldest first. Every step is tried even after one fails, and each success asks for
    // a repaint.
    if (!taken || batch.empty()) return;
    std::optional<std::string> outcome;
    for (const Step& s : batch) {
        std::optional<std::string> failure =
            document ? run_step(ui, s) : std::optional<std::string>("no design is open");
        if (failure) {
            // Later failures overwrite earlier ones. For example, a failing net step, a good step
            // and a failing layer step leave only "no layer ..." as the error.
            outcome = std::move(failure);
        } else {
            ui.request_repaint();
        }
    }
    // Written only when a step failed; a fully successful batch leaves the host's current error as
    // it is.
    if (outcome) jobs->with_host([&](HostEntry& host) { host.status.error = std::move(outcome); });
}

// Returns the failure text, or nullopt. A step that does not apply in the current state (Look or
// Turn outside the 3D view, a non-finite split) still counts as a success.
std::optional<std::string> App::run_step(ui::UiCtx& ui, const Step& step) {
    const design::Design& d = document->design;
    if (std::holds_alternative<step::Fit>(step)) {
        run_command(ui, command_item("view.fit"));
    } else if (const auto* v = std::get_if<step::View>(&step)) {
        const double x = v->center[0], y = v->center[1], s = v->mm_per_pt;
        if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(s) || s <= 0.0)
            return "view: not a centre and scale";
        // Converts mm to integer nm, clamped to ±1e15 nm so llround stays within int64. For
        // example, x = 12.5 with origin.x = 2,000,000 nm gives 12,500,000 − 2,000,000 nm, a centre
        // of 10.5 mm from the origin.
        auto to_nm = [](double mm) { return std::int64_t(std::llround(std::clamp(mm * 1e6, -1e15, 1e15))); };
        pose.centre = {float(double(to_nm(x) - document->origin.x) / 1e6),
                       float(double(to_nm(y) - document->origin.y) / 1e6)};
        pose.scale = std::clamp(float(s), kMinScale, kMaxScale);
        fit_requested = false;
        central_view = CentralView::Board;
    } else if (const auto* n = std::get_if<step::SelectNet>(&step)) {
        const auto& names = d.net_tables.net_names;
        // The first name that matches ignoring case wins, and its position in net_names is the net
        // index passed on.
        const auto it = std::find_if(names.begin(), names.end(),
                                     [&](const std::string& name) { return eq_ignore_case(name, n->name); });
        if (it == names.end()) return fmt::format("no net {}", n->name);
        highlight_net(false, std::uint32_t(it - names.begin()));
    } else if (std::holds_alternative<step::Clear>(step)) {
        selection.clear();
    } else if (const auto* l = std::get_if<step::Layer>(&step)) {
        const auto& layers = d.layer_styles;
        const auto it = std::find_if(layers.begin(), layers.end(), [&](const design::LayerStyle& s) {
            return eq_ignore_case(s.name, l->name);
        });
        if (it == layers.end()) return fmt::format("no layer {}", l->name);
        run_command(ui, palette_item::Layer{std::size_t(it - layers.begin())});
    } else if (const auto* c = std::get_if<step::ShowComment>(&step)) {
        const auto& comments = document->review.comments;
        // number is 1-based. With 3 comments, 1 to 3 are valid, 0 and 4 fail, and 3 reads index 2.
        if (c->number == 0 || c->number > comments.size()) return fmt::format("no comment #{}", c->number);
        const review::Comment& comment = comments[c->number - 1];
        // Held by value rather than as a reference into the comment list.
        const std::optional<review::ViewSnapshot> view = comment.view;
        select_comment(comment.id, true);
        if (view) apply_view_snapshot(*view);
    } else if (const auto* sp = std::get_if<step::Split>(&step)) {
        if (!comparison) return "no compare";
        if (std::isfinite(sp->at)) compare_split = std::clamp(sp->at, 0.0f, 1.0f);
    } else if (const auto* sc = std::get_if<step::SelectChange>(&step)) {
        if (!comparison) return "no compare";
        const std::optional<std::size_t> i = find_change(sc->name, sc->what);
        if (!i) return fmt::format("no change {}", sc->name);
        select_change(*i);
    } else if (const auto* t = std::get_if<step::ThreeD>(&step)) {
        const bool off = three_d_off(three_d), on = std::holds_alternative<three_d::On>(three_d);
        // Toggles only on a real mismatch: on requested while Off, or off requested while On.
        // While Fading or Turning, neither holds and the step does nothing.
        if ((t->on && off) || (!t->on && on)) toggle_3d_view(ui);
    } else if (const auto* look = std::get_if<step::Look>(&step)) {
        if (std::holds_alternative<three_d::On>(three_d)) start_camera_preset(ui, int(look->at));
    } else if (const auto* turn = std::get_if<step::Turn>(&step)) {
        // Degrees become radians and are subtracted from yaw. fmod keeps the result in (−2π, 2π)
        // with the sign of the dividend, so yaw 0 turned by 90 gives −π/2.
        if (std::holds_alternative<three_d::On>(three_d) && std::isfinite(turn->degrees) && camera)
            camera->yaw = std::fmod(camera->yaw - turn->degrees * M_PI / 180.0, 2.0 * M_PI);
    }
    return std::nullopt;
}

// Returns the first change whose title matches ignoring case and, when what is given, whose
// subject text matches too.
std::optional<std::size_t> App::find_change(std::string_view name,
                                            const std::optional<std::string>& what) const {
    if (!comparison) return std::nullopt;
    const auto& changes = comparison->result.changes;
    for (std::size_t i = 0; i < changes.size(); ++i)
        if (eq_ignore_case(changes[i].title, name) &&
            (!what || eq_ignore_case(design::change_subject_text(changes[i].subject), *what)))
            return i;
    return std::nullopt;
}

void App::publish_status(ui::UiCtx&) {
    bool wanted = false;
    // Nothing is built unless the host asked for a status.
    if (!jobs->with_host([&](HostEntry& host) { wanted = host.status_wanted; }) || !wanted) return;
    StatusSnapshot s;
    s.ready = document && started;
    s.compare = comparison.has_value();
    s.model = document && document->model.has_value();
    // Fading is neither Off nor Turning, so a cross-fade in either direction reports On.
    s.three_d = three_d_off(three_d)                                ? ThreeDStatus::Off
                : std::holds_alternative<three_d::Turning>(three_d) ? ThreeDStatus::Moving
                                                                    : ThreeDStatus::On;
    if (document) {
        const design::Design& d = document->design;
        s.comments = document->review.comments.size();
        if (current_layer < d.layer_styles.size()) s.layer = d.layer_styles[current_layer].name;
        const board::BoundingBox box = d.extent();
        // An empty box (min above max) leaves extent unset; nm are divided by 1e6 to get mm.
        if (box.min_x <= box.max_x && box.min_y <= box.max_y)
            s.extent = std::array<double, 4>{double(box.min_x) / 1e6, double(box.min_y) / 1e6,
                                             double(box.max_x) / 1e6, double(box.max_y) / 1e6};
        // The inverse of the View step: the pose centre goes back to board nm with the origin
        // added, then to mm.
        const auto nm = board_mm_to_nm(pose.centre, {document->origin.x, document->origin.y});
        s.center = {double(nm[0]) / 1e6, double(nm[1]) / 1e6};
    }
    s.mm_per_pt = pose.scale;
    s.view_rect = {view_rect.min_x, view_rect.min_y, view_rect.max_x, view_rect.max_y};
    jobs->with_host([&](HostEntry& host) {
        // Checked again, because the first lock was released while the snapshot was built.
        if (!host.status_wanted) return;
        s.waiting = host.steps.size();
        // The previous error carries over into each new snapshot; a new error replaces it only
        // after a failing step.
        s.error = std::move(host.status.error);
        host.status = std::move(s);
    });
}

} // namespace tarvek::app
