#pragma once
// Feature conversion: the records of a features file turned into nanometre shapes.
//
//   convert_layer_features(context, matrix layer, features, profile)
//     -> the PlaneFill of a negative layer with a profile
//     -> convert_feature per feature (Unreadable entries give nothing but keep their numbers)
//          line: round stroke, square swept as one rectangle, any other symbol swept along the line
//          pad: symbol placed (resolve_symbol), optionally grown by its resize factor
//          arc: polyline of round strokes as wide as the symbol
//          text / barcode: layout_text / layout_barcode
//          surface: surface_contours -> one Polygon
//     -> every piece one shape of the layer's ShapeList (past its limit: an Error, the rest left out),
//        bounds
//
// The context is shared by every conversion of one board build (nested steps included): the board
// build owns it, sets step_name before the layers of a step and keeps it alive for the whole build.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "board/dynamic/dynamic_text.h"
#include "board/dynamic/load_time.h"
#include "board/geometry.h"
#include "board/symbols.h"
#include "odb/diagnostic.h"
#include "odb/read/features.h"
#include "odb/read/font.h"
#include "odb/read/matrix.h"

namespace tarvek::odb {
struct OdbDesign;
}

namespace tarvek::board {

// What conversion needs of one board build.
struct ConversionContext {
    const odb::OdbDesign* design = nullptr; // user-defined symbols are read from it; none: all unavailable
    const odb::OdbFont* font = nullptr;     // the design's stroke font; none: texts draw nothing
    LoadTime time;                          // the opening's moment, for dated text fields
    std::string job_name;                   // JOB_NAME of misc/info, empty without one
    std::string step_name;                  // the step whose layers are converted (set by the build)
    std::string layer_name;                 // set by convert_layer_features
    SymbolCache symbols;                    // user-defined symbols of this build
    StandardOutlineCache outlines;          // standard symbol outlines of this conversion

    // A context for `design`: its font and job name, no time, empty names and cache.
    static ConversionContext for_design(const odb::OdbDesign& design);

    // The views stay valid while the context's names are unchanged.
    DynamicTextSource text_source() const { return DynamicTextSource{time, job_name, step_name, layer_name}; }
};

// Nanometres per size unit of symbol `number` of `file` (a mil or a micrometre): the first entry's
// own unit mark, else the file's units; a number without entry uses the file's units.
double symbol_size_unit(const odb::FeatureFile& file, std::uint32_t number);

// One layer of the board: the PlaneFill first when the layer is negative and `profile` has contours
// (then every feature's polarity is inverted), then at least one shape per readable feature in file
// order, and the bounds of all shapes. `features` may be null (the layer has no features file).
// Sets context.layer_name to the layer's name first.
BoardLayer convert_layer_features(ConversionContext& context, const odb::MatrixLayer& layer,
                                  const odb::FeatureFile* features, std::span<const Contour> profile,
                                  odb::Diagnostics& diagnostics);
// The same for a file the caller drops afterwards: it is taken, and its records are handed back to the
// system as they are converted, so that a large layer's records and its shapes are not all held at once.
BoardLayer convert_layer_features(ConversionContext& context, const odb::MatrixLayer& layer,
                                  odb::FeatureFile&& features, std::span<const Contour> profile,
                                  odb::Diagnostics& diagnostics);

// The Error finding of a layer whose shapes passed what a ShapeList can address ("board.shape_limit").
void push_board_limit_error(odb::Diagnostics& diagnostics, std::string_view step, std::string_view layer);

// Appends the pieces of one feature of `file` placed by `transform`, with polarity `negative`, to
// `pieces`. `unit` is nm per file unit (25,400,000 or 1,000,000); `depth` counts the user-defined
// symbol levels above (0 for a layer feature). An Unreadable feature appends nothing. Never fails.
void convert_feature(ConversionContext& context, const odb::FeatureFile& file, const odb::Feature& feature,
                     const Transform& transform, std::uint64_t depth, bool negative, double unit,
                     std::vector<GeometryPiece>& pieces, odb::Diagnostics& diagnostics);

// Half the width a round line or arc drawn with symbol `number` takes, in nm: the diameter or side of
// a round or square symbol, else the smaller side of the symbol's box (positive pieces only);
// 0 without entry. `size_scale` is the symbol size unit times the transform's scale.
std::int64_t line_half_width(ConversionContext& context, const odb::FeatureFile& file, std::uint32_t number,
                             std::uint64_t depth, odb::Diagnostics& diagnostics, double size_scale);

} // namespace tarvek::board
