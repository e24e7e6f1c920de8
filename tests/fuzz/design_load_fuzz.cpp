// Loading the design of a small job held in memory and asking it what a viewer asks. The job is fixed
// around the input: one step PCB with a profile, a top component layer, the top copper, the bottom
// copper, a bottom component layer, a through drill and a solder mask, and a negative plane between the
// coppers when the input has a file of it ("@@ layers/gnd/..."): sampling a plane costs more than the
// rest of a run, so only the inputs about planes pay for it. The text
// before the first header line is steps/pcb/eda/data; every line "@@ PATH" starts a file that runs
// to the next header, PATH relative to steps/pcb/ or, when it begins with '/', to the design root (so
// the matrix, features, components and attribute lists can be mutated too).
//
// After Design::load on the default step: hit tests and snapping at points drawn from the input, the
// pads and pin 1 of the first components, the stack-up table, the nets of the shapes hit, the net
// labels, the circles inside a few shapes, highlight outlines, a route between two pads and the
// property rows of a few shapes.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "board/board.h"
#include "design/design.h"
#include "design/highlight.h"
#include "design/net_labels.h"
#include "design/property_rows.h"
#include "design/route.h"
#include "design/stackup_rows.h"
#include "fuzz_files.h"
#include "odb/read/design.h"

using namespace tarvek;
using namespace tarvek::odb;

namespace {

constexpr std::size_t kMaxFiles = 64;
constexpr std::size_t kMaxComponents = 16; // component queries per run
constexpr std::size_t kMaxLayers = 12;     // layers hit-tested per point
constexpr std::size_t kMaxProperties = 6;  // shapes whose property rows are listed

const char* const kMatrixTop = "STEP {\n COL=1\n NAME=PCB\n}\n"
                               "LAYER {\n ROW=1\n CONTEXT=BOARD\n TYPE=COMPONENT\n NAME=COMP_+_TOP\n}\n"
                               "LAYER {\n ROW=2\n CONTEXT=BOARD\n TYPE=SOLDER_MASK\n NAME=SMT\n}\n"
                               "LAYER {\n ROW=3\n CONTEXT=BOARD\n TYPE=SIGNAL\n NAME=TOP\n}\n"
                               "LAYER {\n ROW=4\n CONTEXT=BOARD\n TYPE=DIELECTRIC\n NAME=CORE\n}\n";
const char* const kMatrixPlane =
    "LAYER {\n ROW=5\n CONTEXT=BOARD\n TYPE=POWER_GROUND\n POLARITY=NEGATIVE\n NAME=GND\n}\n";
const char* const kMatrixBottom =
    "LAYER {\n ROW=6\n CONTEXT=BOARD\n TYPE=SIGNAL\n NAME=BOTTOM\n}\n"
    "LAYER {\n ROW=7\n CONTEXT=BOARD\n TYPE=COMPONENT\n NAME=COMP_+_BOT\n}\n"
    "LAYER {\n ROW=8\n CONTEXT=BOARD\n TYPE=DRILL\n START_NAME=TOP\n END_NAME=BOTTOM\n NAME=DRILL\n}\n";

std::vector<Container::MemoryFile> design_files(std::string_view input) {
    const bool plane = input.find("@@ layers/gnd/") != std::string_view::npos;
    std::string matrix = std::string(kMatrixTop) + (plane ? kMatrixPlane : "") + kMatrixBottom;
    std::vector<Container::MemoryFile> files = {
        {"matrix/matrix", std::move(matrix)},
        {"misc/info", "UNITS=MM\nJOB_NAME=fuzz\n"},
        {"steps/pcb/stephdr", "UNITS=MM\nX_DATUM=0\nY_DATUM=0\n"},
        // A board of 2 x 1 mm keeps the plane grid, sampled at 5 µm at the finest, small and each run quick.
        {"steps/pcb/profile", "UNITS=MM\nS P 0\nOB 0 0 I\nOS 2 0\nOS 2 1\nOS 0 1\nOS 0 0\nOE\nSE\n"},
        {"steps/pcb/layers/top/features", "UNITS=MM\n$0 r100\nP 0.5 0.5 0 P 0 0\nP 0.6 0.5 0 P 0 0\n"},
        {"steps/pcb/layers/drill/features", "UNITS=MM\n$0 r30\nP 0.5 0.5 0 P 0 0\n"},
        {"steps/pcb/layers/comp_+_top/components",
         "UNITS=MM\nCMP 0 0.55 0.5 0 N U1 PART1\nTOP 0 0.5 0.5 0 N 0 0 1\nTOP 1 0.6 0.5 0 N 0 1 2\n"},
    };
    return tarvek::fuzz::split_design_files(std::move(files), input, "steps/pcb/eda/data", kMaxFiles);
}

// Eight bytes of the input from `at` (wrapping; zeros for an empty input).
std::uint64_t input_word(std::string_view input, std::size_t at) {
    std::uint64_t w = 0;
    for (std::size_t i = 0; i < 8 && !input.empty(); ++i)
        w = (w << 8) | static_cast<unsigned char>(input[(at + i) % input.size()]);
    return w;
}

// A point inside `box` (or at its corner for a degenerate one) chosen by `w`.
std::int64_t within(std::int64_t lo, std::int64_t hi, std::uint64_t w) {
    if (hi <= lo) return lo;
    const std::uint64_t span = static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(lo);
    const std::uint64_t off = span == UINT64_MAX ? w : w % (span + 1);
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(lo) + off);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ContainerLimits limits;
    limits.max_files = kMaxFiles;
    limits.max_entry_size = 1 << 20;
    limits.max_total_size = 4 << 20;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    auto container = Container::from_files(design_files(input), limits);
    if (!container) return 0;
    auto opened = OdbDesign::open(std::move(container).value(), limits);
    if (!opened) return 0;
    board::BoardBuildLimits build_limits;
    build_limits.max_placed_elements = 2'000'000; // keeps each run short; the copy checks still apply
    float last = 0.0f;
    auto loaded = design::Design::load(
        board::LoadTime{}, std::move(opened).value(), "fuzz",
        [&](float f) {
            if (!(f >= last && f <= 1.0f)) __builtin_trap();
            last = f;
        },
        std::nullopt, build_limits);
    if (!loaded) {
        (void)loaded.error().size();
        return 0;
    }
    design::Design& d = *loaded;
    if (d.layer_styles.size() != d.board.layers.size()) __builtin_trap();
    if (d.spatial_grids.size() != d.board.layers.size()) __builtin_trap();

