// STEP import benchmark.
//
//   step_import_bench [--data=DIR] [--runs=N] [--generate-mb=N] [--holes=N]
//
// For every .step/.stp (and gzip .stpZ) file below DIR: the best import time of N runs (0.01 mm, 15°,
// 12 M triangles) against the time of the parse alone in the same run, triangles and the bounding
// box. Then a generated file of about --generate-mb MB (boxes placed by an assembly): parse and
// import time and the peak memory of a process that imports it, against the file's size. Then a
// board body face with --holes round holes: its import time.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <zlib.h>

#include "step/reader.h"
#include "step_files.h"

using namespace tarvek::step;
namespace fs = std::filesystem;

namespace {

// The settings every import here uses: 0.01 mm, 15° and at most 12 million triangles, as in the
// usage text.
const TessellationOptions kOptions{0.01, 15.0, 12'000'000};

// Best parse and import times over the runs, and the figures of the last import that succeeded;
// the times start at 1e300 so the first run always replaces them.
struct Timing {
    double parse_ms = 1e300, import_ms = 1e300;
    std::uint64_t triangles = 0;
    std::array<double, 6> box{};
    std::string summary;
};

// Times a parse and then a full import of the same bytes in each run and keeps each minimum on its
// own, so the two best times may come from different runs. A failed import still counts toward the
// best import time; triangles, box and summary keep their defaults if no run succeeded.
Timing measure(const std::string& bytes, int runs) {
    Timing t;
    for (int r = 0; r < runs; ++r) {
        double a = tarvek::bench::now_ms();
        // The parse result is not used; only its time is wanted.
        auto f = parse_exchange_file(bytes, {});
        t.parse_ms = std::min(t.parse_ms, tarvek::bench::now_ms() - a);
        a = tarvek::bench::now_ms();
        auto m = read_step_model(bytes, kOptions, {});
        t.import_ms = std::min(t.import_ms, tarvek::bench::now_ms() - a);
        if (m.ok()) {
            t.triangles = m->second.triangles;
            t.box = {m->first.bounds_min[0], m->first.bounds_min[1], m->first.bounds_min[2],
                     m->first.bounds_max[0], m->first.bounds_max[1], m->first.bounds_max[2]};
            t.summary = m->second.text();
        }
    }
    return t;
}

// ---- generated files

struct Gen {
    // The DATA section built so far, one instance per line.
    std::string data;
    // Number the next instance gets; numbers start at 1 and grow by one per add.
    int next = 1;
    // Appends "#n=body;" and returns n, so an inner call's number is ready to be written into the
    // outer instance's text.
    int add(const std::string& body) {
        data += fmt::format("#{}={};\n", next, body);
        return next++;
    }
    int point(double x, double y, double z) {
        return add(fmt::format("CARTESIAN_POINT('',({:.6f},{:.6f},{:.6f}))", x, y, z));
    }
    // One decimal place is exact for every direction passed here, whose components are always 0 or
    // ±1: placement axes, face normals and the sides of boxes and the board.
    int dir(double x, double y, double z) {
        return add(fmt::format("DIRECTION('',({:.1f},{:.1f},{:.1f}))", x, y, z));
    }
    // A placement at (x, y, z) with +z as its axis and +x as its reference direction; adds four
    // instances and returns the last.
    int axis(double x, double y, double z) {
        const int p = point(x, y, z), a = dir(0, 0, 1), r = dir(1, 0, 0);
        return add(fmt::format("AXIS2_PLACEMENT_3D('',#{},#{},#{})", p, a, r));
    }
    // Wraps the instances in a minimal exchange-file frame naming the AUTOMOTIVE_DESIGN schema and
    // no other header entries.
    std::string text() const {
        return "ISO-10303-21;\nHEADER;\nFILE_SCHEMA(('AUTOMOTIVE_DESIGN'));\nENDSEC;\nDATA;\n" + data +
               "ENDSEC;\nEND-ISO-10303-21;\n";
    }
};

// A box solid with its own vertices and edges; returns the MANIFOLD_SOLID_BREP.
int box(Gen& g, double x0, double y0, double z0, double s) {
    // Corners 0–3 form the bottom square and 4–7 the top one, each counter-clockwise seen from +z.
    const double v[8][3] = {
        {x0, y0, z0},     {x0 + s, y0, z0},     {x0 + s, y0 + s, z0},     {x0, y0 + s, z0},
        {x0, y0, z0 + s}, {x0 + s, y0, z0 + s}, {x0 + s, y0 + s, z0 + s}, {x0, y0 + s, z0 + s}};
    // Every face lists its corners counter-clockwise as seen from outside; the bottom face runs 0,
    // 3, 2, 1 because it is seen from below.
    const int faces[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4},
                             {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
    // Outward normal of each face, in the order of `faces`; it becomes the axis of the face's
    // plane.
    const double normals[6][3] = {{0, 0, -1}, {0, 0, 1}, {0, -1, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}};
    // Instance numbers of the eight VERTEX_POINTs, indexed like `v`.
    int vid[8];
    for (int i = 0; i < 8; ++i)
        vid[i] = g.add(fmt::format("VERTEX_POINT('',#{})", g.point(v[i][0], v[i][1], v[i][2])));
    // Edges made so far, keyed by their corner pair in the direction they were created. With every
    // face counter-clockwise from outside, the second face to use an edge walks it from b to a and
    // takes it reversed (.F.), so each of the 12 edges is written once.
    std::vector<std::pair<std::pair<int, int>, int>> edges;
    std::string refs;
    for (int f = 0; f < 6; ++f) {
        std::string oes;
        for (int k = 0; k < 4; ++k) {
            const int a = faces[f][k], b = faces[f][(k + 1) % 4];
            int e = 0;
            bool fwd = true;
            // A linear search is enough: there are at most 12 entries.
            for (auto& [key, id] : edges) {
                if (key == std::pair{a, b}) e = id;
                if (key == std::pair{b, a}) e = id, fwd = false;
            }
            if (!e) {
                // The edge runs along one axis, so dividing by s gives a unit direction and the
                // vector's length s spans the edge exactly.
                const double dx = v[b][0] - v[a][0], dy = v[b][1] - v[a][1], dz = v[b][2] - v[a][2];
                const int vec = g.add(fmt::format("VECTOR('',#{},{:.6f})", g.dir(dx / s, dy / s, dz / s), s));
                const int line =
                    g.add(fmt::format("LINE('',#{},#{})", g.point(v[a][0], v[a][1], v[a][2]), vec));
                e = g.add(fmt::format("EDGE_CURVE('',#{},#{},#{},.T.)", vid[a], vid[b], line));
                edges.push_back({{a, b}, e});
            }
            oes += fmt::format("{}#{}", oes.empty() ? "" : ",",
                               g.add(fmt::format("ORIENTED_EDGE('',*,*,#{},{})", e, fwd ? ".T." : ".F.")));
        }
        const int loop = g.add("EDGE_LOOP('',(" + oes + "))");
        const int bound = g.add(fmt::format("FACE_OUTER_BOUND('',#{},.T.)", loop));
        const double* n = normals[f];
        // The plane passes through the face's first corner; its reference direction is left unset
        // ($).
        const int o = g.point(v[faces[f][0]][0], v[faces[f][0]][1], v[faces[f][0]][2]);
        const int pl = g.add(
            fmt::format("PLANE('',#{})",
                        g.add(fmt::format("AXIS2_PLACEMENT_3D('',#{},#{},$)", o, g.dir(n[0], n[1], n[2])))));
        refs += fmt::format("{}#{}", refs.empty() ? "" : ",",
                            g.add(fmt::format("ADVANCED_FACE('',(#{}),#{},.T.)", bound, pl)));
    }
    // The six faces form one closed shell, wrapped as a solid whose number is returned.
    return g.add(fmt::format("MANIFOLD_SOLID_BREP('',#{})", g.add("CLOSED_SHELL('',(" + refs + "))")));
}

// Writes a millimetre length unit and a radian angle unit and returns a 3D representation context
// that assigns both.
int unit_context(Gen& g) {
    const int mm = g.add("( LENGTH_UNIT() NAMED_UNIT(*) SI_UNIT(.MILLI.,.METRE.) )");
    const int rad = g.add("( NAMED_UNIT(*) PLANE_ANGLE_UNIT() SI_UNIT($,.RADIAN.) )");
    return g.add(fmt::format("( GEOMETRIC_REPRESENTATION_CONTEXT(3) GLOBAL_UNIT_ASSIGNED_CONTEXT((#{},#{})) "
                             "REPRESENTATION_CONTEXT('','') )",
                             mm, rad));
}

// About `mb` megabytes: distinct box parts, each in its own representation placed by one assembly.
std::string generate_boxes(double mb) {
    Gen g;
    // Every representation below shares this one context.
    const int ctx = unit_context(g);
    // The assembly's own representation, holding only the origin placement.
    const int assy = g.add(fmt::format("SHAPE_REPRESENTATION('',(#{}),#{})", g.axis(0, 0, 0), ctx));
    int i = 0;
    // Stops once the text reaches mb × 10^6 bytes, so the file ends at most one box's instances
    // past the target.
    while (double(g.data.size()) < mb * 1e6) {
        // Side lengths cycle through 1.0, 1.1 … 1.6 by i % 7; each box is built at the origin and
        // moved by its placement.
        const int solid = box(g, 0, 0, 0, 1 + (i % 7) * 0.1);
        const int rep = g.add(fmt::format("ADVANCED_BREP_SHAPE_REPRESENTATION('',(#{}),#{})", solid, ctx));
        // Box i goes on a grid of 300 per row, 3 apart: i = 301 lands at (3, 3, 0). The largest
        // side is 1.6, so boxes never overlap.
        const int a = g.axis(0, 0, 0), b = g.axis((i % 300) * 3.0, (i / 300) * 3.0, 0);
        // Maps the origin placement a onto b, moving the part into its grid cell.
        const int t = g.add(fmt::format("ITEM_DEFINED_TRANSFORMATION('','',#{},#{})", a, b));
        // Links each part's representation to the assembly's through that transformation.
        g.add(fmt::format("( REPRESENTATION_RELATIONSHIP('','',#{},#{}) "
                          "REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION(#{}) "
                          "SHAPE_REPRESENTATION_RELATIONSHIP() )",
                          rep, assy, t));
        ++i;
    }
    return g.text();
}

// A 1.6 mm board body whose top face has `holes` round holes of 0.3 mm radius.
std::string generate_board(int holes) {
    Gen g;
    const int ctx = unit_context(g);
    // Holes lie on a square grid of `side` columns: 20000 holes give ceil(141.42) = 142 columns
    // and 141 rows, the last row partly filled.
    const int side = int(std::ceil(std::sqrt(double(holes))));
    // The grid plus a 1 mm margin on each side: with 142 columns the face is 144 mm square and
    // hole centres run from 1.5 to 142.5 mm.
    const double pitch = 1.0, w = side * pitch + 2;
    const int c0 = g.add(fmt::format("VERTEX_POINT('',#{})", g.point(0, 0, 1.6)));
    const int c1 = g.add(fmt::format("VERTEX_POINT('',#{})", g.point(w, 0, 1.6)));
    const int c2 = g.add(fmt::format("VERTEX_POINT('',#{})", g.point(w, w, 1.6)));
    const int c3 = g.add(fmt::format("VERTEX_POINT('',#{})", g.point(0, w, 1.6)));
    // Corner coordinates in the order of c0–c3, counter-clockwise seen from +z, walked to build
    // the outer loop.
    const double cs[4][2] = {{0, 0}, {w, 0}, {w, w}, {0, w}};
    const int cv[4] = {c0, c1, c2, c3};
    std::string oes;
    for (int k = 0; k < 4; ++k) {
        const double* a = cs[k];
        const double* b = cs[(k + 1) % 4];
        // Each side is axis-aligned, so dividing by w gives a direction of 0 or ±1.
        const int vec =
            g.add(fmt::format("VECTOR('',#{},1.)", g.dir((b[0] - a[0]) / w, (b[1] - a[1]) / w, 0)));
        const int line = g.add(fmt::format("LINE('',#{},#{})", g.point(a[0], a[1], 1.6), vec));
        const int e = g.add(fmt::format("EDGE_CURVE('',#{},#{},#{},.T.)", cv[k], cv[(k + 1) % 4], line));
        oes += fmt::format("{}#{}", oes.empty() ? "" : ",",
                           g.add(fmt::format("ORIENTED_EDGE('',*,*,#{},.T.)", e)));
    }
    // The outer bound comes first in the face's bound list; hole bounds are appended after it.
    std::string bounds = fmt::format(
        "#{}", g.add(fmt::format("FACE_OUTER_BOUND('',#{},.T.)", g.add("EDGE_LOOP('',(" + oes + "))"))));
    for (int h = 0; h < holes; ++h) {
        // Hole h sits in column h % side and row h / side; with 142 columns, hole 143 is at (2.5,
        // 2.5).
        const double x = 1.5 + (h % side) * pitch, y = 1.5 + (h / side) * pitch;
        // The circle's one vertex is its point on the reference direction, 0.3 from the centre.
        const int v = g.add(fmt::format("VERTEX_POINT('',#{})", g.point(x + 0.3, y, 1.6)));
        const int circle = g.add(fmt::format("CIRCLE('',#{},0.3)", g.axis(x, y, 1.6)));
        // Start and end are the same vertex, so the edge is the full circle.
        const int e = g.add(fmt::format("EDGE_CURVE('',#{},#{},#{},.T.)", v, v, circle));
        // Used reversed (.F.), so each hole loop runs opposite to the counter-clockwise outer
        // loop.
        const int oe = g.add(fmt::format("ORIENTED_EDGE('',*,*,#{},.F.)", e));
        bounds += fmt::format(",#{}", g.add(fmt::format("FACE_BOUND('',#{},.T.)",
                                                        g.add(fmt::format("EDGE_LOOP('',(#{}))", oe)))));
    }
    // One planar face at z = 1.6 carries the outer bound and every hole bound.
    const int face = g.add(fmt::format("ADVANCED_FACE('',({}),#{},.T.)", bounds,
                                       g.add(fmt::format("PLANE('',#{})", g.axis(0, 0, 1.6)))));
    // A single face cannot close a shell, so it goes into an open shell of a surface model rather
    // than a solid.
    const int shell = g.add(fmt::format("OPEN_SHELL('',(#{}))", face));
    const int model = g.add(fmt::format("SHELL_BASED_SURFACE_MODEL('',(#{}))", shell));
    g.add(fmt::format("MANIFOLD_SURFACE_SHAPE_REPRESENTATION('',(#{}),#{})", model, ctx));
    return g.text();
}

// Peak resident memory (MB) of a child process that reads `path` and imports it.
double peak_mb_of_import(const fs::path& path, double* ms) {
    // The pipe carries the child's import time, one double, back to the parent.
    int fd[2];
    if (pipe(fd) != 0) return -1;
    const pid_t pid = fork();
    // The child reads and imports the file in its own process, so the peak taken below is this
    // import's plus what it inherited at the fork.
    if (pid == 0) {
        close(fd[0]);
        const std::string bytes = tarvek::bench::read_step_bytes(path);
        const double a = tarvek::bench::now_ms();
        auto m = read_step_model(bytes, kOptions, {});
        const double t = tarvek::bench::now_ms() - a;
        // _exit skips the destructors and exit handlers of the copied parent state; status 2 means
        // the time could not be written, 1 a failed import.
        if (write(fd[1], &t, sizeof t) != sizeof t) _exit(2);
        _exit(m.ok() ? 0 : 1);
    }
    // With its write end closed, the parent's read sees end of file if the child ends without
    // writing.
    close(fd[1]);
    double t = 0;
    // A short read leaves -1 as the reported time.
    if (read(fd[0], &t, sizeof t) != sizeof t) t = -1;
    close(fd[0]);
    int status = 0;
    rusage ru{};
    // wait4 reaps the child and fills `ru` with its resource use; ru_maxrss is in kilobytes on
    // Linux, hence the division by 1024.
    wait4(pid, &status, 0, &ru);
    *ms = t;
    return double(ru.ru_maxrss) / 1024.0;
}

} // namespace

int main(int argc, char** argv) {
    std::string data;
    // Defaults: three runs per file and a 20000-hole board; the generated file is tested only when
    // --generate-mb is above zero.
    int runs = 3, holes = 20000;
    double generate_mb = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Options are matched by prefix; anything else prints the usage and exits with 2.
        if (a.rfind("--data=", 0) == 0)
            data = a.substr(7);
        else if (a.rfind("--runs=", 0) == 0)
            runs = std::max(1, std::atoi(a.c_str() + 7));
        else if (a.rfind("--generate-mb=", 0) == 0)
            generate_mb = std::atof(a.c_str() + 14);
        else if (a.rfind("--holes=", 0) == 0)
            holes = std::atoi(a.c_str() + 8);
        else {
            std::fprintf(stderr,
                         "usage: step_import_bench [--data=DIR] [--runs=N] [--generate-mb=N] [--holes=N]\n");
            return 2;
        }
    }
    // Checks over their limits; any one makes the exit status 1.
    int failures = 0;
    // The library pass is skipped when --data is not given or is not a directory.
    if (!data.empty() && fs::is_directory(data)) {
        std::vector<fs::path> files;
        for (const auto& e : fs::recursive_directory_iterator(data)) {
            std::string ext = e.path().extension().string();
            // Extensions are compared in lower case, so .STEP, .Stp and .stpZ all match.
            std::transform(ext.begin(), ext.end(), ext.begin(),
                           [](unsigned char c) { return char(std::tolower(c)); });
            if (e.is_regular_file() && (ext == ".step" || ext == ".stp" || ext == ".stpz"))
                files.push_back(e.path());
        }
        // Sorted paths keep the table in the same order from run to run.
        std::sort(files.begin(), files.end());
        std::printf("%-62s %9s %9s %7s %10s  %s\n", "file", "import_ms", "parse_ms", "ratio", "triangles",
                    "bounds_mm");
        double total = 0;
        for (const auto& f : files) {
            const std::string bytes = tarvek::bench::read_step_bytes(f);
            const Timing t = measure(bytes, runs);
            total += t.import_ms;
            // The ratio is import time over parse time, with the parse time held at 1e-6 ms or
            // more so it never divides by zero.
            std::printf("%-62s %9.2f %9.2f %7.1f %10llu  [%.4f %.4f %.4f %.4f %.4f %.4f]\n",
                        fs::relative(f, data).string().c_str(), t.import_ms, t.parse_ms,
                        t.import_ms / std::max(t.parse_ms, 1e-6),
                        static_cast<unsigned long long>(t.triangles), t.box[0], t.box[1], t.box[2], t.box[3],
                        t.box[4], t.box[5]);
        }
        std::printf("total import %.1f ms over %zu files\n", total, files.size());
    }
    if (generate_mb > 0) {
        const fs::path tmp = fs::temp_directory_path() / fmt::format("step-bench-{}.step", getpid());
        {
            // The text and the parsed table live only in this block, so both are destroyed before
            // the child is forked below.
            const std::string text = generate_boxes(generate_mb);
            // Written first: the child reads the file from disk.
            std::ofstream(tmp, std::ios::binary) << text;
            const double a = tarvek::bench::now_ms();
            auto f = parse_exchange_file(text, {});
            const double parse = tarvek::bench::now_ms() - a;
            // MB/s is bytes / 1e3 / ms: 50e6 bytes parsed in 500 ms give 100 MB/s. Instances and
            // table size show 0 when the parse failed.
            std::printf("generated %.1f MB, %zu instances: parse %.0f ms (%.0f MB/s), table %.0f MB\n",
                        double(text.size()) / 1e6, f.ok() ? (*f)->size() : 0, parse,
                        double(text.size()) / 1e3 / parse, f.ok() ? double((*f)->memory_bytes()) / 1e6 : 0.0);
        }
        double ms = 0;
        // The import is timed in the child; its time comes back through ms.
        const double peak = peak_mb_of_import(tmp, &ms);
        // Peak memory is set against the size on disk: a 300 MB peak for a 100 MB file prints 3.00
        // x.
        const double size_mb = double(fs::file_size(tmp)) / 1e6;
        std::printf("import of the generated file: %.0f ms, peak memory %.0f MB = %.2f x the file\n", ms,
                    peak, peak / size_mb);
        // A peak above 3000 MB counts as a failure.
        if (peak > 3000) ++failures;
        fs::remove(tmp);
    }
    if (holes > 0) {
        // The board is imported in this process and timed once.
        const std::string text = generate_board(holes);
        const double a = tarvek::bench::now_ms();
        auto m = read_step_model(text, kOptions, {});
        const double ms = tarvek::bench::now_ms() - a;
        std::printf("board face with %d holes: %.0f ms, %s\n", holes, ms,
                    m.ok() ? m->second.text().c_str() : "failed");
        // Fails past 5 s, on an import error, or unless exactly one face was drawn, the board
        // having a single face.
        if (ms > 5000 || !m.ok() || m->second.faces_drawn != 1) ++failures;
    }
    return failures ? 1 : 0;
}
