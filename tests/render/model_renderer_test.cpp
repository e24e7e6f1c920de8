// The 3D renderer: the camera's projection, a box seen from presets, the display switches, the
// upload's rules for bad input, the baked sides laid over the board, and the presented opacity (set
// with a draw, or alone for a fade).
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "render/gl.h"
#include "render/model_renderer.h"
#include "render_test_support.h"

namespace tarvek::render::test {
namespace {

using Vec3 = std::array<float, 3>;
using Rgba = std::array<std::uint8_t, 4>;

constexpr double kPi = std::numbers::pi;

// An axis-aligned box with one normal per face, counter-clockwise from outside, and its 12 edges.
struct BoxMesh {
    std::vector<Vec3> positions, normals, edges;
    std::vector<Rgba> colours;
    std::vector<std::uint32_t> indices;

    BoxMesh(Vec3 lo, Vec3 hi, Rgba colour) {
        auto corner = [&](int i) {
            return Vec3{i & 1 ? hi[0] : lo[0], i & 2 ? hi[1] : lo[1], i & 4 ? hi[2] : lo[2]};
        };
        // Faces as corner indices (counter-clockwise seen from outside) with their normals.
        const int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                 {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
        const Vec3 face_normals[6] = {{0, 0, -1}, {0, 0, 1}, {0, -1, 0}, {0, 1, 0}, {-1, 0, 0}, {1, 0, 0}};
        for (int f = 0; f < 6; ++f) {
            const auto base = std::uint32_t(positions.size());
            for (int k = 0; k < 4; ++k) {
                positions.push_back(corner(faces[f][k]));
                normals.push_back(face_normals[f]);
                colours.push_back(colour);
            }
            indices.insert(indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
        }
        for (int a = 0; a < 8; ++a)
            for (int bit : {1, 2, 4})
                if (!(a & bit)) {
                    edges.push_back(corner(a));
                    edges.push_back(corner(a | bit));
                }
    }
    ModelInput input() const { return {positions, normals, colours, indices, edges}; }
};

const BoxMesh& red_box() {
    // 20 × 10 × 2 mm around the origin.
    static const BoxMesh box({-10, -5, -1}, {10, 5, 1}, {200, 40, 40, 255});
    return box;
}

Camera3d camera(double yaw, double pitch, double half_height = 16.0) {
    Camera3d c;
    c.yaw = yaw;
    c.pitch = pitch;
    c.half_height = half_height;
    return c;
}

std::array<double, 4> apply(const std::array<float, 16>& m, std::array<double, 3> p) {
    std::array<double, 4> out{};
    for (int row = 0; row < 4; ++row)
        out[row] = m[row] * p[0] + m[4 + row] * p[1] + m[8 + row] * p[2] + m[12 + row];
    return out;
}

bool reddish(const std::array<int, 4>& px) {
    return px[0] > 2 * px[1] && px[0] > 2 * px[2];
}

class ModelRendererTest : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        auto made = ModelRenderer::make();
        ASSERT_TRUE(made.ok()) << made.error().detail;
        model_.emplace(std::move(made).value());
    }
    void TearDown() override {
        model_.reset();
        GlTest::TearDown();
    }

    Picture draw(const Camera3d& cam, ModelDraw what = {}, std::uint32_t size = 64) {
        what.width_px = what.width_px == 1 ? size : what.width_px;
        what.height_px = what.height_px == 1 ? size : what.height_px;
        auto drawn = model_->draw(cam, what);
        EXPECT_TRUE(drawn.ok()) << (drawn.ok() ? "" : drawn.error().detail);
        Picture p;
        p.width = model_->targets->width;
        p.height = model_->targets->height;
        p.rgba = read_rgba(model_->picture_framebuffer(), p.width, p.height);
        return p;
    }

