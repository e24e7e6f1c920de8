// Copying the view as a picture: the copy menu (opening, closing, tiles and texts), the hand-over of a
// scene and its read-back through a stand-in GPU, the pixel operations and the logo stamp.

#include <gtest/gtest.h>

#include <algorithm>

#include <fmt/format.h>
#include <imgui.h>

#include "app/picture/logo_stamp.h"
#include "app/picture/picture_copy.h"
#include "app/shell/clipboard.h"
#include "panel_frames.h"
#include "support/design_builder.h"
#include "support/open_design.h"
#include "three_d_fixture.h"

namespace tarvek::app {
namespace {

using testing::Frames;

test::DesignBuilder small_board() {
    test::DesignBuilder b = test::minimal_design();
    b.file("steps/pcb/layers/top/features", "UNITS=MM\n$0 r500\nP 1 1 0 P 0 0\nP 3 3 0 P 0 0\n");
    b.file("steps/pcb/profile", "UNITS=MM\nS P 0\nOB 0 0 I\nOS 10 0\nOS 10 10\nOS 0 10\nOS 0 0\nOE\nSE\n");
    return b;
}

// A GPU that records what it is asked to draw and answers the read-back when told: its buffer holds
// pixel (x, y) as (x, y, 7, 255) in the rows it was asked for.
struct FakeGpu final : PictureGpu {
    ColourFormat format = ColourFormat::Rgba8Unorm;
    std::uint32_t max_side = 16384;
    bool bottom_up = false;
    std::optional<bool> answer;  // what the next poll answers; none: not ready
    bool bytes_available = true; // the mapped bytes can be had
    std::size_t short_by = 0;    // the buffer lacks this many bytes at its end
    std::optional<PictureRequest> drawn;
    std::uint32_t padded = 0;
    std::function<void(bool)> on_mapped;
    int renders = 0;
    std::vector<std::uint8_t> bytes;

    ColourFormat target_format() const override { return format; }
    std::uint32_t max_texture_side() const override { return max_side; }
    bool rows_bottom_up() const override { return bottom_up; }

