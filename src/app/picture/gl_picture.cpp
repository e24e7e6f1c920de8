/*
 * Draws a captured UI scene into an offscreen RGBA8 texture with the window's GL renderer, then
 * starts an asynchronous read of it into a pixel-pack buffer. `render` returns a GlReadback that
 * owns that buffer and shares a Fence with it, while GlPictureGpu keeps only a weak reference to
 * the fence in `fences_`. Each `poll` checks the fences without blocking and calls each fence's
 * `on_mapped` once: true when the GPU has finished, false when the read or the wait failed. Fences
 * whose read-back has been destroyed are dropped without an answer. After a true answer the owner
 * calls `mapped_bytes`, copies the pixels, then `unmap`; the destructor also unmaps.
 */
#include "app/picture/gl_picture.h"

#include <algorithm>
#include <utility>

#include "render/gl.h"

namespace tarvek::app {

// A null `sync` marks a read that failed, which `poll` answers with false. The GLsync is deleted
// when the last shared owner (the read-back or poll's temporary copy) lets go.
struct GlPictureGpu::Fence {
    GLsync sync = nullptr;
    std::function<void(bool)> on_mapped;
    ~Fence() {
        if (sync) glDeleteSync(sync);
    }
};

namespace {

class GlReadback final : public PictureReadback {
public:
    // The read-back takes ownership of the pack buffer; `size` must be the buffer's full byte
    // size, because `mapped_bytes` maps exactly that range.
    GlReadback(render::GlBuffer buffer, std::size_t size, std::shared_ptr<GlPictureGpu::Fence> fence)
        : buffer_(std::move(buffer)), size_(size), fence_(std::move(fence)) {}
    ~GlReadback() override { unmap(); }

    // The buffer is bound only for the map call and unbound at once; the mapping stays valid after
    // unbinding. On failure `mapped_` stays false, so a later `unmap` does nothing.
    std::optional<std::span<const std::uint8_t>> mapped_bytes() override {
        glBindBuffer(GL_PIXEL_PACK_BUFFER, buffer_.get());
        void* p = glMapBufferRange(GL_PIXEL_PACK_BUFFER, 0, GLsizeiptr(size_), GL_MAP_READ_BIT);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        if (!p) return std::nullopt;
        mapped_ = true;
        return std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(p), size_);
    }
    // `std::exchange` both tests and clears the flag, so `unmap` can be called explicitly and
    // again from the destructor without unmapping twice.
    void unmap() override {
        if (!std::exchange(mapped_, false)) return;
        glBindBuffer(GL_PIXEL_PACK_BUFFER, buffer_.get());
        glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    }

private:
    render::GlBuffer buffer_;
    std::size_t size_;
    // Holding the fence keeps it alive for as long as the read-back exists. Once the read-back is
    // gone, the weak pointer in `fences_` expires and `poll` drops it without calling `on_mapped`.
    std::shared_ptr<GlPictureGpu::Fence> fence_;
    bool mapped_ = false;
};

} // namespace

// The usable side is the smallest of the texture limit, both viewport limits and the renderbuffer
// limit. For example 16384, 16384 × 16384 and 8192 give 8192; a negative result is clamped to 0.
std::uint32_t GlPictureGpu::max_texture_side() const {
    GLint texture = 0, viewport[2] = {0, 0}, renderbuffer = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &texture);
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &renderbuffer);
    return std::uint32_t(std::max(0, std::min({texture, viewport[0], viewport[1], renderbuffer})));
}