    // A baked side of 8 × 8 texels over the box's top face, all of one clear colour.
    BakedSide plain_side(std::array<float, 4> clear) {
        BakeRequest q;
        q.width = 8;
        q.height = 8;
        q.clear = clear;
        q.mm_per_px = 2.5f;
        auto baked = renderer_->bake_side(q);
        EXPECT_TRUE(baked.ok());
        return std::move(baked).value();
    }

    std::optional<ModelRenderer> model_;
};

TEST(CameraViewProj, PresetsLookAtTheTargetWithDepthAcrossTheSphere) {
    struct Case {
        double yaw, pitch;
    };
    const std::array<double, 3> centre{5.0, -3.0, 1.0};
    for (const Case& c :
         {Case{0, 0}, Case{0, kPi / 2}, Case{-0.4363323129985824, 0.9599310885968813}, Case{0, kPi}}) {
        Camera3d cam = camera(c.yaw, c.pitch, 10.0);
        cam.target[0] = 5.0, cam.target[1] = -3.0, cam.target[2] = 1.0;
        const auto m = camera_view_proj(cam, centre, 2.0, 4.0);
        const CameraAxes ax = camera_axes(cam);
        const auto at = [&](std::array<double, 3> d) {
            return apply(m, {centre[0] + d[0], centre[1] + d[1], centre[2] + d[2]});
        };
        const auto mid = at({0, 0, 0});
        EXPECT_NEAR(mid[0], 0.0, 1e-6);
        EXPECT_NEAR(mid[1], 0.0, 1e-6);
        EXPECT_NEAR(mid[2], 0.5, 1e-6);
        EXPECT_DOUBLE_EQ(mid[3], 1.0);
        // half_height × aspect to the right is the right edge; half_height up is the top edge.
        EXPECT_NEAR(at({ax.right[0] * 20, ax.right[1] * 20, ax.right[2] * 20})[0], 1.0, 1e-5);
        EXPECT_NEAR(at({ax.up[0] * 10, ax.up[1] * 10, ax.up[2] * 10})[1], 1.0, 1e-5);
        // The sphere's near and far points lie just inside the depth range.
        const double near = at({ax.back[0] * 4, ax.back[1] * 4, ax.back[2] * 4})[2];
        const double far = at({-ax.back[0] * 4, -ax.back[1] * 4, -ax.back[2] * 4})[2];
        EXPECT_GT(near, 0.0);
        EXPECT_LT(near, 0.02);
        EXPECT_LT(far, 1.0);
        EXPECT_GT(far, 0.98);
    }
    // From the top, +x is right and +y up; from the front, +z is up.
    const auto top = camera_view_proj(camera(0, 0), {0, 0, 0}, 1.0, 1.0);
    EXPECT_GT(apply(top, {1, 0, 0})[0], 0.0);
    EXPECT_GT(apply(top, {0, 1, 0})[1], 0.0);
    const auto front = camera_view_proj(camera(0, kPi / 2), {0, 0, 0}, 1.0, 1.0);
    EXPECT_GT(apply(front, {0, 0, 1})[1], 0.0);
    EXPECT_LT(apply(front, {0, -1, 0})[2], apply(front, {0, 1, 0})[2]); // the front is nearer
}

// Rasterisers on the CPU go without anisotropic filtering of the board sides (it is most of a 3D picture's
// time there); the names they give as GL_RENDERER, and GPUs that must keep it.
TEST(SoftwareRasteriser, KnownByTheRendererName) {
    const struct {
        const char* name;
        bool software;
    } cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"softpipe", true},
        {"SwiftShader Device (Subzero)", true},
        {"Google SwiftShader", true},
        {"Software Rasterizer", true},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"NVIDIA GeForce RTX 3060/PCIe/SSE2", false},
        {"AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49)", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_software_rasteriser(c.name), c.software) << c.name;
}

