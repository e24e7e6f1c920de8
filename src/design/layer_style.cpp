/*
 * Builds the default display entry of each layer, the Soft palette colours and the drill row
 * spans. default_layer_styles makes two passes: first it finds the smallest and largest row among
 * board-context copper layers, then side_of places every layer against those two rows and colours
 * are picked by kind and side. Inner copper and the miscellaneous kinds draw from small cycling
 * tables whose counters advance in layer order, so a layer's colour depends on the layers before
 * it. drill_spans looks each drill layer up in the matrix by name and keeps a through-all span
 * when that fails.
 */
#include "design/layer_style.h"

#include <algorithm>
#include <optional>
#include <tuple>

#include "base/text.h"
#include "odb/read/step.h"

namespace tarvek::design {
namespace {

using Kind = odb::LayerKind;

// Channels are scaled from 0..255 to 0..1, e.g. 255 gives 1.0 and 128 about 0.502; alpha passes
// through unchanged.
constexpr Colour rgb(int r, int g, int b, float alpha) {
    return {static_cast<float>(r) / 255.0f, static_cast<float>(g) / 255.0f, static_cast<float>(b) / 255.0f,
            alpha};
}

// Indexed with the counter masked by 7, so exactly eight entries are needed; a ninth inner layer
// reuses the first colour.
constexpr std::array<Colour, 8> kInnerCopper = {
    rgb(255, 182, 193, 1.0f), rgb(0, 160, 0, 1.0f),   rgb(255, 165, 0, 1.0f),   rgb(0, 200, 200, 1.0f),
    rgb(180, 120, 255, 1.0f), rgb(200, 200, 0, 1.0f), rgb(120, 180, 255, 1.0f), rgb(255, 120, 120, 1.0f),
};

// Indexed modulo its size, so entries can be added or removed freely.
constexpr std::array<Colour, 6> kOtherPalette = {
    rgb(255, 0, 255, 0.8f),  rgb(128, 128, 255, 0.8f), rgb(0, 255, 128, 0.8f),
    rgb(255, 128, 64, 0.8f), rgb(128, 255, 255, 0.8f), rgb(200, 160, 255, 0.8f),
};

bool is_board(const board::BoardLayer& l) {
    return l.context.type == odb::LayerContext::Board;
}

// Returns None when no board copper was found. Example with top = 2 and bottom = 9: row 1 or 2 is
// Top, row 5 is Inner, rows 9 and 12 are Bottom, so non-copper layers beyond the outer copper take
// that outer side. With one copper row, top equals bottom and that row is Top.
LayerSide side_of(const board::BoardLayer& l, std::optional<std::uint32_t> top,
                  std::optional<std::uint32_t> bottom) {
    if (!is_board(l) || l.kind.type == Kind::Dielectric || l.kind.type == Kind::Drill ||
        l.kind.type == Kind::Rout)
        return LayerSide::None;
    if (!top || !bottom) return LayerSide::None;
    if (l.row <= *top) return LayerSide::Top;
    if (l.row < *bottom) return LayerSide::Inner;
    return LayerSide::Bottom;
}

// The first matrix layer named `name` (ASCII case ignored); an empty name names no layer, even one
// whose NAME is missing.
const odb::MatrixLayer* matrix_layer_named(const odb::Matrix& matrix, std::string_view name) {
    // Without this check, an empty name could match a matrix layer whose name is empty.
    if (name.empty()) return nullptr;
    for (const auto& m : matrix.layers)
        if (eq_ignore_case(m.name, name)) return &m;
    return nullptr;
}

} // namespace

std::string layer_group_text(const odb::LayerKind& kind) {
    switch (kind.type) {
    case Kind::Signal:
        return "Signal";
    case Kind::PowerGround:
        return "Plane";
    case Kind::Dielectric:
        return "Dielectric";
    case Kind::Mixed:
        return "Mixed";
    case Kind::SolderMask:
        return "Solder Mask";
    case Kind::SolderPaste:
        return "Paste";
    case Kind::SilkScreen:
        return "Overlay";
    case Kind::Drill:
        return "Drill";
    case Kind::Rout:
        return "Rout";
    case Kind::Document:
        return "Document";
    case Kind::Component:
        return "Component";
    case Kind::Mask:
        return "Mask";
    case Kind::ConductivePaste:
        return "Conductive Paste";
    case Kind::Other:
        return kind.other;
    }
    // Reached only for a type value outside the listed enumerators.
    return kind.other;
}

std::vector<LayerStyle> default_layer_styles(std::span<const board::BoardLayer> layers) {
    std::optional<std::uint32_t> top;
    std::optional<std::uint32_t> bottom;
    for (const auto& l : layers) {
        // Only board-context copper sets the outer rows; copper outside the board context does not
        // move top or bottom.
        if (!is_board(l) || !l.kind.is_copper()) continue;
        top = top ? std::min(*top, l.row) : l.row;
        bottom = bottom ? std::max(*bottom, l.row) : l.row;
    }

    std::vector<LayerStyle> styles;
    styles.reserve(layers.size());
    std::size_t inner_counter = 0;
    std::size_t other_counter = 0;
    for (const auto& l : layers) {
        LayerStyle s;
        s.name = l.name;
        s.group = layer_group_text(l.kind);
        s.kind = l.kind;
        s.shape_count = l.shapes.size();
        s.row = l.row;
        s.board = is_board(l);
        s.side = side_of(l, top, bottom);
        // Dielectric and paste layers start hidden even when they have shapes, and so does any
        // empty or non-board layer.
        s.visible = s.board && s.shape_count != 0 && l.kind.type != Kind::Dielectric &&
                    l.kind.type != Kind::SolderPaste;
        const bool bottom_side = s.side == LayerSide::Bottom;
        if (l.kind.is_copper()) {
            switch (s.side) {
            case LayerSide::Top:
                s.colour = rgb(255, 0, 0, 1.0f);
                break;
            case LayerSide::Bottom:
                s.colour = rgb(0, 0, 255, 1.0f);
                break;
            case LayerSide::Inner:
                // Inner layers advance the counter; copper with side None reads the current entry
                // without advancing, so it shares the colour that the next inner layer will get.
                s.colour = kInnerCopper[inner_counter++ & 7];
                break;
            case LayerSide::None:
                s.colour = kInnerCopper[inner_counter & 7];
                break;
            }
        } else {
            switch (l.kind.type) {
            case Kind::SolderMask:
                s.colour = bottom_side ? rgb(255, 0, 255, 0.45f) : rgb(128, 0, 128, 0.45f);
                break;
            case Kind::SolderPaste:
                s.colour = bottom_side ? rgb(128, 0, 0, 0.6f) : rgb(128, 128, 128, 0.6f);
                break;
            case Kind::SilkScreen:
                s.colour = bottom_side ? rgb(128, 128, 0, 1.0f) : rgb(255, 255, 0, 1.0f);
                break;
            case Kind::Drill:
                s.colour = rgb(192, 192, 192, 1.0f);
                break;
            case Kind::Rout:
                s.colour = rgb(255, 128, 0, 1.0f);
                break;
            case Kind::Component:
                s.colour = rgb(220, 220, 220, 0.6f);
                // Component layers have a fixed colour but still use up a slot of the other
                // palette, which shifts the colours of the miscellaneous layers that follow.
                ++other_counter;
                break;
            default:
                s.colour = kOtherPalette[other_counter++ % kOtherPalette.size()];
                break;
            }
        }
        styles.push_back(std::move(s));
    }
    return styles;
}

std::vector<DrillSpan> drill_spans(const odb::OdbDesign& design,
                                   std::span<const board::BoardLayer> board_layers) {
    std::vector<DrillSpan> spans;
    const odb::Matrix& matrix = design.matrix;
    for (std::size_t i = 0; i < board_layers.size(); ++i) {
        const auto& l = board_layers[i];
        if (l.kind.type != Kind::Drill) continue;
        // Starts as rows 0..kAllRows and is replaced only when the matrix entry exists and
        // layer_row_span yields a span.
        DrillSpan span{i, 0, kAllRows};
        if (const auto* m = matrix_layer_named(matrix, l.name))
            if (const auto rows = odb::layer_row_span(matrix, *m))
                std::tie(span.first_row, span.last_row) = *rows;
        spans.push_back(span);
    }
    return spans;
}

// The Soft palette.

namespace {

// Reads 0xRRGGBB, e.g. 0xE05252 gives 224/255, 82/255 and 82/255.
Colour hex_colour(std::uint32_t hex, float alpha) {
    return {float((hex >> 16) & 0xFF) / 255.0f, float((hex >> 8) & 0xFF) / 255.0f, float(hex & 0xFF) / 255.0f,
            alpha};
}

constexpr std::uint32_t SOFT_INNER_COPPER[] = {0xF59E0B, 0x10B981, 0xA78BFA, 0xF472B6,
                                               0x22D3EE, 0xA3E635, 0xFB923C, 0x818CF8};
constexpr std::uint32_t SOFT_CYCLE[] = {0x818CF8, 0x2DD4BF, 0xF0ABFC, 0xFCD34D, 0x93C5FD, 0xFDA4AF};

} // namespace

std::optional<std::size_t> outer_copper_layer(std::span<const LayerStyle> styles, bool bottom) {
    std::optional<std::size_t> found;
    for (std::size_t i = 0; i < styles.size(); ++i) {
        if (!styles[i].kind.is_copper()) continue;
        // For the top side the first match returns at once; for the bottom side later matches
        // overwrite earlier ones, so the last one wins.
        if (!bottom && styles[i].side == LayerSide::Top) return i;
        if (bottom && styles[i].side == LayerSide::Bottom) found = i;
    }
    return found;
}

std::vector<Colour> soft_layer_colours(std::span<const LayerStyle> styles) {
    std::vector<Colour> out;
    out.reserve(styles.size());
    std::size_t inner = 0, cycle = 0;
    using K = odb::LayerKind;
    for (const LayerStyle& s : styles) {
        const bool top = s.side == LayerSide::Top, bottom = s.side == LayerSide::Bottom;
        switch (s.kind.type) {
        case K::Signal:
        case K::PowerGround:
        case K::Mixed:
            // Unlike the Classic colours, copper whose side is None also advances the inner
            // counter here, because only Top and Bottom get fixed colours.
            out.push_back(top      ? hex_colour(0xE05252, 1.0f)
                          : bottom ? hex_colour(0x4F86F7, 1.0f)
                                   : hex_colour(SOFT_INNER_COPPER[inner++ % 8], 1.0f));
            break;
        case K::SolderMask:
            out.push_back(hex_colour(bottom ? 0x16A34A : 0x22C55E, 0.35f));
            break;
        case K::SolderPaste:
            out.push_back(hex_colour(0xA3A3A3, 0.55f));
            break;
        case K::SilkScreen:
            out.push_back(bottom ? hex_colour(0xD4D4D4, 0.75f) : hex_colour(0xF5F5F5, 0.95f));
            break;
        case K::Drill:
            out.push_back(hex_colour(0x0B0B0B, 1.0f));
            break;
        case K::Rout:
            out.push_back(hex_colour(0xF97316, 1.0f));
            break;
        case K::Component:
            out.push_back(hex_colour(0xE5E5E5, 0.5f));
            break;
        default: // documentation, dielectric, mask, conductive paste, unrecognised kinds
            // Every kind without its own case shares this one counter, taken modulo the six
            // entries.
            out.push_back(hex_colour(SOFT_CYCLE[cycle++ % 6], 0.85f));
            break;
        }
    }
    return out;
}

} // namespace tarvek::design