    struct Readback final : PictureReadback {
        FakeGpu& gpu;
        explicit Readback(FakeGpu& g) : gpu(g) {}
        std::optional<std::span<const std::uint8_t>> mapped_bytes() override {
            if (!gpu.bytes_available) return std::nullopt;
            return std::span<const std::uint8_t>(gpu.bytes);
        }
        void unmap() override {}
    };
    std::unique_ptr<PictureReadback> render(ui::UiCtx&, const PictureRequest& request,
                                            std::uint32_t padded_row,
                                            std::function<void(bool)> mapped) override {
        ++renders;
        drawn = request;
        padded = padded_row;
        on_mapped = std::move(mapped);
        bytes.assign(std::size_t(padded_row) * request.height - short_by, 0);
        for (std::uint32_t y = 0; y < request.height; ++y)
            for (std::uint32_t x = 0; x < request.width && (y * padded_row + x * 4 + 3) < bytes.size(); ++x) {
                const std::uint32_t row = bottom_up ? request.height - 1 - y : y;
                std::uint8_t* p = &bytes[std::size_t(row) * padded_row + x * 4];
                p[0] = std::uint8_t(x), p[1] = std::uint8_t(y), p[2] = 7, p[3] = 255;
                if (format == ColourFormat::Bgra8Unorm) std::swap(p[0], p[2]);
            }
        return std::make_unique<Readback>(*this);
    }
    void poll() override {
        if (answer && on_mapped) std::exchange(on_mapped, {})(*answer);
    }
};

struct PictureFrames : Frames {
    std::shared_ptr<FakeGpu> gpu = std::make_shared<FakeGpu>();
    PictureFrames() : Frames({1200, 700}) { app->picture_gpu = gpu; }
    void open() {
        app->restore_view_setup(test::open_design_ok(small_board(), "board.tgz", false));
        frame();
        frame();
    }
    void ctrl_c(float x, float y) {
        frame(ui::FrameInput{}.move(x, y).key(ui::Key::LeftCtrl, true, {true}).key(ui::Key::C, true, {true}));
        frame(ui::FrameInput{}.key(ui::Key::C, false, {true}).key(ui::Key::LeftCtrl, false));
        frame();
    }
    // The frames from a chosen target to the picture on the clipboard (without the logo), the GPU
    // answering at once.
    std::optional<Picture> run_copy() {
        gpu->answer = true;
        app->prefs.copy_logo = false;
        ui.commands().copy_image.reset();
        for (int i = 0; i < 6 && !ui.commands().copy_image; ++i)
            frame();
        return ui.commands().copy_image;
    }
};

TEST(PictureMenu, OpensAtThePointerOnlyWithADesignAndNoCopyUnderWay) {
    PictureFrames f;
    f.ctrl_c(500, 300);
    EXPECT_FALSE(f.app->picture_request.menu) << "no design open";
    f.open();
    f.ctrl_c(500, 300);
    ASSERT_TRUE(f.app->picture_request.menu);
    EXPECT_EQ(*f.app->picture_request.menu, (Vec2{500, 300}));
    EXPECT_TRUE(f.shows("Copy as a picture"));
    EXPECT_TRUE(f.shows("As on screen"));
    // The preference as stored, whatever the copy limits it to later.
    f.app->prefs.picture = {20000, 1200};
    f.frame();
    EXPECT_TRUE(f.shows("Standard size 20000 × 1200 px"));
    for (const char* label : {"Screen", "Print", "Screen (st)", "Print (st)"})
        EXPECT_TRUE(f.shows(label)) << label;

    // With the pointer outside the window the menu opens at the view's centre.
    f.app->picture_request.menu.reset();
    f.frame(ui::FrameInput{}.move(600, 300));
    ui::InputEvent leave;
    leave.kind = ui::InputEvent::Kind::MouseLeave;
    ui::FrameInput out;
    out.events.push_back(leave);
    f.frame(out);
    f.app->request_view_picture();
    ASSERT_TRUE(f.app->picture_request.menu);
    EXPECT_EQ(*f.app->picture_request.menu, f.app->view_rect.centre());

    // While a copy is under way, a request changes nothing.
    f.app->picture_request.menu.reset();
    f.app->picture_request.state = picture_state::Chosen{{0, 0}, false};
    f.app->request_view_picture();
    EXPECT_FALSE(f.app->picture_request.menu);
}

TEST(PictureMenu, ClosesOnAPressOutsideOrEscapeAndAClickOnATileWins) {
    PictureFrames f;
    f.open();
    auto open_menu = [&] {
        f.app->picture_request = {};
        f.app->picture_request.menu = Vec2{300, 200};
        f.frame();
        f.frame();
    };
    open_menu();
    ASSERT_TRUE(f.click_text("Copy as a picture"));
    EXPECT_TRUE(f.app->picture_request.menu) << "a press on the title keeps it open";
    ASSERT_TRUE(f.click_text("As on screen"));
    EXPECT_TRUE(f.app->picture_request.menu);
    f.click({900, 600});
    EXPECT_FALSE(f.app->picture_request.menu);
    EXPECT_TRUE(f.app->picture_request.idle()) << "closed without copying";

    open_menu();
    f.frame(ui::FrameInput{}.tap(ui::Key::Escape));
    EXPECT_FALSE(f.app->picture_request.menu);
    EXPECT_TRUE(f.app->picture_request.idle());

    // Each tile records its own target; a click with Escape in the same frame still copies.
    struct Case {
        const char* label;
        PictureTarget target;
    };
    for (const Case& c : {Case{"Screen", {0, 0}}, Case{"Print", {1, 0}}, Case{"Screen (st)", {0, 1}},
                          Case{"Print (st)", {1, 1}}}) {
        open_menu();
        const auto* run = f.find(c.label);
        ASSERT_TRUE(run) << c.label;
        const ImVec2 at = run->centre();
        f.frame(ui::FrameInput{}.move(at.x, at.y - 20).button(0, true));
        f.frame(ui::FrameInput{}.button(0, false).tap(ui::Key::Escape));
        EXPECT_FALSE(f.app->picture_request.menu) << c.label;
        ASSERT_TRUE(f.app->picture_request.chosen()) << c.label;
        EXPECT_EQ(*f.app->picture_request.chosen(), c.target) << c.label;
    }
}

TEST(PictureMenu, TileTexts) {
    const CopyMenuArgs board{"the board view", 1600, 1200}, model{"the 3D view", 1600, 1200};
    EXPECT_EQ(copy_tile_hover(board, {1, 0}),
              "Copy the board view, on a transparent background for white paper, as large as on screen");
    EXPECT_EQ(copy_tile_hover(model, {0, 1}), "Copy the 3D view at 1600 × 1200 px");
    EXPECT_EQ(copy_tile_hover(board, {1, 1}),
              "Copy the board view, on a transparent background for white paper at 1600 × 1200 px");
    EXPECT_EQ(copy_tile_label({1, 1}), "Print (st)");
    EXPECT_EQ(copy_tile_label({0, 0}), "Screen");
    struct Case {
        PictureTarget t;
        const char* text;
    };
    for (const Case& c :
         {Case{{0, 0}, "The board view copied as a picture: 10 × 20 px"},
          Case{{1, 0}, "The board view (print-ready) copied as a picture: 10 × 20 px"},
          Case{{0, 1}, "The board view (standard size) copied as a picture: 10 × 20 px"},
          Case{{1, 1}, "The board view (print-ready, standard size) copied as a picture: 10 × 20 px"}})
        EXPECT_EQ(picture_target_label("The board view", c.t, 10, 20), c.text);
}

// The frame of the click only disarms; the next frame's scene is rendered in the frame after, and the
// picture comes back once the GPU answers.
TEST(PictureCopyFlow, FromTheChoiceToTheClipboard) {
    PictureFrames f;
    f.open();
    f.app->prefs.copy_logo = false;
    const ViewPose pose = f.app->design_view.pose;
    choose_picture(f.app->picture_request, f.ui, {0, 0});
    f.frame();
    EXPECT_TRUE(f.app->picture_request.chosen()) << "the first scene is dropped";
    EXPECT_EQ(f.gpu->renders, 0);
    f.frame();
    EXPECT_TRUE(std::holds_alternative<picture_state::Pending>(f.app->picture_request.state));
    f.frame();
    ASSERT_EQ(f.gpu->renders, 1);
    ASSERT_TRUE(std::holds_alternative<picture_state::InFlight>(f.app->picture_request.state));
    // As large as on screen: the view's size; the scene holds the board's paint callback.
    const ScreenRect v = f.app->view_rect;
    EXPECT_EQ(f.gpu->drawn->width, std::uint32_t(std::lround(v.width())));
    EXPECT_EQ(f.gpu->drawn->height, std::uint32_t(std::lround(v.height())));
    EXPECT_EQ(f.gpu->drawn->background, PictureBackground::AsRendered);
    ASSERT_TRUE(f.gpu->drawn->shapes);
    EXPECT_EQ(f.gpu->drawn->shapes->entries.size(), 1u);
    EXPECT_EQ(f.app->design_view.pose, pose) << "the view is left as it was";
    // While the GPU is busy nothing changes, frame after frame, and a new copy cannot start.
    for (int i = 0; i < 3; ++i)
        f.frame();
    EXPECT_TRUE(std::holds_alternative<picture_state::InFlight>(f.app->picture_request.state));
    f.app->request_view_picture();
    EXPECT_FALSE(f.app->picture_request.menu);
    EXPECT_FALSE(f.ui.commands().copy_image);

    f.gpu->answer = true;
    f.frame();
    EXPECT_TRUE(f.app->picture_request.idle());
    const auto& copied = f.ui.commands().copy_image;
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->width, f.gpu->drawn->width);
    EXPECT_EQ(copied->rgba.size(), std::size_t(copied->width) * copied->height * 4);
    EXPECT_EQ(copied->rgba[(5 * copied->width + 3) * 4 + 0], 3);
    EXPECT_EQ(copied->rgba[(5 * copied->width + 3) * 4 + 1], 5);
    ASSERT_TRUE(f.app->toast.value);
    EXPECT_EQ(f.app->toast.value->first,
              fmt::format("The board view copied as a picture: {} × {} px", copied->width, copied->height));
}

TEST(PictureCopyFlow, StandardSizeAtTwoPixelsPerPointFitsTheWholeView) {
    PictureFrames f;
    f.open();
    f.ui.set_screen({1200, 700}, 2.0f);
    f.frame();
    const ScreenRect v = f.app->view_rect;
    const float scale = f.app->design_view.pose.scale;
    const auto size = picture_size({0, 1}, {1600, 1200}, v, 2.0f);
    ASSERT_TRUE(size);
    EXPECT_EQ(size->points, (Vec2{800, 600}));
    EXPECT_EQ(size->width, 1600u);
    EXPECT_EQ(size->height, 1200u);
    choose_picture(f.app->picture_request, f.ui, {1, 1});
    ASSERT_TRUE(f.run_copy());
    EXPECT_EQ(f.gpu->drawn->width, 1600u);
    EXPECT_EQ(f.gpu->drawn->pixels_per_point, 2.0f);
    EXPECT_EQ(f.gpu->drawn->background, PictureBackground::Transparent);
    // The board canvas: the picture's pixels, zoomed out so the whole current view fits.
    ASSERT_EQ(f.gpu->drawn->shapes->entries.size(), 1u);
    const auto* board = dynamic_cast<const BoardCallback*>(f.gpu->drawn->shapes->entries[0]->callback.get());
    ASSERT_TRUE(board);
    EXPECT_EQ(board->width(), 1600u);
    EXPECT_EQ(board->height(), 1200u);
    const float want = scale * std::max(v.width() / 800.0f, v.height() / 600.0f);
    EXPECT_NEAR(board->mm_per_px(), want / 2.0f, want * 1e-5f);
    EXPECT_EQ(f.app->design_view.pose.scale, scale);
}

// A 3D copy at the standard size of a wide view into a taller picture widens the camera's view, so the
// whole view stays visible; a print-ready one leaves the background clear.
TEST(PictureCopyFlow, ThreeDViewAtTheStandardSizeKeepsTheWholeView) {
    PictureFrames f;
    f.open();
    f.app->open_design->model = testing::box_model({0, 0, 0}, {10, 10, 1.6f});
    f.app->view_3d.camera = Camera3d{{5, 5, 1.6}, 0.0, 0.0, 10.0};
    f.app->view_3d.three_d = three_d::On{};
    f.frame();
    ASSERT_TRUE(std::holds_alternative<three_d::On>(f.app->view_3d.three_d));
    f.app->prefs.picture = {600, 1200};
    const ScreenRect v = f.app->view_rect;
    choose_picture(f.app->picture_request, f.ui, {1, 1});
    ASSERT_TRUE(f.run_copy());
    const ModelCallback* model = nullptr;
    for (const auto& e : f.gpu->drawn->shapes->entries)
        if (auto* m = dynamic_cast<const ModelCallback*>(e->callback.get())) model = m;
    ASSERT_TRUE(model);
    EXPECT_NEAR(model->scene().camera.half_height, 10.0 * (v.width() / v.height()) / 0.5, 1e-3);
    EXPECT_FALSE(model->scene().background);
    EXPECT_EQ(model->scene().width_px, 600u);
    EXPECT_EQ(f.app->view_3d.camera->half_height, 10.0) << "the view's camera stays";
    EXPECT_EQ(f.app->toast.value->first,
              "The 3D view (print-ready, standard size) copied as a picture: 600 × 1200 px");
}

TEST(PictureCopyFlow, NothingToCopyEndsTheCopy) {
    struct Case {
        const char* what;
        bool design;
        StandardSize standard;
        PictureTarget target;
    };
    for (const Case& c : {Case{"no design", false, {1600, 1200}, {0, 0}},
                          Case{"a standard width of 0", true, {0, 1200}, {0, 1}}}) {
        PictureFrames f;
        if (c.design) f.open();
        f.app->prefs.picture = c.standard;
        choose_picture(f.app->picture_request, f.ui, c.target);
        f.frame();
        EXPECT_TRUE(f.app->picture_request.idle()) << c.what;
        ASSERT_TRUE(f.app->toast.value) << c.what;
        EXPECT_EQ(f.app->toast.value->first, "There is nothing to copy yet: open a design") << c.what;
    }
    EXPECT_FALSE(picture_size({0, 0}, {1600, 1200}, {10, 10, 10.5f, 300}, 1.0f))
        << "a view under a point wide";
}

TEST(PictureCopyFlow, FailuresBecomeToastsAndTheNextCopyCanStart) {
    struct Case {
        const char* what;
        std::function<void(FakeGpu&)> setup;
        bool no_gpu;
        bool answer;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"no GPU",
         {},
         true,
         true,
         "Copying as a picture needs the graphics card, which this window does not use"},
        {"sRGB", [](FakeGpu& g) { g.format = ColourFormat::Rgba8UnormSrgb; }, false, true,
         "Copying as a picture does not work with this display's colour format (Rgba8UnormSrgb)"},
        {"too large", [](FakeGpu& g) { g.max_side = 4096; }, false, true,
         "The picture is too large (5000 × 1200 px): make it at most 4096 px on each side in Settings"},
        {"mapping failed", {}, false, false, "The graphics card did not hand the picture back; try again"},
        {"bytes unavailable", [](FakeGpu& g) { g.bytes_available = false; }, false, true,
         "The picture could not be read back; try again"},
        {"incomplete", [](FakeGpu& g) { g.short_by = 300 * 4 + 1; }, false, true,
         "The picture came back incomplete; try again"},
    };
    for (const Case& c : cases) {
        PictureFrames f;
        f.open();
        f.app->prefs.picture = {5000, 1200};
        if (c.setup) c.setup(*f.gpu);
        if (c.no_gpu) f.app->picture_gpu.reset();
        choose_picture(f.app->picture_request, f.ui, {0, c.what == std::string("too large")});
        f.gpu->answer = c.answer;
        for (int i = 0; i < 5; ++i)
            f.frame();
        EXPECT_TRUE(f.app->picture_request.idle()) << c.what;
        EXPECT_FALSE(f.ui.commands().copy_image) << c.what;
        ASSERT_TRUE(f.app->toast.value) << c.what;
        EXPECT_EQ(f.app->toast.value->first, c.text) << c.what;
    }
    // On a device allowing 16384 the largest side is still 8192.
    PictureFrames f;
    f.open();
    f.app->prefs.picture = {8193, 100};
    choose_picture(f.app->picture_request, f.ui, {0, 1});
    const auto copied = f.run_copy();
    ASSERT_TRUE(copied) << "the preference is limited to 8192 first";
    EXPECT_EQ(copied->width, 8192u);
}