TEST_F(ModelRendererTest, BoxFromTheTopAndTheFrontOverTheGradient) {
    model_->upload_model(red_box().input());
    ModelDraw what;
    what.show_edges = false;
    // 0.5 mm per pixel: the box spans columns 12..52 and, from the top, rows 22..42.
    const Picture top = draw(camera(0, 0));
    EXPECT_TRUE(reddish(top.at(32, 32)));
    EXPECT_TRUE(reddish(top.at(14, 24)));
    EXPECT_FALSE(reddish(top.at(32, 18)));
    EXPECT_FALSE(reddish(top.at(8, 32)));
    // Background: light at the top of the view, darker towards the bottom, opaque.
    const auto high = top.at(2, 1), low = top.at(2, 62);
    EXPECT_NEAR(high[0], 245, 3);
    EXPECT_NEAR(high[2], 250, 3);
    EXPECT_NEAR(low[0], 189, 3);
    EXPECT_NEAR(low[2], 214, 3);
    EXPECT_EQ(high[3], 255);
    // From the front the box is 2 mm (4 rows) high.
    const Picture front = draw(camera(0, kPi / 2), what);
    EXPECT_TRUE(reddish(front.at(32, 32)));
    EXPECT_FALSE(reddish(front.at(32, 26)));
    EXPECT_FALSE(reddish(front.at(32, 37)));
}

TEST_F(ModelRendererTest, EdgesAreDrawnOnlyWhenShownAndOnlyOnTheOutline) {
    model_->upload_model(red_box().input());
    ModelDraw without;
    without.show_edges = false;
    const Picture plain = draw(camera(0, 0), without);
    const Picture edged = draw(camera(0, 0));
    int changed = 0;
    for (std::uint32_t y = 0; y < 64; ++y)
        for (std::uint32_t x = 0; x < 64; ++x) {
            if (plain.at(x, y) == edged.at(x, y)) continue;
            ++changed;
            const bool near_outline =
                (x >= 10 && x <= 13) || (x >= 51 && x <= 54) || (y >= 20 && y <= 23) || (y >= 41 && y <= 44);
            EXPECT_TRUE(near_outline) << x << "," << y;
            // Dark lines: never lighter than the picture under them.
            EXPECT_LE(edged.at(x, y)[0], plain.at(x, y)[0]);
        }
    EXPECT_GT(changed, 40);
}

TEST_F(ModelRendererTest, WithoutAModelOnlyTheBackgroundOrNothing) {
    struct Case {
        bool background;
        std::uint32_t size;
    };
    for (const Case& c : {Case{true, 16}, Case{false, 16}, Case{true, 0}}) {
        ModelDraw what;
        what.background = c.background;
        what.width_px = c.size == 0 ? 0 : c.size;
        what.height_px = c.size == 0 ? 0 : c.size;
        ASSERT_TRUE(model_->draw(camera(0, 0), what).ok());
        const std::uint32_t side = std::max(c.size, 1u);
        EXPECT_EQ(model_->targets->width, side);
        EXPECT_EQ(model_->targets->height, side);
        const auto px = read_rgba(model_->picture_framebuffer(), side, side);
        EXPECT_EQ(px[3], c.background ? 255 : 0);
    }
    // A box on a transparent picture is opaque, the rest stays transparent.
    model_->upload_model(red_box().input());
    ModelDraw clear;
    clear.background = false;
    const Picture p = draw(camera(0, 0), clear);
    EXPECT_EQ(p.at(32, 32)[3], 255);
    EXPECT_EQ(p.at(2, 2), (std::array<int, 4>{0, 0, 0, 0}));
}

