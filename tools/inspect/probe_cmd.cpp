// tarvek-inspect probe PATH --at X,Y [--layer NAME]... [--step NAME] [--tolerance MM] [--snap-radius MM]
//
// Prints what the design's hit tests answer at one board point given in millimetres: per layer (the
// named ones, else every layer of the board) the topmost shape within the tolerance, whether the copper
// exactly there is positive, and the pad under the point; then where snapping (every kind switched on,
// over those layers in board order, radius 0.5 mm unless given) pulls the point.

#include "inspect.h"

#include <algorithm>
#include <cmath>
#include <iostream>

#include "base/text.h"
#include "design/design.h"
#include "odb/text/numbers.h"

namespace tarvek::inspect {
namespace {

// Gives each feature kind its lowercase label for the JSON output; the return after the switch
// covers any value that is none of the listed kinds.
const char* kind_text(board::FeatureKind kind) {
    switch (kind) {
    case board::FeatureKind::Line:
        return "line";
    case board::FeatureKind::Pad:
        return "pad";
    case board::FeatureKind::Arc:
        return "arc";
    case board::FeatureKind::Text:
        return "text";
    case board::FeatureKind::Barcode:
        return "barcode";
    case board::FeatureKind::Surface:
        return "surface";
    case board::FeatureKind::PlaneFill:
        return "plane_fill";
    }
    return "unknown";
}

// Reads a millimetre value and returns it in nanometres, rounded, for example "1.5" gives
// 1'500'000. Values whose magnitude is over 1e9 mm are rejected, so the product stays far inside
// the int64 range. A negative value passes here, so callers that need a non-negative one check it
// themselves.
std::optional<std::int64_t> mm_to_nm(std::string_view text) {
    auto v = odb::parse_finite_float(text);
    if (!v || std::fabs(*v) > 1e9) return std::nullopt;
    return board::round_i64(*v * 1e6);
}

// A missing index (no hit) becomes JSON null; a present index is used directly as a position in
// the layer's shapes. A shape with no feature record gets a null "feature" rather than the marker
// value.
Json shape_json(const board::BoardLayer& layer, std::optional<std::uint64_t> index) {
    if (!index) return Json(nullptr);
    const board::FeatureGeometry& s = layer.shapes[*index];
    Json out{{"shape", *index}, {"kind", kind_text(s.kind)}, {"negative", s.negative}};
    out["feature"] = s.feature == board::FeatureGeometry::kNoFeature ? Json(nullptr) : Json(s.feature);
    return out;
}

} // namespace

int probe_command(int argc, char** argv) {
    const char* usage =
        "usage: tarvek-inspect probe PATH --at X,Y [--layer NAME]... [--step NAME] [--tolerance MM] "
        "[--snap-radius MM]";
    std::optional<std::string> path, wanted_step;
    std::optional<std::int64_t> x, y;
    // Both distances are in nanometres: a tolerance of 0 asks about the exact point, and the snap
    // radius defaults to 500'000 nm, which is 0.5 mm.
    std::int64_t tolerance = 0;
    std::int64_t snap_radius = 500'000;
    std::vector<std::string> names;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--at" && i + 1 < argc) {
            const std::string v = argv[++i];
            // The value is split at its first comma, so "-1.5,2" gives x = -1.5 mm and y = 2 mm,
            // and a value with no comma is a usage error.
            const auto comma = v.find(',');
            if (comma == std::string::npos) return fail(usage);
            x = mm_to_nm(std::string_view(v).substr(0, comma));
            y = mm_to_nm(std::string_view(v).substr(comma + 1));
            if (!x || !y) return fail(usage);
        } else if (a == "--layer" && i + 1 < argc) {
            names.push_back(argv[++i]);
        } else if (a == "--step" && i + 1 < argc) {
            wanted_step = argv[++i];
        } else if (a == "--tolerance" && i + 1 < argc) {
            auto t = mm_to_nm(argv[++i]);
            // mm_to_nm accepts negative numbers, so a negative tolerance or radius is refused
            // here.
            if (!t || *t < 0) return fail(usage);
            tolerance = *t;
        } else if (a == "--snap-radius" && i + 1 < argc) {
            auto r = mm_to_nm(argv[++i]);
            if (!r || *r < 0) return fail(usage);
            snap_radius = *r;
        } else if (!path) {
            path = a;
        } else {
            return fail(usage);
        }
    }
    // --at has no default; without a point nothing is probed.
    if (!path || !x || !y) return fail(usage);
    auto loaded = load_design(*path, wanted_step);
    if (!loaded) return fail(loaded.error());
    const design::Design& d = *loaded;

    Json layers = Json::array();
    // Board indices of the layers reported, in board order; the snap search below runs over
    // exactly these layers.
    std::vector<std::uint64_t> probed;
    for (std::size_t i = 0; i < d.board.layers.size(); ++i) {
        const board::BoardLayer& layer = d.board.layers[i];
        // Names match case-insensitively, and a name that matches no layer is simply skipped, with
        // no error. Because the loop walks the board's layers, a repeated name still reports its
        // layer once.
        if (!names.empty() && std::none_of(names.begin(), names.end(), [&](const std::string& n) {
                return eq_ignore_case(n, layer.name);
            }))
            continue;
        probed.push_back(i);
        Json entry{{"name", layer.name}};
        entry["feature"] = shape_json(layer, d.feature_at(i, *x, *y, tolerance));
        entry["positive"] = d.is_positive_at(i, *x, *y, true);
        entry["pad"] = shape_json(layer, d.pad_at(i, *x, *y, tolerance));
        layers.push_back(std::move(entry));
    }
    // Coordinates go back out in millimetres, so the point is echoed after rounding to whole
    // nanometres.
    Json out{{"at_mm", Json::array({double(*x) / 1e6, double(*y) / 1e6})},
             {"tolerance_mm", double(tolerance) / 1e6}};
    out["layers"] = std::move(layers);
    const design::SnapResult snap = d.find_snap(probed, *x, *y, snap_radius, design::SnapKinds::all());
    // No snap target within the radius is printed as null, not as a kind of "None".
    if (snap.kind == design::SnapKind::None)
        out["snap"] = nullptr;
    else
        out["snap"] = Json{{"kind", std::string(design::snap_kind_label(snap.kind))},
                           {"at_mm", Json::array({double(snap.x) / 1e6, double(snap.y) / 1e6})}};
    std::cout << out.dump(2) << "\n";
    return 0;
}

} // namespace tarvek::inspect
