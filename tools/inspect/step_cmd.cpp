// tarvek-inspect step FILE [--png OUT.png] [--view iso|top|bottom|front|side] [--size PX]
// (FILE may be a folder holding one .step or .stp file.) Imports a STEP model as the 3D-model operation does
// (0.01 mm, 15°, 12 M triangles) and prints
// {"summary","parts","solids","faces","triangles","open_edges","bounds_mm","length_unit_mm",
//  "angle_unit_rad","unsupported","read_ms","mesh_ms"}. open_edges counts triangle edges of closed
// shells used once after welding equal positions (to 0.1 µm). --png draws the mesh flat-shaded with a
// z-buffer, for checking a model by eye.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>

#include <fmt/format.h>

#include "engine/model3d.h"
#include "inspect.h"
#include "raster/raster.h"
#include "step/reader.h"

namespace tarvek::inspect {

namespace {

// The name is taken by value so it can be lower-cased without touching the caller's string. The
// suffix must be strictly shorter than the name, so "Board.STP" matches but a bare ".step" does
// not.
bool is_step_name(std::string name) {
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    for (const char* ext : {".step", ".stp"})
        if (name.size() > std::strlen(ext) &&
            name.compare(name.size() - std::strlen(ext), std::string::npos, ext) == 0)
            return true;
    return false;
}

// Rotates positions into view space, scales the larger screen extent to size − 20 pixels and
// centres the shape. It then rasterises each triangle by barycentric weights against a z-buffer in
// which larger depth is nearer. Any other view name, "top" included, keeps the identity, which
// looks down the model's z.
void render(const step::Mesh3d& m, const std::string& view, std::uint32_t size, const std::string& path) {
    // View rotation: rows are the screen x, screen y (up) and depth (towards the viewer) axes.
    double R[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    if (view == "iso") {
        constexpr double kPi4 = 0.78539816339744830962;
        // b = atan(1/√2) ≈ 35.26°, so t = −(90° − b) ≈ −54.74°. R = Rx·Rz applied to column
        // vectors, so the −45° turn about z comes first.
        const double a = -kPi4, b = std::atan(1 / std::sqrt(2.0));
        const double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
        // rotate about z by a, then tilt about x by -(90° - b)
        double Rz[3][3] = {{ca, -sa, 0}, {sa, ca, 0}, {0, 0, 1}};
        double t = -(kPi4 * 2 - b);
        double Rx[3][3] = {{1, 0, 0}, {0, std::cos(t), -std::sin(t)}, {0, std::sin(t), std::cos(t)}};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                R[i][j] = 0;
                for (int k = 0; k < 3; ++k)
                    R[i][j] += Rx[i][k] * Rz[k][j];
            }
        (void)cb;
        (void)sb;
    } else if (view == "bottom") {
        // Negating screen y and depth views the model from below with x unchanged.
        double B[3][3] = {{1, 0, 0}, {0, -1, 0}, {0, 0, -1}};
        std::copy(&B[0][0], &B[0][0] + 9, &R[0][0]);
    } else if (view == "front") {
        // Screen y is the model's z and depth is −y, so the viewer sits on the −y side.
        double F[3][3] = {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}};
        std::copy(&F[0][0], &F[0][0] + 9, &R[0][0]);
    } else if (view == "side") {
        // Screen x is the model's y, screen y is z and depth is x, so the viewer sits on the +x
        // side.
        double S[3][3] = {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}};
        std::copy(&S[0][0], &S[0][0] + 9, &R[0][0]);
    }
    std::vector<std::array<double, 3>> p(m.positions.size());
    // Only the screen x and y extents are tracked; depth needs no range because it is only
    // compared.
    double lo[2] = {INFINITY, INFINITY}, hi[2] = {-INFINITY, -INFINITY};
    for (std::size_t i = 0; i < p.size(); ++i) {
        for (int r = 0; r < 3; ++r)
            p[i][r] = R[r][0] * m.positions[i][0] + R[r][1] * m.positions[i][1] + R[r][2] * m.positions[i][2];
        for (int r = 0; r < 2; ++r) {
            lo[r] = std::min(lo[r], p[i][r]);
            hi[r] = std::max(hi[r], p[i][r]);
        }
    }
    // Taking the larger extent keeps the aspect ratio. The 1e-9 floor stops a single-point model
    // from dividing by zero.
    const double span = std::max({hi[0] - lo[0], hi[1] - lo[1], 1e-9});
    // Example: size 800 and a 50 mm span give 780 / 50 = 15.6 px per mm, leaving 10 px on each
    // side.
    const double scale = (size - 20) / span;
    // Centres the shorter axis. Example: a 50 × 25 mm model at 800 px gives oy = (800 − 390) / 2 =
    // 205.
    const double ox = (size - (hi[0] - lo[0]) * scale) / 2, oy = (size - (hi[1] - lo[1]) * scale) / 2;
    // Every channel starts at 40 (dark grey), then the loop below makes alpha opaque.
    std::vector<std::uint8_t> rgba(std::size_t(size) * size * 4, 40);
    for (std::size_t i = 3; i < rgba.size(); i += 4)
        rgba[i] = 255;
    // Starts at −∞ so the first triangle covering a pixel always wins.
    std::vector<double> zbuf(std::size_t(size) * size, -INFINITY);
    const double light[3] = {0.3, 0.5, 0.81};
    // Stops at the last complete triangle, so trailing indices are ignored.
    for (std::size_t t = 0; t * 3 + 2 < m.indices.size(); ++t) {
        const std::uint32_t ia = m.indices[t * 3], ib = m.indices[t * 3 + 1], ic = m.indices[t * 3 + 2];
        double sx[3], sy[3], sz[3];
        const std::uint32_t idx[3] = {ia, ib, ic};
        for (int k = 0; k < 3; ++k) {
            sx[k] = ox + (p[idx[k]][0] - lo[0]) * scale;
            // Image rows grow downward while screen y points up.
            sy[k] = size - (oy + (p[idx[k]][1] - lo[1]) * scale);
            sz[k] = p[idx[k]][2];
        }
        // Normal in view space from the triangle; back faces drawn darker (they show holes in shells).
        double ux = p[ib][0] - p[ia][0], uy = p[ib][1] - p[ia][1], uz = p[ib][2] - p[ia][2];
        double vx = p[ic][0] - p[ia][0], vy = p[ic][1] - p[ia][1], vz = p[ic][2] - p[ia][2];
        double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
        double nl = std::sqrt(nx * nx + ny * ny + nz * nz);
        // Skips degenerate triangles, whose normal length is zero or NaN.
        if (!(nl > 0)) continue;
        nx /= nl, ny /= nl, nz /= nl;
        // Front faces get Lambert shading with a floor of 0.35; the light vector has length about
        // 1 (0.09 + 0.25 + 0.6561). Back faces get a flat 0.25.
        double shade =
            nz >= 0 ? 0.35 + 0.65 * std::max(0.0, nx * light[0] + ny * light[1] + nz * light[2]) : 0.25;
        // The first vertex's colour is used for the whole triangle. Back faces keep only its green
        // and use red 255·0.25 ≈ 63 and blue 40.
        const auto& c = m.colours[ia];
        const std::uint8_t col[3] = {std::uint8_t(nz >= 0 ? c[0] * shade : 255 * shade),
                                     std::uint8_t(c[1] * shade), std::uint8_t(nz >= 0 ? c[2] * shade : 40)};
        const int x0 = std::max(0, int(std::floor(std::min({sx[0], sx[1], sx[2]}))));
        const int x1 = std::min(int(size) - 1, int(std::ceil(std::max({sx[0], sx[1], sx[2]}))));
        const int y0 = std::max(0, int(std::floor(std::min({sy[0], sy[1], sy[2]}))));
        const int y1 = std::min(int(size) - 1, int(std::ceil(std::max({sy[0], sy[1], sy[2]}))));
        // Twice the signed area. The weights are divided by it, so either winding gives
        // non-negative weights inside the triangle.
        const double area = (sx[1] - sx[0]) * (sy[2] - sy[0]) - (sx[2] - sx[0]) * (sy[1] - sy[0]);
        if (area == 0) continue;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                const double px = x + 0.5, py = y + 0.5;
                double w0 = ((sx[1] - px) * (sy[2] - py) - (sx[2] - px) * (sy[1] - py)) / area;
                double w1 = ((sx[2] - px) * (sy[0] - py) - (sx[0] - px) * (sy[2] - py)) / area;
                double w2 = 1 - w0 - w1;
                if (w0 < 0 || w1 < 0 || w2 < 0) continue;
                // Depth can be interpolated linearly in screen space because the projection is
                // orthographic.
                const double z = w0 * sz[0] + w1 * sz[1] + w2 * sz[2];
                const std::size_t i = std::size_t(y) * size + std::size_t(x);
                if (z <= zbuf[i]) continue;
                zbuf[i] = z;
                rgba[i * 4] = col[0];
                rgba[i * 4 + 1] = col[1];
                rgba[i * 4 + 2] = col[2];
            }
    }
    auto img = raster::Image::from_rgba(size, size, rgba);
    auto w = img.write_png(path);
    // A PNG failure is only reported on stderr, and the command still exits with 0.
    if (!w) std::cerr << w.error() << "\n";
}

} // namespace

