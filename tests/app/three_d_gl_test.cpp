// The 3D view's GPU side on a headless context: the queued model is uploaded in the first prepare step
// and both board sides are baked from the board renderer's parts beside the frames (or in that step
// without a helper context); a stale bake is dropped; a still view keeps its picture and a fade only
// presents it; a copied picture's callback waits for the board sides.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "app/three_d/camera.h"
#include "app/three_d/model_paint.h"
#include "render/headless_gl.h"
#include "support/design_builder.h"
#include "support/open_design.h"
#include "three_d_fixture.h"

namespace tarvek::app {
namespace {

// A 40 × 30 mm board with copper on both sides, a 20 × 10 × 5 mm green box standing on its middle.
struct Scene {
    engine::OpenDesign design;
    std::shared_ptr<BoardRenderers> boards = std::make_shared<BoardRenderers>();
    ModelResources gpu;

    Scene() : design(make_design()) {
        boards->pending_upload = design.layer_drawing_parts();
        const Origin origin{design.origin.x, design.origin.y};
        engine::Model3d model = testing::box_model({10, 10, 1.6f}, {30, 20, 6.6f});
        auto mesh = std::make_shared<tarvek::step::Mesh3d>(*model.mesh); // the board's faces, not the box's
        mesh->top_z = 1.6;
        mesh->bottom_z = 0.0;
        model.mesh = mesh;
        ModelUpload up{
            model, origin,
            std::array<engine::SideBake, 2>{design.side_layers_3d(true), design.side_layers_3d(false)},
            design.design.extent()};
        gpu.pending_upload = std::move(up);
    }
    static engine::OpenDesign make_design() {
        test::DesignBuilder b = test::minimal_design();
        b.matrix({"PCB"}, {{"TOP"}, {"BOTTOM"}});
        for (const char* l : {"top", "bottom"})
            b.file(std::string("steps/pcb/layers/") + l + "/features",
                   "UNITS=MM\n$0 r1000\nP 5 5 0 P 0 0\nP 35 25 0 P 0 0\n");
        b.file("steps/pcb/profile",
               "UNITS=MM\nS P 0\nOB 0 0 I\nOS 40 0\nOS 40 30\nOS 0 30\nOS 0 0\nOE\nSE\n");
        return test::open_design_ok(b);
    }
    // The whole board from above, in a 4:3 picture.
    ModelScene top(std::uint32_t w = 80, std::uint32_t h = 60) const {
        ModelScene s;
        s.camera.target[0] = 0.0; // the drawing origin is the board's centre
        s.camera.target[1] = 0.0;
        s.camera.target[2] = 1.6;
        s.camera.half_height = 16.0;
        s.width_px = w;
        s.height_px = h;
        return s;
    }
};

std::array<int, 4> at(const std::vector<std::uint8_t>& rgba, std::uint32_t w, std::uint32_t x,
                      std::uint32_t y) {
    const std::size_t i = (std::size_t(y) * w + x) * 4;
    return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
}

// Whether the sides are baked beside the frames or in the prepare step (no helper context), the
// picture is the same once the bake is done.
class ModelResourcesBakeGl : public ::testing::TestWithParam<bool> {};

TEST_P(ModelResourcesBakeGl, UploadBakeDrawAndKeepAStillPicture) {
    auto gl = render::HeadlessGl::make();
    if (!gl) GTEST_SKIP() << gl.error();
    Scene s;
    s.gpu.bake_in_background = GetParam();
    std::atomic<int> wakes{0};
    s.gpu.wake = [&] { ++wakes; };
    ASSERT_TRUE(s.gpu.prepare_gl(s.boards.get()));
    EXPECT_FALSE(s.gpu.pending_upload);
    EXPECT_EQ(s.gpu.models_uploaded, 1u);
    EXPECT_EQ(bool(s.gpu.baker), GetParam());
    s.gpu.finish_bake();
    EXPECT_FALSE(s.gpu.waiting);
    EXPECT_EQ(s.gpu.sides_baked, 2u);
    // Woken when the bake thread is done, and again once the sides are laid, so that a frame drops the
    // line that announced them.
    EXPECT_EQ(wakes, GetParam() ? 2 : 1);
    // 40 × 30 mm at 50 texels per millimetre.
    EXPECT_EQ(s.gpu.baked[0].width_px, 2000u);
    EXPECT_EQ(s.gpu.baked[0].height_px, 1500u);
    ASSERT_TRUE(s.gpu.renderer);
    EXPECT_EQ(s.gpu.renderer->decals.size(), 2u);

    const ModelScene scene = s.top();
    ASSERT_TRUE(s.gpu.draw(scene));
    const std::vector<std::uint8_t> rgba = render::read_rgba(s.gpu.renderer->picture_framebuffer(), 80, 60);
    // The box in the middle is green; the corners beyond the board show the light background.
    const auto mid = at(rgba, 80, 40, 30);
    EXPECT_GT(mid[1], mid[0] + 40) << mid[0] << "," << mid[1] << "," << mid[2];
    const auto corner = at(rgba, 80, 1, 1);
    EXPECT_GT(corner[0], 170);
    EXPECT_GT(corner[2], corner[1] - 5); // the grey-blue gradient, not the green box or board
    EXPECT_EQ(corner[3], 255);
    // The board's top side lies between the box and the picture's edge.
    const auto board = at(rgba, 80, 40, 10);
    EXPECT_NE(board, corner);
    EXPECT_NE(board, mid);

    // The same scene again draws nothing, nor does a fade (a new opacity alone); a turn does.
    ASSERT_TRUE(s.gpu.draw(scene));
    ModelScene faded = scene;
    faded.opacity = 0.4f;
    ASSERT_TRUE(s.gpu.draw(faded));
    EXPECT_EQ(s.gpu.drawn, faded);
    EXPECT_EQ(s.gpu.pictures_drawn, 1u);
    ModelScene turned = scene;
    turned.camera = *preset_camera(scene.camera, 2);
    ASSERT_TRUE(s.gpu.draw(turned));
    EXPECT_EQ(s.gpu.pictures_drawn, 2u);

    // A cleared model leaves only the background.
    s.gpu.pending_clear = true;
    ASSERT_TRUE(s.gpu.prepare_gl(s.boards.get()));
    ASSERT_TRUE(s.gpu.draw(scene));
    const auto bare = at(render::read_rgba(s.gpu.renderer->picture_framebuffer(), 80, 60), 80, 40, 30);
    EXPECT_LT(std::abs(bare[1] - bare[0]), 20);
}

INSTANTIATE_TEST_SUITE_P(BesideOrInTheFrame, ModelResourcesBakeGl, ::testing::Bool());

// The warm-up makes the renderer and draws with every pipeline but keeps no model; the queued model
// then uploads ahead of the first entry, and in the frame after the upload the picture's targets are
// made at the view's size, so that the first picture finds them; it draws as without all this.
TEST(ModelResourcesGl, WarmUpKeepsNothingOfItsPicture) {
    auto gl = render::HeadlessGl::make();
    if (!gl) GTEST_SKIP() << gl.error();
    Scene s;
    s.gpu.warm_up();
    ASSERT_TRUE(s.gpu.renderer);
    EXPECT_FALSE(s.gpu.renderer->model);
    EXPECT_TRUE(s.gpu.renderer->decals.empty());
    EXPECT_TRUE(s.gpu.has_gl_work());
    int wakes = 0;
    s.gpu.wake = [&wakes] { ++wakes; };
    s.gpu.bake_in_background = false;
    ModelPrepareCallback ahead(std::shared_ptr<ModelResources>(&s.gpu, [](ModelResources*) {}), s.boards,
                               false, {80, 60});
    ahead.prepare({});
    EXPECT_EQ(s.gpu.models_uploaded, 1u);
    EXPECT_EQ(s.gpu.sides_baked, 2u);
    EXPECT_FALSE(s.gpu.has_gl_work());
    EXPECT_TRUE(s.gpu.targets_wanted);
    EXPECT_NE(s.gpu.renderer->targets->width, 80u);
    EXPECT_EQ(wakes, 2); // the sides laid, and the targets' frame asked for
    ahead.prepare({});
    EXPECT_FALSE(s.gpu.targets_wanted);
    ASSERT_TRUE(s.gpu.renderer->targets);
    EXPECT_EQ(s.gpu.renderer->targets->width, 80u);
    EXPECT_EQ(s.gpu.renderer->targets->height, 60u);
    const GLuint sized = s.gpu.renderer->picture_framebuffer();
    EXPECT_EQ(s.gpu.pictures_drawn, 0u);
    ASSERT_TRUE(s.gpu.draw(s.top()));
    EXPECT_EQ(s.gpu.renderer->picture_framebuffer(), sized);
    const auto mid = at(render::read_rgba(s.gpu.renderer->picture_framebuffer(), 80, 60), 80, 40, 30);
    EXPECT_GT(mid[1], mid[0] + 40);
}

// A bake thread that cannot take its context (here it is current on this thread) gives up, says so and
// wakes the window; the prepare step then drops it and bakes the waiting sides itself.
TEST(ModelResourcesGl, ABakeThreadThatGivesUpLeavesTheSidesToThePrepareStep) {
    auto gl = render::HeadlessGl::make();
    if (!gl) GTEST_SKIP() << gl.error();
    Scene s;
    auto busy = render::HeadlessGl::make_sharing_current();
    ASSERT_TRUE(busy) << busy.error();
    ASSERT_TRUE(busy->make_current());
    std::mutex mutex;
    std::condition_variable woke;
    bool woken = false;
    s.gpu.baker = render::SideBaker::start(std::move(busy).value(), [&] {
        std::lock_guard lock(mutex);
        woken = true;
        woke.notify_all();
    });
    ASSERT_TRUE(s.gpu.baker);
    {
        std::unique_lock lock(mutex);
        woke.wait(lock, [&] { return woken; });
    }
    EXPECT_TRUE(s.gpu.baker->failed());
    ASSERT_TRUE(gl->make_current());

    ASSERT_TRUE(s.gpu.prepare_gl(s.boards.get()));
    EXPECT_EQ(s.gpu.models_uploaded, 1u);
    EXPECT_FALSE(s.gpu.baker);
    EXPECT_TRUE(s.gpu.no_baker);
    EXPECT_FALSE(s.gpu.waiting);
    EXPECT_EQ(s.gpu.sides_baked, 2u);
    ASSERT_TRUE(s.gpu.renderer);
    EXPECT_EQ(s.gpu.renderer->decals.size(), 2u);
}

// Holds the bake thread before each job until opened; counts the jobs that reached it.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    int reached = 0;
    bool open = false;
    void pass() {
        std::unique_lock lock(mutex);
        ++reached;
        changed.notify_all();
        changed.wait(lock, [&] { return open; });
    }
    void wait_reached(int n) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return reached >= n; });
    }
    void set_open(bool v) {
        std::lock_guard lock(mutex);
        open = v;
        changed.notify_all();
    }
};