// A clipboard that takes pictures, or tells a failure once a picture has been given.
struct FakeClipboard final : PictureClipboard {
    std::vector<Picture>* taken = nullptr;
    std::optional<std::string> refuse; // the failure told after each picture
    std::optional<std::string> pending;
    void set_image(Picture image) override {
        taken->push_back(std::move(image));
        pending = refuse;
    }
    std::optional<std::string> take_failure() override { return std::exchange(pending, std::nullopt); }
};

// The shell's side in the frames: the copy of a frame goes to the clipboard after it, and a failure
// comes back in the next frame's input, replacing the toast that said the picture was copied (told
// once). A clipboard that could not be opened is tried again on the next copy; an open one is kept.
TEST(PictureCopyFlow, AClipboardThatFailsSaysWhyInTheToast) {
    struct Case {
        const char* what;
        std::optional<std::string> open_error; // the clipboard cannot be opened (the first time)
        std::optional<std::string> refuse;     // it is opened but does not take the picture
    };
    const std::string copied = "The board view copied as a picture: ";
    const std::string failed = "Could not put the picture on the clipboard: ";
    for (const Case& c : {Case{"no X display", "cannot connect to the X display", std::nullopt},
                          Case{"ownership refused", std::nullopt, "another program kept the clipboard"},
                          Case{"taken", std::nullopt, std::nullopt}}) {
        PictureFrames f;
        f.open();
        f.gpu->answer = true;
        f.app->prefs.copy_logo = false;
        std::vector<Picture> taken;
        int opened = 0;
        std::optional<std::string> open_error = c.open_error;
        ClipboardCopies copies([&](std::string* why) -> std::unique_ptr<PictureClipboard> {
            ++opened;
            if (open_error) {
                *why = *open_error;
                return nullptr;
            }
            auto clipboard = std::make_unique<FakeClipboard>();
            clipboard->taken = &taken;
            clipboard->refuse = c.refuse;
            return clipboard;
        });
        // One copy in frames as the shell runs them; the toast of the frame after the picture went out.
        auto copy = [&]() -> std::string {
            choose_picture(f.app->picture_request, f.ui, {0, 0});
            for (int i = 0; i < 8; ++i) {
                ui::FrameInput input;
                copies.before_frame(input);
                f.frame(input);
                if (!f.ui.commands().copy_image) continue;
                EXPECT_EQ(f.app->toast.value->first.rfind(copied, 0), 0u) << c.what;
                const bool failure_waits = copies.after_frame(f.ui.commands().copy_image);
                EXPECT_FALSE(f.ui.commands().copy_image) << "taken by the clipboard side";
                EXPECT_EQ(failure_waits, open_error.has_value()) << c.what;
                ui::FrameInput next;
                copies.before_frame(next);
                f.frame(next);
                ui::FrameInput later;
                EXPECT_FALSE(copies.before_frame(later)) << "told once: " << c.what;
                return f.app->toast.value ? f.app->toast.value->first : "";
            }
            ADD_FAILURE() << "no picture: " << c.what;
            return "";
        };
        // The toast after a copy: why it failed, or that it was copied.
        auto expect_toast = [&](const std::string& toast, const std::optional<std::string>& why) {
            if (why) {
                EXPECT_EQ(toast, failed + *why) << c.what;
            } else {
                EXPECT_EQ(toast.rfind(copied, 0), 0u) << c.what << ": " << toast;
            }
        };
        expect_toast(copy(), c.open_error ? c.open_error : c.refuse);
        EXPECT_EQ(taken.size(), c.open_error ? 0u : 1u) << c.what;

        open_error.reset();
        expect_toast(copy(), c.refuse);
        EXPECT_EQ(opened, c.open_error ? 2 : 1) << c.what;
        EXPECT_EQ(taken.size(), c.open_error ? 1u : 2u) << c.what;
    }
}

