// STEP import against an open CAD kernel (OpenCASCADE): read + transfer + mesh at the same tolerance
// (0.01 mm, 15°), files alternating in one run. Built only when the kernel's development packages are
// on the machine; the set-up script does not install them.
//
//   step_compare_bench [--data=DIR] [--runs=N]
//
// Per file: best time of N runs of each, their ratio, triangle counts and bounding boxes side by side,
// and the largest box difference as a share of the box diagonal; then the totals.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <zlib.h>

#include <BRepMesh_IncrementalMesh.hxx>
#include <BRep_Tool.hxx>
#include <IFSelect_ReturnStatus.hxx>
#include <Poly_Triangulation.hxx>
#include <STEPControl_Reader.hxx>
#include <TopExp_Explorer.hxx>
#include <TopLoc_Location.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Shape.hxx>

#include "step/reader.h"
#include "step_files.h"

namespace fs = std::filesystem;
using namespace tarvek::step;

namespace {

struct Run {
    double ms = 1e300;
    std::uint64_t triangles = 0;
    std::array<double, 6> box{};
    bool ok = false;
};

Run ours(const std::string& bytes, int runs) {
    Run best;
    for (int r = 0; r < runs; ++r) {
        const double a = tarvek::bench::now_ms();
        auto m = read_step_model(bytes, TessellationOptions{0.01, 15.0, 12'000'000}, {});
        best.ms = std::min(best.ms, tarvek::bench::now_ms() - a);
        if (!m.ok()) continue;
        best.ok = true;
        best.triangles = m->second.triangles;
        best.box = {m->first.bounds_min[0], m->first.bounds_min[1], m->first.bounds_min[2],
                    m->first.bounds_max[0], m->first.bounds_max[1], m->first.bounds_max[2]};
    }
    return best;
}

// The kernel reads from a path; a gzip file is handed over unpacked.
Run kernel(const std::string& path, int runs) {
    Run best;
    for (int r = 0; r < runs; ++r) {
        const double a = tarvek::bench::now_ms();
        STEPControl_Reader reader;
        if (reader.ReadFile(path.c_str()) != IFSelect_RetDone) continue;
        reader.TransferRoots();
        const TopoDS_Shape shape = reader.OneShape();
        BRepMesh_IncrementalMesh mesh(shape, 0.01, false, 15.0 * M_PI / 180.0, true);
        best.ms = std::min(best.ms, tarvek::bench::now_ms() - a);
        best.ok = true;
        // Triangles and the box of the mesh's own nodes, as ours are counted and measured.
        std::uint64_t n = 0;
        best.box = {1e300, 1e300, 1e300, -1e300, -1e300, -1e300};
        for (TopExp_Explorer e(shape, TopAbs_FACE); e.More(); e.Next()) {
            TopLoc_Location loc;
            const Handle(Poly_Triangulation) t = BRep_Tool::Triangulation(TopoDS::Face(e.Current()), loc);
            if (t.IsNull()) continue;
            n += std::uint64_t(t->NbTriangles());
            const gp_Trsf trsf = loc.Transformation();
            for (int i = 1; i <= t->NbNodes(); ++i) {
                const gp_Pnt p = t->Node(i).Transformed(trsf);
                const double c[3] = {p.X(), p.Y(), p.Z()};
                for (int k = 0; k < 3; ++k) {
                    best.box[k] = std::min(best.box[k], c[k]);
                    best.box[k + 3] = std::max(best.box[k + 3], c[k]);
                }
            }
        }
        best.triangles = n;
    }
    return best;
}

double box_difference(const std::array<double, 6>& a, const std::array<double, 6>& b) {
    const double d = std::hypot(b[3] - b[0], b[4] - b[1], b[5] - b[2]);
    double worst = 0;
    for (int i = 0; i < 6; ++i)
        worst = std::max(worst, std::abs(a[i] - b[i]));
    return d > 0 ? worst / d : 0;
}

} // namespace

int main(int argc, char** argv) {
    fs::path data = "../shared/data/step";
    int runs = 3;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--data=", 0) == 0)
            data = a.substr(7);
        else if (a.rfind("--runs=", 0) == 0)
            runs = std::max(1, std::stoi(a.substr(7)));
    }
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(data)) {
        std::string ext = e.path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        if (e.is_regular_file() && (ext == ".step" || ext == ".stp" || ext == ".stpz"))
            files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    const fs::path tmp = fs::temp_directory_path() / "tarvek-step-compare.step";
    double total_ours = 0, total_kernel = 0;
    fmt::print("{:<44} {:>9} {:>9} {:>6} {:>9} {:>9} {:>6} {:>9}\n", "file", "ours ms", "kernel ms", "ratio",
               "ours tri", "kern tri", "tri x", "box diff");
    for (const fs::path& f : files) {
        const std::string bytes = tarvek::bench::read_step_bytes(f);
        {
            std::ofstream out(tmp, std::ios::binary);
            out << bytes;
        }
        // Alternate: one of ours, one of the kernel's, so load changes hit both alike.
        Run o, k;
        for (int r = 0; r < runs; ++r) {
            const Run a = ours(bytes, 1);
            const Run b = kernel(tmp.string(), 1);
            if (a.ms < o.ms) o = a;
            if (b.ms < k.ms) k = b;
        }
        if (!o.ok || !k.ok) {
            fmt::print("{:<44} failed (ours {}, kernel {})\n", f.filename().string(), o.ok, k.ok);
            continue;
        }
        total_ours += o.ms;
        total_kernel += k.ms;
        fmt::print("{:<44} {:>9.1f} {:>9.1f} {:>6.2f} {:>9} {:>9} {:>6.2f} {:>8.4f}%\n",
                   f.filename().string(), o.ms, k.ms, k.ms / o.ms, o.triangles, k.triangles,
                   double(k.triangles) / double(std::max<std::uint64_t>(o.triangles, 1)),
                   100 * box_difference(o.box, k.box));
        fmt::print("  ours   [{:.3f} {:.3f} {:.3f}] .. [{:.3f} {:.3f} {:.3f}]\n", o.box[0], o.box[1],
                   o.box[2], o.box[3], o.box[4], o.box[5]);
        fmt::print("  kernel [{:.3f} {:.3f} {:.3f}] .. [{:.3f} {:.3f} {:.3f}]\n", k.box[0], k.box[1],
                   k.box[2], k.box[3], k.box[4], k.box[5]);
    }
    fs::remove(tmp);
    fmt::print("total: ours {:.1f} ms, kernel {:.1f} ms, kernel / ours = {:.2f}\n", total_ours, total_kernel,
               total_kernel / std::max(total_ours, 1e-9));
    return 0;
}
