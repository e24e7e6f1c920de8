#include "render/model_renderer.h"

#include <cmath>

namespace tarvek::render {

CameraAxes camera_axes(const Camera3d& c) {
    const double sy = std::sin(c.yaw), cy = std::cos(c.yaw), sp = std::sin(c.pitch), cp = std::cos(c.pitch);
    return {{sy * sp, -cy * sp, cp}, {cy, sy, 0.0}, {-sy * cp, cy * cp, sp}};
}

std::array<double, 3> camera_eye(const Camera3d&, const std::array<double, 3>&, double) {
    return {};
}

std::array<float, 16> camera_view_proj(const Camera3d&, const std::array<double, 3>&, double, double) {
    return {};
}

Result<ModelRenderer, NoGpu> ModelRenderer::make() {
    return ModelRenderer{};
}

void ModelRenderer::upload_model(const ModelInput&) {}
void ModelRenderer::set_decals(std::vector<DecalInput>) {}
void ModelRenderer::clear() {
    model.reset();
    decals.clear();
}
Result<void, NoGpu> ModelRenderer::draw(const Camera3d&, const ModelDraw&) {
    return {};
}
void ModelRenderer::present() const {}

} // namespace tarvek::render