int step_command(int argc, char** argv) {
    std::optional<std::string> path, png;
    std::string view = "iso";
    std::uint32_t size = 800;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--png" && i + 1 < argc)
            png = argv[++i];
        else if (a == "--view" && i + 1 < argc)
            view = argv[++i];
        else if (a == "--size" && i + 1 < argc)
            size = std::uint32_t(std::clamp(std::atoi(argv[++i]), 64, 4096));
        else if (!path)
            path = a;
        else
            return fail("usage: tarvek-inspect step FILE [--png OUT.png] [--view iso|top|bottom|front|side]");
    }
    if (!path)
        return fail("usage: tarvek-inspect step FILE [--png OUT.png] [--view iso|top|bottom|front|side]");
    // A folder holding one model stands for it.
    std::error_code ec;
    // The error_code overloads keep an unreadable folder from throwing. The folder must hold
    // exactly one STEP file; for example, "a.step" and "b.STP" together are refused.
    if (std::filesystem::is_directory(*path, ec)) {
        std::vector<std::string> found;
        for (const auto& e : std::filesystem::directory_iterator(*path, ec))
            if (e.is_regular_file(ec) && is_step_name(e.path().filename().string()))
                found.push_back(e.path().string());
        if (found.size() != 1)
            return fail(
                fmt::format("{}: a folder with {} STEP files; name one of them", *path, found.size()));
        path = found[0];
    }
    auto read = read_whole_file(*path, engine::kMaxModelBytes);
    if (!read) return fail(read.error().text());
    const std::string bytes = std::move(read).value();
    const auto start = std::chrono::steady_clock::now();
    double read_ms = 0;
    bool parsed = false;
    const step::TessellationOptions options{0.01, 15.0, 12'000'000};
    auto result = step::read_step_model(bytes, options, [&](float x) {
        // The first progress report at or above 0.35 is taken as the end of parsing. If none
        // reaches it, read_ms stays 0 and mesh_ms gets the whole time.
        if (!parsed && x >= 0.35f) {
            parsed = true;
            read_ms = ms_since(start);
        }
    });
    const double total_ms = ms_since(start);
    if (!result) return fail(std::string(step::step_error_text(result.error())));
    const auto& [mesh, summary] = *result;
    // Starting from an explicit object makes an empty map print as {} instead of null.
    Json unsupported = Json::object();
    for (const auto& [k, v] : summary.unsupported)
        unsupported[k] = v;
    Json out{{"summary", summary.text()},
             {"parts", summary.parts},
             {"solids", summary.solids},
             {"faces", summary.faces_drawn},
             {"triangles", summary.triangles},
             {"open_edges", step::open_edge_count(mesh)},
             {"bounds_mm",
              {mesh.bounds_min[0], mesh.bounds_min[1], mesh.bounds_min[2], mesh.bounds_max[0],
               mesh.bounds_max[1], mesh.bounds_max[2]}},
             {"length_unit_mm", summary.length_factor},
             {"angle_unit_rad", summary.angle_factor},
             {"unsupported", unsupported},
             {"read_ms", read_ms},
             {"mesh_ms", total_ms - read_ms}};
    // The report is printed before the PNG is drawn, so it appears even if the picture fails.
    std::cout << out.dump(2) << "\n";
    if (png) render(mesh, view, size, *png);
    return 0;
}

} // namespace tarvek::inspect