// Two copper pours on TOP: GND over (0, 0) … (40, 30) mm and VCC over (60, 30) … (100, 200) mm.
test::DesignBuilder pour_board() {
    test::DesignBuilder b = test::minimal_design();
    b.file("steps/pcb/layers/top/features",
           "UNITS=MM\n#\n"
           "S P 0\nOB 0 0 I\nOS 40 0\nOS 40 30\nOS 0 30\nOS 0 0\nOE\nSE\n"
           "S P 0\nOB 60 30 I\nOS 100 30\nOS 100 200\nOS 60 200\nOS 60 30\nOE\nSE\n");
    b.file("steps/pcb/eda/data",
           "UNITS=MM\nLYR TOP BOTTOM\nNET GND\nSNT TRC\nFID C 0 0\nNET VCC\nSNT TRC\nFID C 0 1\n");
    b.file("steps/pcb/profile",
           "UNITS=MM\nS P 0\nOB 0 0 I\nOS 100 0\nOS 100 200\nOS 0 200\nOS 0 0\nOE\nSE\n");
    return b;
}

// A pour cut by the picture's edge carries its net name in the copied picture, inside the part of it
// the picture shows, as the view shows it once still: also when the copy follows a move of the view at
// once, and when the pour lies outside the view but inside a standard-size picture.
TEST(PictureCopyFlow, PoursCutByThePictureEdgeKeepTheirNetNames) {
    struct Case {
        const char* what;
        Vec2 left_bottom_mm; // the board point at the view's left edge, its middle height
        float view_width_mm; // the view's width on the board
        int still_frames;    // frames between the move and the copy
        PictureTarget target;
        std::string net;          // the pour cut by the picture's edge
        float min_x_mm, max_x_mm; // the pour's part in the picture, across
    };
    const std::vector<Case> cases = {
        {"copied at once after a move", {-20, 15}, 30, 0, {0, 0}, "GND", 0, 10},
        {"off the view, in the standard size", {-10, 15}, 60, 30, {0, 1}, "VCC", 60, 100},
    };
    for (const Case& c : cases) {
        PictureFrames f;
        f.app->prefs.overlays.net_labels = true;
        f.app->prefs.copy_logo = false;
        f.app->prefs.picture = {1600, 200};
        f.app->restore_view_setup(test::open_design_ok(pour_board(), "pours.tgz"));
        f.frame();
        f.frame();
        const ScreenRect v = f.app->view_rect;
        const auto& origin = f.app->open_design->origin;
        const float scale = c.view_width_mm / v.width();
        f.app->design_view.pose.scale = scale;
        f.app->design_view.pose.centre = {c.left_bottom_mm.x + c.view_width_mm / 2 - float(origin.x) / 1e6f,
                                          c.left_bottom_mm.y - float(origin.y) / 1e6f};
        for (int i = 0; i < c.still_frames; ++i)
            f.frame();
        choose_picture(f.app->picture_request, f.ui, c.target);
        ASSERT_TRUE(f.run_copy()) << c.what;
        const PictureRequest& drawn = *f.gpu->drawn;
        std::vector<const ImDrawList*> lists;
        for (const auto& l : drawn.shapes->lists)
            lists.push_back(l.get());
        const auto runs = ui::testing::drawn_texts(f.ui, lists);
        const auto it =
            std::find_if(runs.begin(), runs.end(), [&](const auto& r) { return r.text == c.net; });
        if (it == runs.end()) {
            ADD_FAILURE() << "no " << c.net << ": " << c.what;
            continue;
        }
        // Board x of the label's centre in the picture (points; ppp 1).
        const float picture_scale =
            c.target.standard_size ? scale * std::max(v.width() / 1600.0f, v.height() / 200.0f) : scale;
        const float width_pt = float(drawn.width);
        const float centre_x_mm =
            c.left_bottom_mm.x + c.view_width_mm / 2 + (it->centre().x - width_pt / 2) * picture_scale;
        EXPECT_GT(centre_x_mm, c.min_x_mm) << c.what;
        EXPECT_LT(centre_x_mm, c.max_x_mm) << c.what;
        EXPECT_GE(it->min.y, 0.0f) << c.what;
        EXPECT_LE(it->max.y, float(drawn.height)) << c.what;
    }
}

