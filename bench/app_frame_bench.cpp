// The application's frames on a large board, on the headless GL context, measured in one run:
//   1. start to the first frame with the board: as the program starts with a design named, the
//      application record starts opening the archive on its job thread and is then made (fonts,
//      preferences), and frames run as the window's loop runs them (when the application asks for one,
//      at once or by a deadline, or a job's progress wakes it, at most 60 a second) until one has drawn
//      the board; against `tarvek-inspect open` of the same archive (read, board, design model,
//      drawings and labels) in a child process. The time is broken down into the open job, the frames
//      drawn while it ran and the frame that installs the design; that frame's parts (upload of the
//      drawings, the board canvas, the rest) are then measured alone, so that the software rasteriser's
//      share shows apart from the application's own, and the canvas is drawn once more with every pass
//      over the whole canvas, which must give the same pixels.
//   2. panning: whole frames (the application's update, the ImGui lists, the board paint callback and
//      the GL renderer, GPU work finished) while the pointer drags the board, against drawing the same
//      design's capsules alone in one pass at the same size.
//
//   3. with --model=FILE, instead of 2: the first entry to the 3D view. The model is added as a dropped
//      file is and read on its job thread; then D enters the 3D view, and frames run as the window's
//      loop runs them until the view is at rest with the board sides laid over the model: every
//      frame's time (update, drawing, GPU work finished), the longest, the frames over 100 ms, and
//      when the first 3D picture and the board sides were shown. Before D, 2D frames run as the
//      window's loop runs them for S seconds after the model is read (--enter-after=S, default 0: five
//      frames only): their longest, those over 100 ms, and when the board sides were baked ahead in them.
//
//     app_frame_bench [--generate=DIR] [--size-mb=N] [--frames=N] [--inspect=PATH] [--no-prepare]
//                     [--no-ahead] [--model=FILE] [--enter-after=S] [ARCHIVE]
//
// The open job draws the first canvas on a context sharing the window's and the install frame shows it
// (the timeline says when; its pixels are checked against the window's own drawing); it uploads each
// layer and draws its masks as soon as the load has drawn it, --no-ahead only once the load is over;
// --no-prepare gives the job no context, so that the window draws it as it did before.
//
// Without ARCHIVE a design of about N MB of features is generated into DIR (default: a folder under the
// temporary directory); 85 MB gives about a million shapes.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "base/pages.h"
#include "gen/design_gen.h"
#include "render/board_renderer.h"
#include "render/gl.h"
#include "render/headless_gl.h"
#include "render/parallel_coverage.h"
#include "ui/gl_renderer.h"

extern char** environ;

using namespace tarvek;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

[[noreturn]] void die(const std::string& why) {
    std::fprintf(stderr, "app_frame_bench: %s\n", why.c_str());
    std::exit(1);
}

// Seconds of `argv` run as a child process with its output thrown away; best of `runs`.
double child_seconds(const std::vector<std::string>& args, int runs) {
    double best = 1e30;
    for (int r = 0; r < runs; ++r) {
        std::vector<char*> argv;
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        const auto start = Clock::now();
        pid_t pid = 0;
        if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0)
            die("could not start " + args[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        posix_spawn_file_actions_destroy(&fa);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) die(args[0] + " failed");
        best = std::min(best, ms_since(start) / 1000.0);
    }
    return best;
}

// An off-screen framebuffer the frames are drawn into.
struct Target {
    GLuint fbo = 0, colour = 0;
    Target(int w, int h) {
        glGenRenderbuffers(1, &colour);
        glBindRenderbuffer(GL_RENDERBUFFER, colour);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) die("no off-screen target");
    }
};

constexpr int kWidth = 1440, kHeight = 900;

// CPU time of the whole process (the software rasteriser's threads included), in milliseconds.
double process_cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// CPU time of the calling thread (the GL thread: the rasteriser's vertex work and binning), in milliseconds.
double thread_cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// Milliseconds of `f()` with the GPU work it queued finished.
template <class F> double gpu_ms(F&& f) {
    glFinish();
    const auto t0 = Clock::now();
    f();
    glFinish();
    return ms_since(t0);
}

struct Session {
    ui::UiCtx ui;
    std::optional<ui::GlRenderer> renderer;
    std::unique_ptr<app::App> app;
    double now = 0.0;                            // the UI's clock: 1/60 s more every frame ...
    std::optional<Clock::time_point> real_start; // ... or seconds since this time, as in the program
    double frame_time = 0.0;                     // the UI's clock when the last frame began
    Clock::time_point last_frame{};
    double update_ms = 0.0; // the application's part of the last frame (no GL)

