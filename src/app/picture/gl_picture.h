#pragma once
// The picture copy on the window's OpenGL ES 3.0 context: the scene is drawn by the window's UI
// renderer into an RGBA8 texture, read into a pixel buffer without waiting, and a fence tells later
// polls when the buffer can be mapped. Used on the thread whose context is current (the UI thread).

#include <memory>
#include <vector>

#include "app/picture/picture_copy.h"
#include "ui/gl_renderer.h"

namespace tarvek::app {

class GlPictureGpu final : public PictureGpu {
public:
    explicit GlPictureGpu(ui::GlRenderer& renderer) : renderer_(renderer) {}

    ColourFormat target_format() const override { return ColourFormat::Rgba8Unorm; }
    std::uint32_t max_texture_side() const override;
    bool rows_bottom_up() const override { return true; }
    std::unique_ptr<PictureReadback> render(ui::UiCtx& ui, const PictureRequest& request,
                                            std::uint32_t padded_row,
                                            std::function<void(bool)> on_mapped) override;
    void poll() override;

    struct Fence; // a read-back's fence and its answer, shared with the read-back

private:
    ui::GlRenderer& renderer_;
    std::vector<std::weak_ptr<Fence>> fences_; // of read-backs still alive
};

} // namespace tarvek::app