std::unique_ptr<PictureReadback> GlPictureGpu::render(ui::UiCtx& ui, const PictureRequest& request,
                                                      std::uint32_t padded_row,
                                                      std::function<void(bool)> on_mapped) {
    // A missing scene or a zero side yields null, which the caller reports as a failed copy.
    if (!request.shapes || request.width == 0 || request.height == 0) return nullptr;
    render::GlStateGuard guard;
    // Drains earlier GL errors so that the single `glGetError` check after the read reflects only
    // the calls made here.
    while (glGetError() != GL_NO_ERROR) {
    }
    // The target: texture and framebuffer go when this returns; GL keeps them until the copy is done.
    GLuint ids[1];
    glGenTextures(1, ids);
    render::GlTexture texture(ids[0]);
    glBindTexture(GL_TEXTURE_2D, texture.get());
    // Immutable storage with one mip level, sized in pixels rather than points.
    glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, GLsizei(request.width), GLsizei(request.height));
    glGenFramebuffers(1, ids);
    render::GlFramebuffer framebuffer(ids[0]);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer.get());
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture.get(), 0);
    // On an incomplete framebuffer, returning here lets the texture and framebuffer wrappers
    // release their objects; no read-back is started.
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return nullptr;

    std::vector<ImDrawList*> lists;
    int vertices = 0, indices = 0;
    // Borrows raw pointers; the scene keeps ownership of its lists. The vertex and index totals
    // are summed for ImDrawData.
    for (const auto& l : request.shapes->lists) {
        lists.push_back(l.get());
        vertices += l->VtxBuffer.Size;
        indices += l->IdxBuffer.Size;
    }
    ImDrawData dd;
    dd.Valid = true;
    dd.CmdLists = lists.data();
    dd.CmdListsCount = int(lists.size());
    dd.TotalVtxCount = vertices;
    dd.TotalIdxCount = indices;
    dd.DisplayPos = {0, 0};
    // A non-positive pixels-per-point falls back to 1. The display size is in points: 1920 px at
    // 2.0 gives 960 points, and the framebuffer scale of 2 maps it back to 1920 pixels.
    const float ppp = request.pixels_per_point > 0 ? request.pixels_per_point : 1.0f;
    dd.DisplaySize = {float(request.width) / ppp, float(request.height) / ppp};
    dd.FramebufferScale = {ppp, ppp};
    const bool transparent = request.background == PictureBackground::Transparent;
    // A transparent background clears to all zeros; any other background clears to opaque white.
    const float clear[4] = {transparent ? 0.0f : 1.0f, transparent ? 0.0f : 1.0f, transparent ? 0.0f : 1.0f,
                            transparent ? 0.0f : 1.0f};
    renderer_.render_draw_data(ui, &dd, ppp, int(request.width), int(request.height), clear);

    // Into a pixel buffer with rows of `padded_row` bytes; the read returns at once.
    const std::size_t size = std::size_t(padded_row) * request.height;
    // The buffer holds `padded_row` × height bytes. For example, width 1000 padded to 4096 bytes
    // with height 500 gives 2,048,000 bytes.
    glGenBuffers(1, ids);
    render::GlBuffer buffer(ids[0]);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, buffer.get());
    // Storage is allocated without data; the read below fills it.
    glBufferData(GL_PIXEL_PACK_BUFFER, GLsizeiptr(size), nullptr, GL_STREAM_READ);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer.get());
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    // The pack row length is counted in pixels, hence `padded_row / 4`. An alignment of 4 holds
    // because every row is a whole number of RGBA pixels. With a pack buffer bound, the null
    // pointer in `glReadPixels` means offset 0 in that buffer, so the call queues the copy instead
    // of waiting for it.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, GLint(padded_row / 4));
    glReadPixels(0, 0, GLsizei(request.width), GLsizei(request.height), GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // Resets the row length so later pixel reads elsewhere use tight rows again.
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    // One check covers every GL call made since the drain above.
    const bool failed = glGetError() != GL_NO_ERROR;
    auto fence = std::make_shared<Fence>();
    fence->on_mapped = std::move(on_mapped);
    // The fence gets no sync, so the next `poll` answers false through the same callback path as a
    // successful read.
    if (failed) {
        // Answered by the next poll, as a mapping that failed.
        fences_.push_back(fence);
    } else {
        // The flush submits the fence, so a later zero-timeout wait can see it signalled.
        fence->sync = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        glFlush();
        fences_.push_back(fence);
    }
    // Buffer ownership moves into the read-back; the fence is shared between the read-back and the
    // weak entry in `fences_`.
    return std::make_unique<GlReadback>(std::move(buffer), size, std::move(fence));
}

// Answers are gathered first and callbacks run only after `erase_if` has finished. That way a
// callback that starts another render cannot push into `fences_` while it is being filtered.
void GlPictureGpu::poll() {
    std::vector<std::pair<std::shared_ptr<Fence>, bool>> answered;
    std::erase_if(fences_, [&](const std::weak_ptr<Fence>& weak) {
        auto f = weak.lock();
        if (!f) return true;
        if (!f->sync) {
            answered.emplace_back(std::move(f), false);
            return true;
        }
        // A zero timeout never blocks. TIMEOUT_EXPIRED keeps the fence for a later poll; an
        // already-signalled or satisfied fence answers true, and WAIT_FAILED answers false.
        const GLenum s = glClientWaitSync(f->sync, 0, 0);
        if (s == GL_TIMEOUT_EXPIRED) return false;
        answered.emplace_back(std::move(f), s != GL_WAIT_FAILED);
        return true;
    });
    // Clearing `on_mapped` before the call means a fence can answer at most once.
    for (auto& [f, ok] : answered)
        if (f->on_mapped) std::exchange(f->on_mapped, {})(ok);
}

} // namespace tarvek::app