TEST_F(ModelRendererTest, UploadKeepsWholeTrianglesOfUploadedVerticesAndPairedEdges) {
    const std::vector<Vec3> pos = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, std::nanf("")}};
    const std::vector<Vec3> nor(4, Vec3{0, 0, 1});
    const std::vector<Rgba> col(3, Rgba{255, 255, 255, 255}); // three colours: vertex 3 is not uploaded
    const std::vector<Vec3> edges(7, Vec3{0, 0, 0});
    struct Case {
        std::vector<std::uint32_t> indices;
        std::uint32_t kept; // 0: no model
    };
    for (const Case& c : {Case{{0, 1, 2, 0, 1}, 3},           // five indices: one triangle
                          Case{{0, 1, 3, 2, 1, 0}, 3},        // a triangle naming vertex 3 goes whole
                          Case{{0, 1, 9}, 0}, Case{{}, 0}}) { // nothing left to draw: no model
        model_->upload_model({pos, nor, col, c.indices, edges});
        ASSERT_EQ(model_->model.has_value(), c.kept > 0);
        if (!model_->model) continue;
        EXPECT_EQ(model_->model->index_count, c.kept);
        EXPECT_EQ(model_->model->edge_count, 6u); // seven points: three segments
    }
    // The bounds leave NaN out and are at least 1 in radius.
    model_->upload_model({pos, nor, std::vector<Rgba>(4, Rgba{}), std::vector<std::uint32_t>{0, 1, 3}, {}});
    ASSERT_TRUE(model_->model.has_value());
    EXPECT_DOUBLE_EQ(model_->model->bounds.centre[0], 0.5);
    EXPECT_DOUBLE_EQ(model_->model->bounds.centre[2], 0.0);
    EXPECT_DOUBLE_EQ(model_->model->bounds.radius, 1.0);
    EXPECT_FALSE(model_->model->edges);
    model_->clear();
    EXPECT_FALSE(model_->model.has_value());
}

TEST_F(ModelRendererTest, BakedSidesLieOverTheBoardAndShowItsHoles) {
    model_->upload_model(red_box().input());
    std::vector<DecalInput> sides;
    // Bottom side with a height that is not finite: left out; the top side still shows.
    sides.push_back({{-10, -5, 10, 5}, plain_side({0, 0, 0, 1}), std::nanf(""), false});
    sides.push_back({{-10, -5, 10, 5}, plain_side({0, 0, 0, 1}), 1.0f, true});
    model_->set_decals(std::move(sides));
    EXPECT_EQ(model_->decals.size(), 1u);
    ModelDraw what;
    what.show_edges = false;
    // Solder mask over laminate: green where the box's top is.
    const auto masked = draw(camera(0, 0), what).at(32, 32);
    EXPECT_GT(masked[1], masked[0]);
    EXPECT_GT(masked[1], masked[2]);
    // Hidden surfaces leave the faces as they are, and stay uploaded.
    what.show_surfaces = false;
    EXPECT_TRUE(reddish(draw(camera(0, 0), what).at(32, 32)));
    what.show_surfaces = true;
    EXPECT_EQ(draw(camera(0, 0), what).at(32, 32), masked);
    // Where the image holds no board (a hole), the face beneath shows through.
    std::vector<DecalInput> holes;
    holes.push_back({{-10, -5, 10, 5}, plain_side({0, 0, 0, 0}), 1.0f, true});
    model_->set_decals(std::move(holes));
    EXPECT_TRUE(reddish(draw(camera(0, 0), what).at(32, 32)));
}