TEST(PictureReadback, RowsComeBackWithoutPaddingInPictureOrder) {
    // A picture 1 pixel wide reads back rows of 256 bytes of which the first 4 are taken.
    std::vector<std::uint8_t> bytes(3 * 256, 9);
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 4; ++k)
            bytes[r * 256 + k] = std::uint8_t(10 * r + k);
    EXPECT_EQ(picture_rows(bytes, 1, 256, false, false),
              (std::vector<std::uint8_t>{0, 1, 2, 3, 10, 11, 12, 13, 20, 21, 22, 23}));
    // Blue-first pixels and bottom-up rows.
    EXPECT_EQ(picture_rows(bytes, 1, 256, true, true),
              (std::vector<std::uint8_t>{22, 21, 20, 23, 12, 11, 10, 13, 2, 1, 0, 3}));
    // A last row shorter than the picture's gives no pixels.
    EXPECT_EQ(picture_rows(std::span(bytes).first(2 * 256 + 2), 1, 256, false, false).size(), 8u);

    // A Bgra8Unorm window gives the same picture as an Rgba8Unorm one; so do bottom-up rows.
    std::vector<Picture> pictures;
    for (auto [format, bottom_up] :
         {std::pair{ColourFormat::Rgba8Unorm, false}, std::pair{ColourFormat::Bgra8Unorm, false},
          std::pair{ColourFormat::Rgba8Unorm, true}}) {
        PictureFrames f;
        f.open();
        f.gpu->format = format;
        f.gpu->bottom_up = bottom_up;
        choose_picture(f.app->picture_request, f.ui, {0, 0});
        const auto copied = f.run_copy();
        ASSERT_TRUE(copied);
        pictures.push_back(*copied);
    }
    EXPECT_EQ(pictures[0].rgba, pictures[1].rgba);
    EXPECT_EQ(pictures[0].rgba, pictures[2].rgba);
}