    // As the program starts: the application record first, opening `open_first` (if any) before its
    // slow set-up, then the UI renderer (the window's part).
    explicit Session(const std::string& open_first = {}, bool prepare = true,
                     std::optional<Clock::time_point> real_clock = std::nullopt)
        : real_start(real_clock) {
        ui.set_clock([this] {
            return real_start ? std::chrono::duration<double>(Clock::now() - *real_start).count() : now;
        });
        ui.set_screen({float(kWidth), float(kHeight)}, 1.0f);
        std::optional<fs::path> path;
        if (!open_first.empty()) path = open_first;
        app = app::App::create(ui, nullptr, std::move(path));
        // As the shell does once the window's context exists: the open job may draw the first canvas.
        if (auto shared = render::HeadlessGl::make_sharing_current(); shared && prepare)
            app->set_shared_gl(std::move(shared).value());
        else if (!shared)
            std::fprintf(stderr, "app_frame_bench: no shared context: %s\n", shared.error().c_str());
        renderer.emplace();
        if (!renderer->error().empty()) die(renderer->error());
    }
    // Waits as the window's loop does until the next frame is due: a repaint was asked for, a job woke
    // the loop or the frame's repaint deadline passed, and 1/60 s has passed since the last frame began.
    // False when `until` came first (no frame is due).
    bool wait_for_frame(std::uint64_t& wakes, std::optional<Clock::time_point> until = std::nullopt) {
        const bool asked = ui.repaint_requested();
        std::optional<Clock::time_point> deadline;
        if (auto d = ui.repaint_deadline())
            deadline = last_frame + std::chrono::duration_cast<Clock::duration>(
                                        std::chrono::duration<double>(std::max(0.0, *d - frame_time)));
        while (!asked && ui.waker()->count() == wakes && !(deadline && Clock::now() >= *deadline)) {
            if (until && Clock::now() >= *until) return false;
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        wakes = ui.waker()->count();
        std::this_thread::sleep_until(last_frame + std::chrono::microseconds(16'667));
        return true;
    }
    // One whole frame, drawn and finished on the GPU.
    void frame(const ui::FrameInput& input = {}) {
        last_frame = Clock::now();
        ui.begin_frame(input);
        frame_time = ui.input_time();
        app->update(ui);
        ui.end_frame();
        update_ms = ms_since(last_frame);
        const auto clear = app->clear_color();
        renderer->render(ui, kWidth, kHeight, clear.data());
        glFinish();
        now += 1.0 / 60.0;
    }
};

std::string toast_text(const app::App& a) {
    return a.toast.value ? a.toast.value->first : std::string("no message");
}

// 3. The first entry to the 3D view with `model` added to the open design.
// "  WHAT over 100 ms:" and each such frame's number and time (or " none").
void print_slow_frames(const char* what, const std::vector<double>& times) {
    std::printf("  %s over 100 ms:", what);
    bool any = false;
    for (std::size_t i = 0; i < times.size(); ++i)
        if (times[i] > 100) {
            std::printf(" #%zu %.0f ms", i, times[i]);
            any = true;
        }
    std::printf("%s\n", any ? "" : " none");
}

void enter_3d(Session& s, std::uint64_t& wakes, const std::string& model, double wait_s) {
    const auto added = Clock::now();
    s.frame(ui::FrameInput{}.drop(model));
    if (!s.app->pending_model) die("the model was not taken: " + toast_text(*s.app));
    while (s.app->pending_model) {
        s.wait_for_frame(wakes);
        s.frame();
        if (ms_since(added) > 600'000) die("the model was not read within 10 minutes");
    }
    if (!s.app->open_design || !s.app->open_design->model)
        die("the model could not be read: " + toast_text(*s.app));
    const double read_s = ms_since(added) / 1000.0;
    const auto& summary = s.app->open_design->model->summary;
    // 2D frames before D: five at once (the toast and the board settle), then as the window's loop runs
    // them until `wait_s` have passed since the model was read. The model is uploaded and its board
    // sides are baked ahead in them.
    const app::ModelResources& gpu = *s.app->model_3d.model_gpu;
    const auto read_at = Clock::now();
    const auto until =
        read_at + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(wait_s));
    std::vector<double> before;
    double ahead_sides_s = -1;
    for (;;) {
        if (before.size() >= 5 && !s.wait_for_frame(wakes, until)) break;
        const auto f0 = Clock::now();
        s.frame();
        before.push_back(ms_since(f0));
        if (ahead_sides_s < 0 && gpu.sides_baked > 0) ahead_sides_s = ms_since(read_at) / 1000.0;
    }
    const double longest_before = *std::max_element(before.begin(), before.end());

    // D, then frames as the window's loop runs them until the view is at rest with the board sides.
    const auto start = Clock::now();
    std::vector<double> times, updates;
    double first_picture_s = -1, sides_s = -1, at_rest_s = -1;
    s.frame(ui::FrameInput{}.tap(ui::Key::D));
    times.push_back(ms_since(start));
    updates.push_back(s.update_ms);
    while (sides_s < 0 || at_rest_s < 0) {
        s.wait_for_frame(wakes);
        const auto f0 = Clock::now();
        s.frame();
        times.push_back(ms_since(f0));
        updates.push_back(s.update_ms);
        const double t = ms_since(start) / 1000.0;
        if (first_picture_s < 0 && gpu.pictures_drawn > 0) first_picture_s = t;
        if (sides_s < 0 && gpu.sides_baked > 0) sides_s = t;
        if (at_rest_s < 0 && std::holds_alternative<app::three_d::On>(s.app->view_3d.three_d)) at_rest_s = t;
        if (t > 120) die("the 3D view did not come to rest with its board sides within 2 minutes");
    }
    const auto longest = std::max_element(times.begin(), times.end());
    std::printf("the model read in %.2f s (%s)\n", read_s, summary.text().c_str());
    std::printf("before D (%.1f s after the read): %zu 2D frames, the longest %.0f ms; ", wait_s,
                before.size(), longest_before);
    if (ahead_sides_s < 0)
        std::printf("board sides not baked ahead\n");
    else
        std::printf("board sides baked ahead at %.2f s\n", ahead_sides_s);
    print_slow_frames("frames before D", before);
    std::printf(
        "entering the 3D view: %zu frames; the longest %.0f ms (frame %zu, of which the application's "
        "update %.0f ms); first 3D picture at %.2f s, board sides at %.2f s, at rest at %.2f s\n",
        times.size(), *longest, std::size_t(longest - times.begin()),
        updates[std::size_t(longest - times.begin())], first_picture_s, sides_s, at_rest_s);
    print_slow_frames("frames", times);
    std::printf("  every frame (ms):");
    for (double t : times)
        std::printf(" %.0f", t);
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv) {
    // As the program starts: the child `tarvek-inspect open` gets the same allocator.
    tarvek::restart_with_huge_page_heap(argv);
    std::string generate_dir, archive;
    std::string inspect = (fs::path(argv[0]).parent_path() / "tarvek-inspect").string();
    int size_mb = 85, frames = 12;
    bool breakdown = false;
    int helpers = -1; // helper contexts of the pan frames' renderer; -1 leaves the program's choice
    std::string dump; // where the canvases' pixels go, for comparing builds
    bool prepare = true;
    bool start_only = false; // only the start to the first board frame, with the job's timeline
    std::string model;       // the 3D view's first entry with this model, instead of the panning
    int enter_after_s = 0;   // seconds of 2D frames after the model is read before D
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--generate=", 0) == 0)
            generate_dir = a.substr(11);
        else if (a.rfind("--size-mb=", 0) == 0)
            size_mb = std::max(1, std::atoi(a.c_str() + 10));
        else if (a.rfind("--frames=", 0) == 0)
            frames = std::max(4, std::atoi(a.c_str() + 9));
        else if (a == "--no-prepare")
            prepare = false;
        else if (a == "--no-ahead")
            app::CanvasPrep::draw_ahead = false;
        else if (a == "--start-only")
            start_only = true;
        else if (a.rfind("--model=", 0) == 0)
            model = a.substr(8);
        else if (a.rfind("--enter-after=", 0) == 0)
            enter_after_s = std::max(0, std::atoi(a.c_str() + 14));
        else if (a.rfind("--inspect=", 0) == 0)
            inspect = a.substr(10);
        else if (a == "--breakdown")
            breakdown = true;
        else if (a.rfind("--helpers=", 0) == 0)
            helpers = std::max(0, std::atoi(a.c_str() + 10));
        else if (a.rfind("--dump=", 0) == 0)
            dump = a.substr(7);
        else if (!a.empty() && a[0] != '-')
            archive = a;
        else
            die("usage: app_frame_bench [--generate=DIR] [--size-mb=N] [--frames=N] [--inspect=PATH] "
                "[--no-prepare] [--no-ahead] [--start-only] [--breakdown] [--helpers=N] [--dump=FILE] "
                "[--model=FILE] [--enter-after=S] [ARCHIVE]");
    }
    if (!fs::exists(inspect)) die(inspect + " is missing (build the tools)");
    if (archive.empty()) {
        if (generate_dir.empty())
            generate_dir = (fs::temp_directory_path() / "tarvek-app-frame-bench").string();
        fs::create_directories(generate_dir);
        archive = (fs::path(generate_dir) / "design.tgz").string();
        bench::DesignSpec spec;
        spec.features_bytes = std::uint64_t(size_mb) * 1'000'000;
        const std::string stamp = archive + ".spec";
        const std::string want = std::to_string(spec.features_bytes);
        std::string have;
        if (FILE* f = std::fopen(stamp.c_str(), "r")) {
            char buf[64] = {};
            have = std::fgets(buf, sizeof buf, f) ? buf : "";
            std::fclose(f);
        }
        if (have != want || !fs::exists(archive)) {
            std::fprintf(stderr, "generating %d MB of features into %s\n", size_mb, generate_dir.c_str());
            fs::remove_all(fs::path(generate_dir) / "design");
            bench::DesignWriter writer((fs::path(generate_dir) / "design").string(), archive, "design");
            bench::generate_design(spec,
                                   [&](const std::string& p, const std::string& t) { writer.add(p, t); });
            writer.close();
            if (!writer.error().empty()) die(writer.error());
            if (FILE* f = std::fopen(stamp.c_str(), "w")) {
                std::fputs(want.c_str(), f);
                std::fclose(f);
            }
        }
    }

    auto gl = render::HeadlessGl::make();
    if (!gl) die(gl.error());
    Target target(kWidth, kHeight);

    // 1. Start to the first frame with the board.
    const auto start = Clock::now();
    Session s(archive, prepare);
    s.app->started = true; // no splash: the first frame after the job is the one measured
    std::uint64_t wakes = s.ui.waker()->count();
    s.frame();
    const double created_s = ms_since(start) / 1000.0;
    // The job's end, seen from a thread of its own (a frame in progress would hide it).
    std::atomic<double> job_end_s{0.0};
    std::atomic<bool> watching{true};
    std::thread watch([&, jobs = s.app->jobs] {
        while (watching && jobs->read_main_progress())
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        job_end_s = ms_since(start) / 1000.0;
    });
    int waiting_frames = 0;
    double waiting_frames_ms = 0.0, install_frame_ms = 0.0, install_update_ms = 0.0;
    while (s.app->pending_design) {
        s.wait_for_frame(wakes);
        const auto f0 = Clock::now();
        s.frame();
        (s.app->pending_design ? waiting_frames_ms : install_frame_ms) += ms_since(f0);
        if (!s.app->pending_design) install_update_ms += s.update_ms;
        waiting_frames += s.app->pending_design ? 1 : 0;
        if (ms_since(start) > 600'000) die("the design did not open within 10 minutes");
    }
    watching = false;
    watch.join();
    if (!s.app->open_design) die("the design did not open: " + s.app->open_error.value_or("?"));
    // The frame that installs the design draws it; a later one only when that one could not.
    int extra_frames = 0;
    while (s.app->renderers->canvases_drawn + s.app->renderers->canvases_prepared == 0) {
        s.wait_for_frame(wakes);
        const auto f0 = Clock::now();
        s.frame();
        install_frame_ms += ms_since(f0);
        install_update_ms += s.update_ms;
        if (++extra_frames > 20) die("no frame drew the board");
    }
    const double first_frame_s = ms_since(start) / 1000.0;
    // The canvas the job prepared, as the window showed it.
    const bool prepared_shown = s.app->renderers->canvases_prepared > 0;
    std::vector<std::uint8_t> prepared_pixels;
    if (prepared_shown) {
        const auto& canvas = s.app->renderers->current.renderer->canvas;
        prepared_pixels = render::read_rgba(s.app->renderers->current.renderer->canvas_framebuffer(),
                                            canvas->width, canvas->height);
    }
    const std::optional<app::PrepTimes> prep = s.app->canvas_prep->last_times();
    const double inspect_s = child_seconds({inspect, "open", archive}, 3);
    // prepared_same: none when the pixels were not compared (--start-only draws no canvas of its own).
    auto print_prep = [&](std::optional<bool> prepared_same) {
        if (prep && prep->drawn) {
            auto at = [&](Clock::time_point t) { return std::chrono::duration<double>(t - start).count(); };
            const char* shown = prepared_shown ? "showed it" : "drew its own (the view differed)";
            const char* same = !prepared_shown  ? "-"
                               : !prepared_same ? "not compared"
                               : *prepared_same ? "yes"
                                                : "NO";
            if (prep->loaded)
                std::printf(
                    "  the job's first canvas: layers uploaded and %zu masks drawn as the load made them "
                    "from %.2f s, the load over at %.2f s, the canvas done at %.2f s on a shared "
                    "context beside the job's last stages (which end at %.2f s); the window %s (the "
                    "same pixels as drawn there: %s)\n",
                    prep->masks_ahead, at(prep->start), at(*prep->loaded), at(prep->canvas_done),
                    at(prep->end), shown, same);
            else
                std::printf(
                    "  the job's first canvas: drawn from %.2f s to %.2f s on a shared context beside "
                    "its last stages (which end at %.2f s); the window %s (the same pixels as drawn "
                    "there: %s)\n",
                    at(prep->start), at(prep->canvas_done), at(prep->end), shown, same);
        } else {
            std::printf("  the job's first canvas: not prepared (%s)\n",
                        prep ? "no canvas for this view" : "no shared context or no view");
        }
    };
    if (!model.empty()) {
        std::printf("app_frame_bench on %s: %s, %d x %d\n", gl->renderer_name().c_str(), archive.c_str(),
                    kWidth, kHeight);
        std::printf("start to first board frame: %.2f s\n", first_frame_s);
        enter_3d(s, wakes, model, enter_after_s);
        s.app.reset();
        return 0;
    }
    if (start_only) {
        std::printf("start to first board frame: %.2f s; tarvek-inspect open: %.2f s; ratio %.2f\n",
                    first_frame_s, inspect_s, first_frame_s / inspect_s);
        std::printf(
            "  the open job ends at %.2f s; the application made and its first frame drawn by %.2f s\n",
            double(job_end_s), created_s);
        print_prep(std::nullopt);
        s.app.reset();
        return 0;
    }

    // The install frame's parts alone: the upload of the drawings and the board canvas (the software
    // rasteriser's work), each finished on the GPU.
    double upload_ms = 1e30, canvas_ms = 1e30, canvas_cpu_ms = 1e30, whole_ms = 1e30, whole_cpu_ms = 1e30;
    bool same_pixels = true, prepared_same = false;
    std::vector<std::vector<std::uint8_t>> dumped;
    {
        app::BoardRenderers& r = *s.app->renderers;
        const float view_w = s.app->view_rect.width(), view_h = s.app->view_rect.height();
        const std::vector<render::LayerDraw> draws = s.app->layer_draw_list();
        for (int i = 0; i < 2; ++i) {
            upload_ms = std::min(upload_ms, gpu_ms([&] {
                                     r.current.parts = render::upload_layer_parts(
                                         s.app->open_design->layer_drawing_parts());
                                 }));
            render::CanvasRequest q;
            q.parts = r.current.parts;
            q.draws = draws;
            q.width = std::uint32_t(std::max(1.0f, view_w));
            q.height = std::uint32_t(std::max(1.0f, view_h));
            q.centre = {s.app->design_view.pose.centre.x, s.app->design_view.pose.centre.y};
            q.mm_per_px = s.app->design_view.pose.scale;
            std::vector<std::uint8_t> pixels[2];
            for (bool whole : {false, true}) {
                q.whole_passes = whole;
                const double cpu0 = process_cpu_ms();
                const double ms = gpu_ms([&] {
                    if (!r.current.renderer->draw_canvas(q)) die("the board could not be drawn");
                });
                const double cpu = process_cpu_ms() - cpu0;
                (whole ? whole_ms : canvas_ms) = std::min(whole ? whole_ms : canvas_ms, ms);
                (whole ? whole_cpu_ms : canvas_cpu_ms) = std::min(whole ? whole_cpu_ms : canvas_cpu_ms, cpu);
                pixels[whole] =
                    render::read_rgba(r.current.renderer->canvas_framebuffer(), q.width, q.height);
            }
            same_pixels = same_pixels && pixels[0] == pixels[1];
            if (!dump.empty() && i == 0) dumped.push_back(pixels[0]);
            if (i == 0 && prepared_shown) prepared_same = pixels[0] == prepared_pixels;
        }
        r.current.drawn.reset();
    }

    std::uint64_t shapes = 0;
    for (const auto& layer : s.app->open_design->design.board.layers)
        shapes += layer.shapes.size();

    if (helpers >= 0)
        s.app->renderers->current.renderer->use_helpers(render::sharing_contexts(std::size_t(helpers)));
    const std::size_t helper_count = s.app->renderers->current.renderer->helpers
                                         ? s.app->renderers->current.renderer->helpers->helpers()
                                         : 0;

    // 2. Panning: the pointer drags across the board, a few points per frame.
    for (int i = 0; i < 5; ++i)
        s.frame(); // settles
    const float cx = kWidth / 2.0f, cy = kHeight / 2.0f;
    s.frame(ui::FrameInput{}.move(cx, cy).button(0, true));
    std::vector<double> times;
    const std::uint64_t drawn_before_pan = s.app->renderers->canvases_drawn;
    for (int i = 0; i < frames; ++i) {
        const float t = float(i) / float(frames);
        const float x = cx + 200.0f * std::sin(6.2832f * t), y = cy + 120.0f * std::sin(12.566f * t);
        const auto t0 = Clock::now();
        s.frame(ui::FrameInput{}.move(x, y));
        times.push_back(ms_since(t0));
    }
    const double canvases_per_pan_frame =
        double(s.app->renderers->canvases_drawn - drawn_before_pan) / double(frames);
    s.frame(ui::FrameInput{}.button(0, false));
    std::sort(times.begin(), times.end());
    const double median_ms = times[times.size() / 2];

    // The pan frame's parts: its board canvas alone (the same request as the last pan frame's), and a
    // frame whose canvas is kept (the application's update, the UI lists and the canvas presented).
    app::BoardRenderers& br = *s.app->renderers;
    const std::vector<render::LayerDraw> pan_draws = s.app->layer_draw_list();
    render::CanvasRequest pan_q;
    pan_q.parts = br.current.parts;
    pan_q.draws = pan_draws;
    pan_q.width = std::uint32_t(std::max(1.0f, s.app->view_rect.width()));
    pan_q.height = std::uint32_t(std::max(1.0f, s.app->view_rect.height()));
    pan_q.centre = {s.app->design_view.pose.centre.x, s.app->design_view.pose.centre.y};
    pan_q.mm_per_px = s.app->design_view.pose.scale;
    auto median_of = [](int n, auto&& f) {
        std::vector<double> v;
        for (int i = 0; i < n; ++i)
            v.push_back(f());
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const int part_runs = std::max(3, frames / 4);
    double pan_canvas_gl_cpu_ms = 1e30, pan_canvas_cpu_ms = 1e30;
    const double pan_canvas_ms = median_of(part_runs, [&] {
        const double thread0 = thread_cpu_ms(), process0 = process_cpu_ms();
        const double ms = gpu_ms([&] {
            if (!br.current.renderer->draw_canvas(pan_q)) die("the board could not be drawn");
        });
        pan_canvas_gl_cpu_ms = std::min(pan_canvas_gl_cpu_ms, thread_cpu_ms() - thread0);
        pan_canvas_cpu_ms = std::min(pan_canvas_cpu_ms, process_cpu_ms() - process0);
        return ms;
    });
    if (!dump.empty()) {
        dumped.push_back(
            render::read_rgba(br.current.renderer->canvas_framebuffer(), pan_q.width, pan_q.height));
        if (FILE* f = std::fopen(dump.c_str(), "wb")) {
            for (const auto& p : dumped)
                std::fwrite(p.data(), 1, p.size(), f);
            std::fclose(f);
        } else {
            die("could not write " + dump);
        }
    }
    br.current.drawn.reset();
    s.frame(); // draws the canvas again: the next frames keep it
    const double kept_frame_ms = median_of(part_runs, [&] { return gpu_ms([&] { s.frame(); }); });
    std::uint64_t pan_capsules = 0, pan_triangles = 0;
    for (const render::LayerDraw& d : pan_draws)
        if (d.slot < br.current.parts.size() && d.colour[3] > 0.0f) {
            pan_capsules += br.current.parts[d.slot].capsule_count;
            pan_triangles += br.current.parts[d.slot].index_count / 3;
        }
    if (breakdown) {
        // Each entry alone, less an empty canvas: what its coverage and composite passes cost.
        render::CanvasRequest one = pan_q;
        one.draws = {};
        const double empty_ms = median_of(
            part_runs, [&] { return gpu_ms([&] { (void)br.current.renderer->draw_canvas(one); }); });
        std::printf("pan canvas by entry (less an empty canvas, %.2f ms):\n", empty_ms);
        for (std::size_t k = 0; k < pan_draws.size(); ++k) {
            one.draws = std::span<const render::LayerDraw>(&pan_draws[k], 1);
            double gl_cpu = 1e30, cpu = 1e30;
            const double ms = median_of(part_runs, [&] {
                const double thread0 = thread_cpu_ms(), process0 = process_cpu_ms();
                const double t = gpu_ms([&] { (void)br.current.renderer->draw_canvas(one); });
                gl_cpu = std::min(gl_cpu, thread_cpu_ms() - thread0);
                cpu = std::min(cpu, process_cpu_ms() - process0);
                return t;
            });
            const auto& d = pan_draws[k];
            const render::LayerGpu* part =
                d.slot < br.current.parts.size() ? &br.current.parts[d.slot] : nullptr;
            const render::PixelRect px = part ? render::part_pixels(part->bounds, pan_q.width, pan_q.height,
                                                                    pan_q.centre, pan_q.mm_per_px)
                                              : render::PixelRect{};
            std::printf("  entry %2zu slot %3llu mode %u: %9.2f ms (CPU %7.1f, GL thread %7.1f), %9llu "
                        "capsules, %9llu triangles, %zu runs, "
                        "%d x %d px\n",
                        k, static_cast<unsigned long long>(d.slot), unsigned(d.mode), ms - empty_ms, cpu,
                        gl_cpu, static_cast<unsigned long long>(part ? part->capsule_count : 0),
                        static_cast<unsigned long long>(part ? part->index_count / 3 : 0),
                        part ? part->runs.size() : std::size_t{0}, px.x1 - px.x0, px.y1 - px.y0);
        }
        // How fine the meshes are: triangles without area, and triangles smaller than a pixel.
        std::uint64_t flat = 0, tiny = 0, total = 0;
        const double px2 = double(pan_q.mm_per_px) * double(pan_q.mm_per_px);
        for (const engine::LayerGeometry* g : s.app->open_design->layer_drawing_parts())
            for (std::size_t i = 0; i + 2 < g->indices.size(); i += 3) {
                const engine::Vertex a = g->vertices[g->indices[i]], b = g->vertices[g->indices[i + 1]],
                                     c = g->vertices[g->indices[i + 2]];
                const double area2 =
                    (double(b.x) - a.x) * (double(c.y) - a.y) - (double(b.y) - a.y) * (double(c.x) - a.x);
                ++total;
                flat += area2 == 0.0;
                tiny += std::fabs(area2) * 0.5 < px2;
            }
        std::printf("meshes: %llu triangles, %llu without area, %llu smaller than a pixel\n",
                    static_cast<unsigned long long>(total), static_cast<unsigned long long>(flat),
                    static_cast<unsigned long long>(tiny));
        br.current.drawn.reset();
    }

    // The same design's capsules alone, as one part in one pass, at the same size.
    engine::LayerGeometry alone;
    for (const auto& g : s.app->open_design->layer_drawings())
        alone.capsules.insert(alone.capsules.end(), g.capsules.begin(), g.capsules.end());
    alone.runs.push_back({0, std::uint32_t(alone.capsules.size()), 0, 0, false});
    auto made = render::BoardRenderer::make();
    if (!made) die(made.error().detail);
    render::BoardRenderer board = std::move(made).value();
    const std::vector<render::LayerGpu> gpu =
        render::upload_layer_geometry(std::span<const engine::LayerGeometry>(&alone, 1));
    const std::vector<render::LayerDraw> draw = {{0, {1, 1, 1, 1}, render::kFilled}};
    render::CanvasRequest q;
    q.parts = gpu;
    q.draws = draw;
    q.width = kWidth;
    q.height = kHeight;
    q.mm_per_px = s.app->design_view.pose.scale;
    q.pixels_per_point = 1.0f;
    std::vector<double> alone_times;
    for (int i = 0; i <= frames / 4; ++i) {
        glFinish();
        const auto t0 = Clock::now();
        if (!board.draw_canvas(q)) die("the capsules alone could not be drawn");
        glFinish();
        if (i > 0) alone_times.push_back(ms_since(t0));
    }
    std::sort(alone_times.begin(), alone_times.end());
    const double alone_ms = alone_times[alone_times.size() / 2];

    // 3. The program as it starts, with its start-up screens and the clock of the window's loop: the
    // loading screen stays until the job has ended and 2 s have passed since the first frame.
    double program_installed_s = 0.0, program_first_s = 0.0;
    {
        s.app.reset(); // the first session's GL objects go while its context is current
        const auto program_start = Clock::now();
        Session p(archive, prepare, program_start);
        std::uint64_t p_wakes = p.ui.waker()->count();
        p.frame();
        while (p.app->renderers->canvases_drawn + p.app->renderers->canvases_prepared == 0) {
            p.wait_for_frame(p_wakes);
            p.frame();
            if (program_installed_s == 0.0 && p.app->open_design)
                program_installed_s = ms_since(program_start) / 1000.0;
            if (ms_since(program_start) > 600'000) die("the program showed no board within 10 minutes");
        }
        program_first_s = ms_since(program_start) / 1000.0;
    }

    std::printf("app_frame_bench on %s: %s, %llu shapes, %zu capsules, %d x %d\n",
                gl->renderer_name().c_str(), archive.c_str(), static_cast<unsigned long long>(shapes),
                alone.capsules.size(), kWidth, kHeight);
    std::printf("start to first board frame: %.2f s; tarvek-inspect open: %.2f s; ratio %.2f\n",
                first_frame_s, inspect_s, first_frame_s / inspect_s);
    std::printf("  the open job starts first and ends at %.2f s; meanwhile the application is made and draws "
                "its first frame by %.2f s, then %d frames (%.2f s of drawing); from the job's end to the "
                "board drawn: %.2f s (install frame %.2f s)\n",
                double(job_end_s), created_s, waiting_frames, waiting_frames_ms / 1000.0,
                first_frame_s - job_end_s, install_frame_ms / 1000.0);
    // A frame that shows the job's canvas neither uploads the drawings nor draws the canvas.
    const double install_gpu_ms = prepared_shown ? 0.0 : upload_ms + canvas_ms;
    std::printf(
        "  install frame: the application's update %.2f s; alone: upload of the drawings %.2f s, board "
        "canvas %.2f s (the rasteriser's; %.2f s of CPU)%s; the rest (UI drawing) %.2f s\n",
        install_update_ms / 1000.0, upload_ms / 1000.0, canvas_ms / 1000.0, canvas_cpu_ms / 1000.0,
        prepared_shown ? ", both done by the job instead" : "",
        std::max(0.0, install_frame_ms - install_update_ms - install_gpu_ms) / 1000.0);
    std::printf("  the board canvas with every pass over the whole canvas: %.2f s (%.2f s of CPU); the same "
                "pixels: %s\n",
                whole_ms / 1000.0, whole_cpu_ms / 1000.0, same_pixels ? "yes" : "NO");
    print_prep(prepared_same);
    std::printf(
        "  the program with its start-up screens: the design installed at %.2f s, the first board frame "
        "at %.2f s (ratio %.2f; the loading screen stays until 2 s after the first frame)\n",
        program_installed_s, program_first_s, program_first_s / inspect_s);
    std::printf(
        "pan frame (median of %d, %zu helper contexts): %.2f ms; the same capsules alone in one pass: "
        "%.2f ms; ratio %.2f\n",
        frames, helper_count, median_ms, alone_ms, median_ms / alone_ms);
    std::printf(
        "  pan frame's parts: its board canvas alone %.2f ms (CPU %.0f ms, of which the GL thread %.0f "
        "ms; %zu entries, %llu capsules, %llu "
        "triangles; %.2f canvases drawn a frame); a frame with the canvas kept %.2f ms\n",
        pan_canvas_ms, pan_canvas_cpu_ms, pan_canvas_gl_cpu_ms, pan_draws.size(),
        static_cast<unsigned long long>(pan_capsules), static_cast<unsigned long long>(pan_triangles),
        canvases_per_pan_frame, kept_frame_ms);
    return 0;
}