TEST_F(ModelRendererTest, MagnifiedSidesKeepSharpEdgesAndMinifiedLinesFade) {
    model_->upload_model(red_box().input());
    // Silkscreen on the left half of an 8 × 8 image of 2.5 mm texels (20 × 20 mm), and a line one
    // texel wide in a 512-texel image of the same rectangle.
    const std::vector<engine::LayerGeometry> parts = {
        PartBuilder().run(false).rect(-10, -10, 0, 10).done(),
        PartBuilder().run(false).rect(4.0f, -10, 4.0f + 20.0f / 512, 10).done()};
    parts_ = upload_layer_geometry(parts);
    auto side = [&](std::uint64_t slot, std::uint32_t texels) {
        const std::vector<BakeLayer> entries = {{slot, 2, 0}};
        BakeRequest q{parts_, entries, texels, texels, {0, 0, 0, 1}, {0, 0}, 20.0f / float(texels)};
        return std::move(renderer_->bake_side(q)).value();
    };
    ModelDraw what;
    what.show_edges = false;
    std::vector<DecalInput> sides;
    sides.push_back({{-10, -10, 10, 10}, side(0, 8), 1.0f, true});
    model_->set_decals(std::move(sides));
    // 64 pixels over 8 mm: a texel is 20 pixels wide, yet silk turns to mask within two pixels.
    const Picture near = draw(camera(0, 0, 4.0), what);
    const int silk = near.at(2, 32)[2], mask = near.at(61, 32)[2];
    ASSERT_GT(silk, mask + 100);
    int between = 0;
    for (std::uint32_t x = 0; x < 64; ++x) {
        const int b = near.at(x, 32)[2];
        between += b > mask + 10 && b < silk - 10;
    }
    EXPECT_LE(between, 2);
    // The thin line seen from afar (512 texels on 40 pixels): faint all along, not broken into dots.
    std::vector<DecalInput> lines;
    lines.push_back({{-10, -10, 10, 10}, side(1, 512), 1.0f, true});
    model_->set_decals(std::move(lines));
    const Picture far = draw(camera(0, 0, 16.0), what);
    const std::uint32_t column = 32 + 8; // x = 4 mm at 0.5 mm per pixel
    const int plain = far.at(column + 3, 32)[2];
    for (std::uint32_t y = 26; y < 38; ++y) {
        const int b = std::max(far.at(column - 1, y)[2], far.at(column, y)[2]);
        EXPECT_GT(b, plain + 3) << y;
        EXPECT_LT(b, 200) << y;
    }
}

TEST_F(ModelRendererTest, PresentMultipliesThePictureByTheClampedOpacity) {
    model_->upload_model(red_box().input());
    const GlTexture target = [] {
        GLuint id = 0;
        glGenTextures(1, &id);
        glBindTexture(GL_TEXTURE_2D, id);
        glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, 16, 16);
        return GlTexture(id);
    }();
    GLuint fb = 0;
    glGenFramebuffers(1, &fb);
    const GlFramebuffer framebuffer(fb);
    glBindFramebuffer(GL_FRAMEBUFFER, fb);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target.get(), 0);
    struct Case {
        float opacity;
        int alpha;
        bool redraw; // false: set_opacity alone, presenting the picture drawn before
    };
    // Before the first draw nothing is presented.
    glViewport(0, 0, 16, 16);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    model_->present();
    EXPECT_EQ(read_rgba(fb, 16, 16)[3], 0);
    int full_red = 0;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const Case& c : {Case{1.5f, 255, true}, Case{-1.0f, 0, true}, Case{0.5f, 128, true},
                          Case{0.25f, 64, false}, Case{nan, 0, false}, Case{2.0f, 255, false}}) {
        if (c.redraw)
            ASSERT_TRUE(model_->draw(camera(0, 0), {16, 16, c.opacity}).ok());
        else
            model_->set_opacity(c.opacity);
        glBindFramebuffer(GL_FRAMEBUFFER, fb);
        glViewport(0, 0, 16, 16);
        glClear(GL_COLOR_BUFFER_BIT);
        model_->present();
        const Picture p{16, 16, read_rgba(fb, 16, 16)};
        EXPECT_NEAR(p.at(0, 0)[3], c.alpha, 1) << c.opacity;
        EXPECT_NEAR(p.at(8, 8)[3], c.alpha, 1) << c.opacity;
        if (c.alpha == 255) full_red = p.red(8, 8);
        EXPECT_NEAR(p.red(8, 8), full_red * c.alpha / 255, 2) << c.opacity;
    }
}

} // namespace
} // namespace tarvek::render::test