TEST(PicturePixels, UnpremultiplyAndBlend) {
    Picture p{2, 1, {2, 1}, {100, 50, 0, 128, 9, 9, 9, 0}};
    EXPECT_EQ(unpremultiply(p).rgba, (std::vector<std::uint8_t>{199, 100, 0, 128, 0, 0, 0, 0}));

    Picture dst{3, 2, {3, 2}, std::vector<std::uint8_t>(3 * 2 * 4, 0)};
    for (std::size_t i = 0; i < 6; ++i)
        dst.rgba[i * 4 + 0] = 200, dst.rgba[i * 4 + 3] = 255;
    const Picture before = dst;
    const Picture src{2, 2, {2, 2}, std::vector<std::uint8_t>(2 * 2 * 4, 255)}; // opaque white
    blend_picture(dst, src, 2, 1, 0.0f);
    EXPECT_EQ(dst.rgba, before.rgba) << "opacity 0 changes nothing";
    // Partly outside: only the bottom-right pixel changes.
    blend_picture(dst, src, 2, 1, 0.5f);
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_EQ(dst.rgba[i * 4], 200) << i;
    EXPECT_EQ((std::vector<std::uint8_t>(dst.rgba.begin() + 20, dst.rgba.end())),
              (std::vector<std::uint8_t>{228, 128, 128, 255}));
    // Over a transparent pixel the source keeps its own colour at its alpha.
    Picture clear{1, 1, {1, 1}, {0, 0, 0, 0}};
    blend_picture(clear, Picture{1, 1, {1, 1}, {10, 20, 30, 255}}, 0, 0, 0.33f);
    EXPECT_EQ(clear.rgba, (std::vector<std::uint8_t>{10, 20, 30, 84}));
    blend_picture(clear, src, 5, 0, 1.0f); // beyond the destination
    EXPECT_EQ(clear.rgba, (std::vector<std::uint8_t>{10, 20, 30, 84}));
}

