// Surfaces of a features file on arbitrary text: every surface becomes nanometre contours (placed
// plainly and rotated, mirrored and scaled), then grown and shrunk; no crash, no undefined
// behaviour, and every contour handed on has at least three points.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "board/surface.h"
#include "odb/read/features.h"

using namespace tarvek::board;
namespace odb = tarvek::odb;

namespace {

void check(const std::vector<Contour>& contours) {
    for (const Contour& c : contours)
        if (c.size() < 3) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    odb::Diagnostics findings;
    const odb::FeatureFile file =
        odb::read_features(text, "steps/pcb/layers/top/features", std::nullopt, findings);
    const double unit = file_unit_nm(file.units);

    Transform placed;
    placed.angle = 33.5;
    placed.scale = 1.5;
    placed.x = 1e6;
    placed.y = -2e6;
    placed.mirror = true;

    for (const odb::Feature& f : file.features) {
        if (f.kind != odb::FeatureKind::Surface) continue;
        const std::vector<Contour> plain = surface_contours(file, f, Transform::identity(), unit);
        check(plain);
        check(surface_contours(file, f, placed, unit));

        const std::vector<GeometryPrimitive> prims{Polygon{plain}, Stroke{1000, 0, 0, 5, 5}};
        for (double amount : {2540.0, -2540.0}) {
            const std::vector<GeometryPrimitive> moved = offset_primitives(prims, amount);
            if (moved.size() != prims.size()) __builtin_trap();
            check(std::get<Polygon>(moved[0]).contours);
        }
    }
    (void)profile_contours(file);
    return 0;
}
