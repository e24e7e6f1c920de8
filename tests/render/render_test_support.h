#pragma once
// Shared pieces of the GL tests: a fixture with a headless context and a fresh renderer, a builder of
// drawing parts run by run, and a canvas drawn and read back top-down.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "engine/layer_drawing.h"
#include "render/board_renderer.h"
#include "render/headless_gl.h"

namespace tarvek::render::test {

// Builds a LayerGeometry run by run: run() opens a run, capsule() and rect() append to it.
class PartBuilder {
public:
    PartBuilder& run(bool negative) {
        const auto c = static_cast<std::uint32_t>(g_.capsules.size());
        const auto i = static_cast<std::uint32_t>(g_.indices.size());
        g_.runs.push_back(engine::DrawRun{c, c, i, i, negative});
        return *this;
    }
    PartBuilder& capsule(float ax, float ay, float bx, float by, float r) {
        g_.capsules.push_back(engine::Capsule{{ax, ay}, {bx, by}, r});
        g_.runs.back().capsule_end = static_cast<std::uint32_t>(g_.capsules.size());
        return *this;
    }
    // An axis-aligned rectangle as two triangles.
    PartBuilder& rect(float x0, float y0, float x1, float y1) {
        const auto base = static_cast<std::uint32_t>(g_.vertices.size());
        g_.vertices.insert(g_.vertices.end(), {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
        g_.indices.insert(g_.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
        g_.runs.back().index_end = static_cast<std::uint32_t>(g_.indices.size());
        return *this;
    }
    engine::LayerGeometry done() const { return g_; }

private:
    engine::LayerGeometry g_;
};

// RGBA8 pixels, rows top-down.
struct Picture {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgba;

    std::array<int, 4> at(std::uint32_t x, std::uint32_t y) const {
        const std::size_t o = (std::size_t{y} * width + x) * 4;
        return {rgba[o], rgba[o + 1], rgba[o + 2], rgba[o + 3]};
    }
    int red(std::uint32_t x, std::uint32_t y) const { return at(x, y)[0]; }
};

struct View {
    std::uint32_t width = 64, height = 64;
    std::array<float, 2> centre{0.0f, 0.0f};
    float mm_per_px = 1.0f;
    float pixels_per_point = 1.0f;
    bool whole_passes = false;
    bool masks_ahead = false; // every part's mask drawn ahead of the canvas (draw_mask_ahead)
    CapsuleStorage storage = CapsuleStorage::Instanced; // of the uploaded parts
    // The draw list from entry `first` on, cut into pieces drawn by calls of their own at `cuts`.
    std::size_t first = 0;
    std::vector<std::size_t> cuts{};
};

inline constexpr std::array<float, 4> kWhite{1.0f, 1.0f, 1.0f, 1.0f};

// A host framebuffer to present into.
struct HostTarget {
    GlTexture texture;
    GlFramebuffer fb;
    std::uint32_t width, height;

    HostTarget(std::uint32_t w, std::uint32_t h) : width(w), height(h) {
        GLuint t = 0, f = 0;
        glGenTextures(1, &t);
        texture = GlTexture(t);
        glBindTexture(GL_TEXTURE_2D, t);
        glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, GLsizei(w), GLsizei(h));
        glGenFramebuffers(1, &f);
        fb = GlFramebuffer(f);
        glBindFramebuffer(GL_FRAMEBUFFER, f);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t, 0);
        glViewport(0, 0, GLsizei(w), GLsizei(h));
    }
};

class GlTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto gl = HeadlessGl::make();
        ASSERT_TRUE(gl.ok()) << gl.error();
        gl_.emplace(std::move(gl).value());
        auto r = BoardRenderer::make();
        ASSERT_TRUE(r.ok()) << r.error().text() << " " << r.error().detail;
        renderer_.emplace(std::move(r).value());
    }
    void TearDown() override {
        parts_.clear();
        renderer_.reset();
        gl_.reset();
    }

    // Uploads the parts, draws the list and reads the canvas back.
    Picture draw(const std::vector<engine::LayerGeometry>& parts, const std::vector<LayerDraw>& draws,
                 const View& view = {}) {
        parts_ = upload_layer_geometry(parts, view.storage);
        CanvasRequest q;
        q.parts = parts_;
        q.draws = draws;
        q.width = view.width;
        q.height = view.height;
        q.centre = view.centre;
        q.mm_per_px = view.mm_per_px;
        q.pixels_per_point = view.pixels_per_point;
        q.whole_passes = view.whole_passes;
        std::vector<std::optional<PartMask>> masks(parts_.size());
        std::vector<const PartMask*> ahead(parts_.size(), nullptr);
        if (view.masks_ahead) {
            const CanvasFrame frame = canvas_frame(q, renderer_->size_limit);
            for (std::size_t i = 0; i < parts_.size(); ++i)
                if ((masks[i] = renderer_->draw_mask_ahead(parts_[i], frame))) ahead[i] = &*masks[i];
            renderer_->finish_masks();
            q.masks = ahead;
        }
        std::vector<std::size_t> bounds{view.first};
        bounds.insert(bounds.end(), view.cuts.begin(), view.cuts.end());
        bounds.push_back(SIZE_MAX);
        for (std::size_t k = 0; k + 1 < bounds.size(); ++k) {
            q.first = bounds[k];
            q.last = bounds[k + 1];
            auto drawn = renderer_->draw_canvas(q);
            EXPECT_TRUE(drawn.ok()) << (drawn.ok() ? "" : drawn.error().detail);
        }
        Picture p;
        if (!renderer_->canvas) return p;
        p.width = renderer_->canvas->width;
        p.height = renderer_->canvas->height;
        p.rgba = read_rgba(renderer_->canvas_framebuffer(), p.width, p.height);
        return p;
    }

    std::optional<HeadlessGl> gl_;
    std::optional<BoardRenderer> renderer_;
    std::vector<LayerGpu> parts_;
};

} // namespace tarvek::render::test