TEST(LogoStamp, SizeAndPlaceFollowThePictureHeight) {
    struct Case {
        std::uint32_t height;
        float ppp;
        LogoStamp want;
    };
    // 1600 × 1200 at 2 pixels per point: 36 pixels high (18 points), 137 wide, 22 from the edges.
    for (const Case& c : {Case{1200, 2.0f, {137, 36, 22}}, Case{300, 1.0f, {54, 14, 8}},
                          Case{4000, 1.0f, {137, 36, 22}}, Case{8192, 80.0f, {3879, 1024, 672}}}) {
        const LogoStamp s = logo_stamp_size(c.height, c.ppp);
        EXPECT_EQ(s.width, c.want.width) << c.height;
        EXPECT_EQ(s.height, c.want.height) << c.height;
        EXPECT_EQ(s.margin, c.want.margin) << c.height;
    }
    const LogoStamp s = logo_stamp_size(1200, 2.0f);
    EXPECT_EQ(logo_stamp_place(s, 1600, 1200),
              (std::array<std::uint32_t, 2>{1600 - 22 - 137, 1200 - 22 - 36}));
    EXPECT_EQ(logo_stamp_place(s, 158, 1200), std::nullopt);
    EXPECT_TRUE(logo_stamp_place(s, 159, 58));
}