TEST(ModelResourcesGl, TheBakeRunsBesideTheFramesAndAStaleOneIsDropped) {
    auto gl = render::HeadlessGl::make();
    if (!gl) GTEST_SKIP() << gl.error();
    Scene s;
    auto gate = std::make_shared<Gate>();
    s.gpu.before_bake = [gate] { gate->pass(); };
    int woken = 0;
    s.gpu.wake = [&woken] { ++woken; };
    const ModelUpload first = *s.gpu.pending_upload;
    ASSERT_TRUE(s.gpu.prepare_gl(s.boards.get()));
    ASSERT_TRUE(s.gpu.baker);
    gate->wait_reached(1);

    // While the bake is held, frames draw the model without its board sides: the board's area shows
    // the background, as the same row beside the board does.
    ASSERT_TRUE(s.gpu.prepare_gl(s.boards.get()));
    EXPECT_TRUE(s.gpu.waiting);
    EXPECT_TRUE(s.gpu.renderer->decals.empty());
    ASSERT_TRUE(s.gpu.draw(s.top()));
    auto rgba = render::read_rgba(s.gpu.renderer->picture_framebuffer(), 80, 60);
    EXPECT_EQ(at(rgba, 80, 40, 10), at(rgba, 80, 0, 10));

    // The model is replaced (another drawing origin) while the first bake runs: only the second bake's
    // sides are laid over the model, and the window was woken for it (by the bake thread, and once
    // more when the sides were laid).
    ModelUpload moved = first;
    moved.origin = {first.origin[0] + 5'000'000, first.origin[1]};
    s.gpu.pending_upload = moved;
    ASSERT_TRUE(s.gpu.prepare_gl(s.boards.get()));
    gate->set_open(true);
    s.gpu.finish_bake();
    EXPECT_EQ(s.gpu.models_uploaded, 2u);
    EXPECT_EQ(s.gpu.sides_baked, 2u);
    EXPECT_EQ(woken, 2);
    EXPECT_FLOAT_EQ(s.gpu.baked[0].centre[0], -5.0f);
    ASSERT_EQ(s.gpu.renderer->decals.size(), 2u);
    ASSERT_TRUE(s.gpu.draw(s.top()));
    rgba = render::read_rgba(s.gpu.renderer->picture_framebuffer(), 80, 60);
    EXPECT_NE(at(rgba, 80, 40, 10), at(rgba, 80, 0, 10));

    // Removing the model calls off the bake in flight: its sides never appear.
    gate->set_open(false);
    s.gpu.pending_upload = first;
    ASSERT_TRUE(s.gpu.prepare_gl(s.boards.get()));
    gate->wait_reached(3);
    const std::uint64_t called_off = s.gpu.bake_sequence;
    s.gpu.pending_clear = true;
    ASSERT_TRUE(s.gpu.prepare_gl(s.boards.get()));
    gate->set_open(true);
    EXPECT_FALSE(s.gpu.baker->wait(called_off));
    ASSERT_TRUE(s.gpu.prepare_gl(s.boards.get()));
    EXPECT_FALSE(s.gpu.waiting);
    EXPECT_TRUE(s.gpu.renderer->decals.empty());
    EXPECT_EQ(s.gpu.sides_baked, 2u);
}

// A copied picture's callback waits for the bake its prepare step starts; the view's own callback lays
// the sides in a later frame.
TEST(ModelResourcesGl, APictureCallbackWaitsForTheBoardSides) {
    auto gl = render::HeadlessGl::make();
    if (!gl) GTEST_SKIP() << gl.error();
    for (const bool picture : {false, true}) {
        Scene s;
        auto gate = std::make_shared<Gate>();
        gate->set_open(true);
        s.gpu.before_bake = [gate] { gate->pass(); };
        auto gpu = std::shared_ptr<ModelResources>(&s.gpu, [](ModelResources*) {});
        ModelCallback cb(gpu, s.boards, s.top());
        if (picture) cb.wait_for_sides();
        cb.prepare(ui::PaintInfo{});
        if (picture) {
            EXPECT_EQ(s.gpu.renderer->decals.size(), 2u);
        } else {
            gate->wait_reached(1);
            EXPECT_TRUE(s.gpu.renderer->decals.empty());
            s.gpu.finish_bake();
        }
    }
}

} // namespace
} // namespace tarvek::app
