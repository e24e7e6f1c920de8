#pragma once
// The layer matrix (matrix/matrix): the design's steps (columns) and layers (rows, top to bottom).
// read_matrix turns the file into a Matrix and checks it; everything it finds wrong becomes a
// finding and the read goes on. Only blocks without a usable COL or ROW are dropped.
//
// Call flow:
//   read_matrix -> read_structured -> STEP blocks (read here) / LAYER blocks (read_layer_rows)
//               -> sort by column and row -> duplicate checks -> span, ID and polarity checks

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "odb/diagnostic.h"
#include "odb/text/structured.h"

namespace tarvek::odb {

// Settings kept as written: (key, value).
using TextPairs = std::vector<std::pair<std::string, std::string>>;

// The type of a matrix layer (TYPE). Copper layers are Signal, PowerGround and Mixed.
struct LayerKind {
    enum Type : std::uint8_t {
        Signal,
        PowerGround,
        Dielectric,
        Mixed,
        SolderMask,
        SolderPaste,
        SilkScreen,
        Drill,
        Rout,
        Document,
        Component,
        Mask,
        ConductivePaste,
        Other,
    };
    Type type = Other;
    std::string other; // Other: the TYPE text as written, trimmed (empty when there was none)

    bool is_copper() const { return type == Signal || type == PowerGround || type == Mixed; }
    bool operator==(const LayerKind&) const = default;
};

// "Signal", "PowerGround", ... "Other": the name of the kind's type, for tools and tests.
std::string_view layer_kind_name(LayerKind::Type type);
// The kind of a TYPE word (trimmed, ASCII case ignored); an empty word is Other with an empty text.
LayerKind layer_kind_of_word(std::string_view word);

// CONTEXT: Board, Misc, or Other holding the text in ASCII upper case.
struct LayerContext {
    enum Type : std::uint8_t { Board, Misc, Other };
    Type type = Misc;
    std::string other; // Other: the text in ASCII upper case

    bool operator==(const LayerContext&) const = default;
};

// DIELECTRIC_TYPE: None (empty or NONE), Prepreg, Core, or Other holding the upper-case text.
struct DielectricType {
    enum Type : std::uint8_t { None, Prepreg, Core, Other };
    Type type = None;
    std::string other;

    bool operator==(const DielectricType&) const = default;
};

// FORM: Rigid, Flex, or Other holding the upper-case text.
struct LayerForm {
    enum Type : std::uint8_t { Rigid, Flex, Other };
    Type type = Rigid;
    std::string other;

    bool operator==(const LayerForm&) const = default;
};

// COLOR: each part a percentage 0 to 99.
struct LayerColor {
    std::uint8_t red = 0, green = 0, blue = 0;

    bool operator==(const LayerColor&) const = default;
};

struct MatrixStep {
    std::uint32_t col = 0;           // COL
    std::string name;                // NAME as written; empty when the block has none
    std::optional<std::uint32_t> id; // ID
    TextPairs extra;                 // settings other than COL, ID, NAME, in block order
    std::uint32_t line = 0;          // line of the block start
};

struct MatrixLayer {
    std::uint32_t row = 0;                         // ROW
    std::string name;                              // NAME, trimmed; empty when absent
    LayerContext context;                          // CONTEXT
    LayerKind kind;                                // TYPE
    bool negative = false;                         // POLARITY=NEGATIVE
    std::optional<std::uint32_t> id;               // ID
    std::string old_name;                          // OLD_NAME
    std::optional<DielectricType> dielectric_type; // DIELECTRIC_TYPE, when written
    std::optional<std::string> dielectric_name;    // DIELECTRIC_NAME, present whenever the key is written
    std::optional<LayerForm> form;                 // FORM, when written and not empty
    std::optional<std::uint32_t> cu_top;           // CU_TOP: the ID of a layer
    std::optional<std::uint32_t> cu_bottom;        // CU_BOTTOM: the ID of a layer
    std::vector<std::uint64_t> refs;               // layer IDs named by every REF, in order
    std::string start_name;                        // START_NAME (drill and rout spans)
    std::string end_name;                          // END_NAME
    std::string add_type;                          // ADD_TYPE
    std::optional<LayerColor> color;               // COLOR
    TextPairs extra;                               // settings with keys none of the known ones
    std::uint32_t line = 0;                        // line of the block start
};

struct Matrix {
    std::vector<MatrixStep> steps;   // by column, ascending; equal columns in file order
    std::vector<MatrixLayer> layers; // by row, ascending; equal rows in file order
    TextPairs extra;                 // top-level settings and names of unknown blocks (empty value)
};

// Reads and checks matrix/matrix; never fails. Findings carry `file`.
Matrix read_matrix(std::string_view text, std::string_view file, Diagnostics& findings);

// One LAYER block; nothing when it has no valid ROW.
std::optional<MatrixLayer> read_layer_rows(const StructuredBlock& block, std::string_view file,
                                           Diagnostics& findings);

} // namespace tarvek::odb