// The ink under the logo: white with a blue plus on a dark picture, black on a light or transparent
// one; blended at a third. A picture too small for it is left alone.
TEST(LogoStamp, InkFollowsTheBrightnessUnderIt) {
    auto plain = [](std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> px) {
        Picture p{w, h, {float(w), float(h)}, {}};
        for (std::size_t i = 0; i < std::size_t(w) * h; ++i)
            p.rgba.insert(p.rgba.end(), px.begin(), px.end());
        return p;
    };
    struct Case {
        const char* what;
        std::array<std::uint8_t, 4> background;
        bool white_ink;
    };
    for (const Case& c : {Case{"dark", {10, 10, 10, 255}, true}, Case{"light", {240, 240, 240, 255}, false},
                          Case{"transparent", {0, 0, 0, 0}, false}}) {
        Picture p = plain(400, 1200, c.background);
        stamp_logo(p, 1.0f);
        const LogoStamp s = logo_stamp_size(1200, 1.0f);
        const auto at = *logo_stamp_place(s, 400, 1200);
        int ink = 0, blue = 0, changed = 0;
        for (std::uint32_t y = 0; y < 1200; ++y)
            for (std::uint32_t x = 0; x < 400; ++x) {
                const std::uint8_t* px = &p.rgba[(std::size_t(y) * 400 + x) * 4];
                if (std::equal(px, px + 4, c.background.begin())) continue;
                ++changed;
                EXPECT_TRUE(x >= at[0] && x < at[0] + s.width && y >= at[1] && y < at[1] + s.height)
                    << c.what;
                if (px[2] > px[0] + 40)
                    ++blue;
                else if (c.white_ink ? px[0] > c.background[0] + 40
                                     : (c.background[3] == 0 ? px[0] < 30 : px[0] + 40 < c.background[0]))
                    ++ink;
            }
        EXPECT_GT(ink, 300) << c.what;
        EXPECT_GT(blue, 20) << c.what;
        EXPECT_LE(changed, int(s.width * s.height)) << c.what;
    }
    Picture small = plain(60, 30, {10, 10, 10, 255});
    const Picture before = small;
    stamp_logo(small, 1.0f);
    EXPECT_EQ(small.rgba, before.rgba);
}

TEST(LogoStamp, FollowsThePreference) {
    for (bool logo : {true, false}) {
        PictureFrames f;
        f.open();
        f.app->prefs.copy_logo = logo;
        choose_picture(f.app->picture_request, f.ui, {0, 0});
        for (int i = 0; i < 3; ++i)
            f.frame();
        f.gpu->answer = true;
        const std::vector<std::uint8_t> read = f.gpu->bytes;
        f.frame();
        ASSERT_TRUE(f.ui.commands().copy_image) << logo;
        const Picture& p = *f.ui.commands().copy_image;
        const std::vector<std::uint8_t> unstamped = picture_rows(read, p.width, f.gpu->padded, false, false);
        EXPECT_EQ(p.rgba != unstamped, logo);
    }
}

} // namespace
} // namespace tarvek::app
