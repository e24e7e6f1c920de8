// tarvek-gallery [--variants] OUT.png: draws one example of every standard symbol kind, in kind order,
// eight to a row, so their outlines can be checked by eye; --variants draws harder cases instead.
// Prints the names in drawing order.
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "board/geometry.h"
#include "board/shapes/outline.h"
#include "odb/symbol/symbol.h"
#include "raster/raster.h"

namespace {

using namespace tarvek;

// One example per kind, in SymbolKind order; sizes in mils, all within 100 x 100.
constexpr std::string_view kExamples[] = {
    "r80",
    "s80",
    "rect90x60xr15x13",
    "oval90x50",
    "di90x60",
    "oct90x70x20",
    "donut_r90x50",
    "donut_s90x60xc15",
    "donut_sr90x50",
    "donut_rc90x60x12xr20",
    "donut_o90x50x12",
    "hex_l90x60x20",
    "hex_s60x90x20",
    "bfr90",
    "bfs90",
    "tri90x70",
    "oval_h90x50",
    "thr90x60x45x4x12",
    "ths90x60x45x4x12",
    "s_ths90x60x45x4x12xr10",
    "s_tho90x60x0x4x12",
    "s_thr90x60x0x4x12",
    "sr_ths90x60x45x4x12",
    "rc_ths90x60x45x4x12x10",
    "rc_tho90x60x0x4x12x10",
    "o_ths90x50x0x4x10x10",
    "oblong_ths90x50x0x4x10x10xr",
    "hplate90x60x20x10x10",
    "rhplate90x60x20x10x10",
    "fhplate90x60x15x20x10x10",
    "radhplate90x60x30x10",
    "dshape90x60x20x10",
    "cross90x80x15x15x40x60xs10",
    "dogbone90x80x20x20x50xs10",
    "dpack90x60x10x10x3x2x5",
    "el90x50",
    "moire8x8x3x4x90x30",
    "hole60xpx2x2",
    "null1",
};

// Harder cases for a second look: other angles and spoke counts, corner styles, ends, limits.
constexpr std::string_view kVariants[] = {
    "rect90x60xc20x24",
    "donut_s90x60xr25",
    "donut_rc90x60x10xc20x13",
    "oval50x90",
    "o_ths50x90x0x4x10x10",
    "oblong_ths50x90x45x4x10x10xr",
    "oblong_ths90x50x0x0x10x10xr",
    "oblong_ths90x50x0x3x10x10xs",
    "thr90x60x0x3x12",
    "thr90x60x90x1x12",
    "ths90x60x0x1x12",
    "ths90x20x0x4x30",
    "s_ths90x60x0x4x12xc15",
    "s_ths90x60x45x4x12",
    "rc_ths90x60x0x4x12x10xr15",
    "rc_ths90x60x45x3x12x10",
    "s_tho90x60x45x4x12",
    "rc_tho90x60x30x6x12x10",
    "sr_ths90x50x0x6x8",
    "hplate90x60x30x5x8",
    "rhplate90x60x30x5x8",
    "fhplate90x60x10x25x5x8",
    "radhplate90x60x0x10",
    "dshape90x60x30x10",
    "cross90x80x15x25x50x50xr",
    "cross90x80x15x15x0x100xsx10",
    "dogbone90x80x20x20x20xrx10",
    "dogbone90x80x20x20x100xs10",
    "dpack90x90x2x2x12x12x2",
    "moire4x4x6x1x90x0",
    "el40x90",
    "tri60x90",
};

} // namespace

// Only two command lines are accepted: one output path, or --variants followed by the path. Any
// other form prints the usage and exits with status 2.
int main(int argc, char** argv) {
    const bool variants = argc == 3 && std::string_view(argv[1]) == "--variants";
    if (argc != 2 && !variants) {
        std::fprintf(stderr, "usage: tarvek-gallery [--variants] OUT.png\n");
        return 2;
    }
    // A span over either table lets the drawing loop below serve both modes.
    const std::span<const std::string_view> names = variants ? std::span<const std::string_view>(kVariants)
                                                             : std::span<const std::string_view>(kExamples);
    // The output path is the last argument in both accepted forms.
    const char* out_path = argv[argc - 1];
    constexpr int kColumns = 8;
    constexpr int kCellPx = 220;
    // 25400 nanometres make one mil, so each cell is 110 mils wide, leaving at least 5 mils around
    // the examples of at most 100 mils.
    constexpr double kMil = 25400.0;
    constexpr double kCellNm = 110 * kMil;
    const int count = static_cast<int>(names.size());
    // This rounds up so a part row still gets drawn; the 39 examples need (39 + 7) / 8 = 5 rows.
    const int rows = (count + kColumns - 1) / kColumns;

    raster::Image img(kColumns * kCellPx, rows * kCellPx, {24, 26, 32, 255});
    // View values are millimetres, which are nanometres divided by 1e6. A cell spans 2.794 mm,
    // which gives 220 / 2.794 ≈ 78.7 pixels per millimetre. The grid's lower edge lies at minus
    // rows cells, because rows run downward from y = 0.
    img.set_view(0, -rows * kCellNm / 1e6, kCellPx / (kCellNm / 1e6));
    const raster::Colour cell_a{34, 38, 46, 255}, cell_b{40, 44, 54, 255}, copper{230, 160, 60, 255};

    int failures = 0;
    for (int i = 0; i < count; ++i) {
        // Cells are filled row by row; y1 is the cell's top edge, which is negative for every row
        // after the first.
        const int col = i % kColumns, row = i / kColumns;
        const double x0 = col * kCellNm, y1 = -row * kCellNm;
        // This places each symbol's origin at the centre of its cell.
        const board::Transform at{0, 1, x0 + kCellNm / 2, y1 - kCellNm / 2, false};
        // Alternating two shades by the parity of col + row gives a checkerboard, so the edges of
        // neighbouring cells stay visible.
        img.fill_primitive(board::placed_rectangle(board::Transform{}, x0, x0 + kCellNm, y1 - kCellNm, y1),
                           (col + row) % 2 ? cell_a : cell_b);

        const odb::ParsedSymbolName parsed = odb::parse_symbol_name(names[i]);
        // The examples are in SymbolKind order, so example i must parse to kind i; variants only
        // need to be standard. A failing name is reported and its cell left empty, and the
        // remaining names are still drawn.
        if (!parsed.is_standard() || (!variants && static_cast<int>(parsed.symbol.kind) != i)) {
            std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(names[i].size()), names[i].data(),
                         parsed.is_invalid() ? parsed.message.c_str() : "not the expected kind");
            ++failures;
            continue;
        }
        std::size_t primitives = 0;
        // kMil scales the name's mil sizes into the nanometres the view uses.
        for (const board::LocalPrimitive& p : board::standard_symbol_outline(parsed.symbol, kMil)) {
            img.fill_primitive(board::place_primitive(p, at), copper);
            ++primitives;
        }
        std::printf("%2d %-30.*s %zu primitives\n", i, static_cast<int>(names[i].size()), names[i].data(),
                    primitives);
    }
    // The image is written even when some names failed. Those failures still make the exit status
    // 1, as a failed write does.
    if (auto r = img.write_png(out_path); !r) {
        std::fprintf(stderr, "%s\n", r.error().c_str());
        return 1;
    }
    return failures == 0 ? 0 : 1;
}