    // Points: inside the framed extent, one taken straight from the input (any int64) and a far corner.
    const board::BoundingBox box = d.extent();
    std::vector<board::Point> points;
    for (std::size_t i = 0; i < 4; ++i) {
        const std::uint64_t wx = input_word(input, i * 16), wy = input_word(input, i * 16 + 8);
        if (box.is_empty())
            points.push_back(
                {static_cast<std::int64_t>(wx % 4'000'000), static_cast<std::int64_t>(wy % 4'000'000)});
        else
            points.push_back({within(box.min_x, box.max_x, wx), within(box.min_y, box.max_y, wy)});
    }
    points.push_back({static_cast<std::int64_t>(input_word(input, size / 2)),
                      static_cast<std::int64_t>(input_word(input, size / 3))});
    points.push_back({std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min()});
    const std::int64_t tolerance = static_cast<std::int64_t>(input_word(input, size / 5) % 2'000'000);

    const std::size_t layer_count = std::min(d.board.layers.size(), kMaxLayers);
    std::vector<std::uint64_t> all_layers;
    for (std::size_t l = 0; l < layer_count; ++l)
        all_layers.push_back(l);
    std::vector<design::FeatureHit> hits;
    for (const board::Point& p : points) {
        for (std::uint64_t l = 0; l <= layer_count; ++l) { // one past the end too
            const auto feature = d.feature_at(l, p.x, p.y, tolerance);
            (void)d.is_positive_at(l, p.x, p.y, (l & 1) != 0);
            (void)d.pad_at(l, p.x, p.y, tolerance);
            if (feature) {
                if (l >= d.board.layers.size() || *feature >= d.board.layers[l].shapes.size())
                    __builtin_trap();
                (void)d.net_at_feature(p.x, p.y, l, *feature);
                hits.push_back({p.x, p.y, l, *feature});
            }
        }
        (void)d.find_snap(all_layers, p.x, p.y, tolerance, design::SnapKinds::all());
        design::SnapKinds some;
        some.pad_centers = some.edges = some.component_centers = true;
        (void)d.find_snap(all_layers, p.x, p.y, tolerance / 4, some);
    }

    std::vector<design::ShapeAt> pads; // pads under pins and at the points, for a route
    const std::size_t components = std::min(d.components.size(), kMaxComponents);
    for (std::size_t c = 0; c <= components; ++c) { // one past the cap (or the end) too
        for (const design::ShapeAt& at : d.component_pads(c)) {
            if (at.first >= d.board.layers.size() || at.second >= d.board.layers[at.first].shapes.size())
                __builtin_trap();
            pads.push_back(at);
        }
        (void)d.pin_one_pad(c);
    }

    const design::StackupTable stackup = design::build_stackup_rows(d);
    (void)stackup.rows.size();

    for (std::size_t n = 0; n < std::min<std::size_t>(d.net_tables.net_names.size(), 4); ++n)
        (void)d.net_features(static_cast<design::NetIndex>(n));
    (void)d.pins_by_net();

    // Net labels and the marker circles inside the shapes hit.
    const design::AnnotationLabels& labels = design::place_net_labels(d);
    for (const design::AnnotationLabel& label : labels.labels)
        if (label.kind == design::LabelKind::PinName && label.text >= labels.pin_names.size())
            __builtin_trap();
    for (std::size_t i = 0; i < std::min<std::size_t>(hits.size(), 4); ++i)
        (void)d.inscribed_circle(hits[i].layer, hits[i].shape, box);

    // Highlight outlines of the shapes hit, by net and at a point; a route between two pads on nets.
    std::vector<design::ShapeAt> hit_shapes;
    for (const design::FeatureHit& h : hits)
        hit_shapes.push_back({h.layer, h.shape});
    if (!hit_shapes.empty()) {
        (void)d.features_outline(hit_shapes, design::RegionFilter::all());
        (void)d.features_outline(hit_shapes, design::RegionFilter::at(points[0].x, points[0].y));
    }
    for (std::size_t n = 0; n < std::min<std::size_t>(d.net_tables.net_names.size(), 2); ++n) {
        const auto net = static_cast<design::NetIndex>(n);
        (void)d.features_outline(d.net_features(net), design::RegionFilter::of_net(net));
    }
    for (const board::Point& p : points)
        if (auto pad = d.copper_pad_at(all_layers, p.x, p.y, tolerance)) pads.push_back(*pad);
    if (pads.size() >= 2) (void)design::measure_route(d, pads.front(), pads.back(), input_word(input, 3) % 8);

    // Property rows: the shapes hit, then the first shape of each layer.
    for (std::uint64_t l = 0; l < layer_count; ++l)
        if (!d.board.layers[l].shapes.empty()) hits.push_back({0, 0, l, 0});
    for (std::size_t i = 0; i < std::min(hits.size(), kMaxProperties); ++i)
        (void)design::list_feature_properties(d, hits[i]);
    (void)design::list_feature_properties(d, {0, 0, d.board.layers.size(), 0});
    return 0;
}
