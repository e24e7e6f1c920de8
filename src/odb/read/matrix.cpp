/*
 * Turns the matrix file's text into a Matrix, then checks it. read_structured splits the text into
 * top-level settings and blocks, and each STEP or LAYER block is read by a block reader. The block
 * readers use small helpers that take a setting's first value, parse numbers and IDs, and report
 * through a FindingSink wrapped around the caller's Diagnostics. Only a block without a usable COL
 * or ROW is dropped; every other problem becomes a finding and reading goes on. After all blocks
 * are read, steps and layers are stably sorted, checked for duplicate numbers and names, and each
 * layer's span, copper-side IDs, REF IDs and polarity are checked against sets built from the
 * whole table.
 */
#include "odb/read/matrix.h"

#include <algorithm>
#include <array>
#include <unordered_set>

#include <fmt/format.h>

#include "base/text.h"
#include "odb/text/findings.h"
#include "odb/text/numbers.h"
#include "odb/text/trim.h"
#include "odb/text/values.h"

namespace tarvek::odb {

namespace {

// [SECTION] word tables

struct KindWord {
    std::string_view word;
    LayerKind::Type type;
};
// layer_kind_of_word compares TYPE words against this table ignoring ASCII case; a word not listed
// becomes LayerKind::Other.
constexpr std::array<KindWord, 13> kKindWords{{
    {"SIGNAL", LayerKind::Signal},
    {"POWER_GROUND", LayerKind::PowerGround},
    {"DIELECTRIC", LayerKind::Dielectric},
    {"MIXED", LayerKind::Mixed},
    {"SOLDER_MASK", LayerKind::SolderMask},
    {"SOLDER_PASTE", LayerKind::SolderPaste},
    {"SILK_SCREEN", LayerKind::SilkScreen},
    {"DRILL", LayerKind::Drill},
    {"ROUT", LayerKind::Rout},
    {"DOCUMENT", LayerKind::Document},
    {"COMPONENT", LayerKind::Component},
    {"MASK", LayerKind::Mask},
    {"CONDUCTIVE_PASTE", LayerKind::ConductivePaste},
}};

// Keys a LAYER block reads; every other key goes to the layer's extra list.
constexpr std::array<std::string_view, 17> kLayerKeys{
    "ROW",
    "CONTEXT",
    "TYPE",
    "ID",
    "NAME",
    "OLD_NAME",
    "POLARITY",
    "DIELECTRIC_TYPE",
    "DIELECTRIC_NAME",
    "FORM",
    "CU_TOP",
    "CU_BOTTOM",
    "REF",
    "START_NAME",
    "END_NAME",
    "ADD_TYPE",
    "COLOR",
};
constexpr std::array<std::string_view, 3> kStepKeys{"COL", "ID", "NAME"};

// A linear scan with an ASCII case-insensitive compare, so "name" and "NAME" both count as known
// keys and stay out of the extra lists.
template <std::size_t N> bool is_one_of(std::string_view key, const std::array<std::string_view, N>& keys) {
    return std::any_of(keys.begin(), keys.end(), [&](std::string_view k) { return eq_ignore_case(key, k); });
}

// [SECTION] shared reading rules

// The settings directly inside a block (nested blocks are not looked at).
const StructuredSetting* first_setting(const StructuredBlock& block, std::string_view key) {
    return find_setting(block.items, key);
}

// COL and ROW: a missing key gives nothing silently; a value that is no unsigned 32-bit number gives
// `matrix.bad_number`.
std::optional<std::uint32_t> required_number(const StructuredBlock& block, std::string_view block_word,
                                             std::string_view key, std::string_view file, FindingSink& sink) {
    // A missing key is reported by the caller as matrix.missing_field, not here, so each block
    // reader words its own message.
    const StructuredSetting* s = first_setting(block, key);
    if (!s) return std::nullopt;
    if (auto v = parse_uint32(s->value)) return v;
    // A value such as "-3" or "abc" gives this error, and the caller then also reports
    // matrix.missing_field and drops the block, so one bad COL or ROW yields two errors.
    sink.error("matrix.bad_number", file, s->line,
               fmt::format("In the layer table, {} {} should be a positive whole number, but is {}",
                           block_word, key, quote_text(s->value)));
    return std::nullopt;
}

// ID, CU_TOP, CU_BOTTOM: missing or empty gives nothing silently.
std::optional<std::uint32_t> optional_id(const StructuredBlock& block, std::string_view key,
                                         std::string_view file, FindingSink& sink) {
    const StructuredSetting* s = first_setting(block, key);
    // Unlike required_number, an empty value is treated the same as a missing key and is never
    // reported.
    if (!s || s->value.empty()) return std::nullopt;
    if (auto v = parse_uint32(s->value)) return v;
    sink.warning("matrix.bad_id", file, s->line,
                 fmt::format("In the layer table, {} is not a valid ID ({})", key, quote_text(s->value)));
    return std::nullopt;
}

// Missing and empty both give "", so callers that must tell them apart (DIELECTRIC_TYPE,
// DIELECTRIC_NAME) look up the setting first.
std::string text_of(const StructuredBlock& block, std::string_view key) {
    const StructuredSetting* s = first_setting(block, key);
    return s ? std::string(trim_space(s->value)) : std::string();
}

// check_odb_name appends to a plain list; its finding goes through the sink like the others.
void check_name(std::string_view name, std::string_view kind, std::string_view file, std::uint32_t line,
                FindingSink& sink) {
    // Findings are collected in a local list first, so each one is pushed through the sink in the
    // order check_odb_name produced it.
    Diagnostics found;
    check_odb_name(name, kind, false, file, line, found);
    for (auto& d : found)
        sink.push(std::move(d));
}

// [SECTION] blocks

std::optional<MatrixStep> read_step_block(const StructuredBlock& block, std::string_view file,
                                          FindingSink& sink) {
    MatrixStep step;
    step.line = block.line;
    auto col = required_number(block, "STEP", "COL", file, sink);
    // Without a column the whole block is dropped, so NAME, ID and extra settings of that block
    // are neither read nor checked.
    if (!col) {
        sink.error("matrix.missing_field", file, block.line,
                   "A step in the layer table has no valid column number; it was ignored");
        return std::nullopt;
    }
    step.col = *col;

    const StructuredSetting* name = first_setting(block, "NAME");
    if (!name || name->value.empty()) {
        sink.error("matrix.missing_field", file, block.line,
                   fmt::format("Step column {} in the layer table has no name", step.col));
    } else {
        // The step name is kept as written, while a layer name is trimmed.
        step.name = name->value;
        check_name(step.name, "step", file, name->line, sink);
    }

    step.id = optional_id(block, "ID", file, sink);

    // Only direct settings are kept; nested blocks give no setting() and are skipped. Keys are
    // kept in block order with their original case.
    for (const auto& item : block.items)
        if (const auto* s = item.setting(); s && !is_one_of(s->key, kStepKeys))
            step.extra.emplace_back(s->key, s->value);
    return step;
}

// Reads every REF setting of the block, not just the first. Each value is split on ';', ',' and '
// ', and empty pieces are skipped.
void read_refs(const StructuredBlock& block, MatrixLayer& layer, std::string_view file, FindingSink& sink) {
    for (const auto& item : block.items) {
        const auto* s = item.setting();
        if (!s || !eq_ignore_case(s->key, "REF")) continue;
        std::string_view rest = s->value;
        while (!rest.empty()) {
            const std::size_t cut = rest.find_first_of(";, ");
            std::string_view piece = trim_space(rest.substr(0, cut));
            // Worked example: "3, 5;x" splits into "3", "", "5", "x"; refs gets 3 and 5, the empty
            // piece is skipped, and "x" gives one warning.
            rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
            if (piece.empty()) continue;
            if (auto id = parse_uint64(piece)) {
                layer.refs.push_back(*id);
            } else {
                // The warning carries the block's start line, not the line of the REF setting.
                sink.warning("matrix.bad_id", file, block.line,
                             fmt::format("Layer {} refers (REF) to {}, which is not a layer ID", layer.name,
                                         quote_text(piece)));
            }
        }
    }
}

// COLOR holds three decimal pairs. An empty value or "0" leaves color unset, with no finding.
void read_color(const StructuredBlock& block, MatrixLayer& layer, std::string_view file, FindingSink& sink) {
    const std::string text = text_of(block, "COLOR");
    if (text.empty() || text == "0") return;
    // Values shorter than six characters are padded with leading zeros: "5050" becomes "005050",
    // which gives red 0, green 50, blue 50.
    std::string padded = text.size() < 6 ? std::string(6 - text.size(), '0') + text : text;
    // The length test rejects values longer than six characters; the digit test rejects
    // hex-looking values such as "FF00AA".
    const bool digits = padded.size() == 6 && std::all_of(padded.begin(), padded.end(),
                                                          [](char c) { return c >= '0' && c <= '9'; });
    if (!digits) {
        sink.warning("matrix.bad_color", file, block.line,
                     fmt::format("Layer {} has an invalid colour {}; expected RRGGBB", layer.name, text));
        return;
    }
    auto part = [&](std::size_t at) {
        return std::uint8_t((padded[at] - '0') * 10 + (padded[at + 1] - '0'));
    };
    layer.color = LayerColor{part(0), part(2), part(4)};
}

std::optional<MatrixLayer> read_layer_block(const StructuredBlock& block, std::string_view file,
                                            FindingSink& sink) {
    MatrixLayer layer;
    layer.line = block.line;
    // Most findings in this block carry the block's start line rather than the line of the
    // offending setting.
    const std::uint32_t at = block.line;

    auto row = required_number(block, "LAYER", "ROW", file, sink);
    if (!row) {
        sink.error("matrix.missing_field", file, at,
                   "A layer in the layer table has no valid row number; it was ignored");
        return std::nullopt;
    }
    layer.row = *row;

    // NAME
    if (const StructuredSetting* name = first_setting(block, "NAME")) layer.name = trim_space(name->value);
    // A NAME that is only spaces trims to empty and is reported as missing.
    if (layer.name.empty()) {
        sink.error("matrix.missing_field", file, at,
                   fmt::format("Layer row {} in the layer table has no name", layer.row));
    } else {
        // NAME is known to exist here because layer.name is only non-empty when the setting was
        // found.
        check_name(layer.name, "layer", file, first_setting(block, "NAME")->line, sink);
    }

    // CONTEXT
    const std::string context = to_ascii_upper(text_of(block, "CONTEXT"));
    if (context == "BOARD") {
        layer.context.type = LayerContext::Board;
    } else if (context == "MISC") {
        layer.context.type = LayerContext::Misc;
    } else if (context.empty()) {
        // A missing CONTEXT is an error, but the layer is kept and treated as Misc, so it never
        // joins the board layers used for span checks.
        sink.error("matrix.missing_field", file, at,
                   fmt::format("Layer {} does not say whether it is a board layer (no CONTEXT)", layer.name));
        layer.context.type = LayerContext::Misc;
    } else {
        sink.warning("matrix.unknown_value", file, at,
                     fmt::format("Layer {} has context {}; expected BOARD or MISC", layer.name, context));
        // An unknown context is kept in upper case as Other; like Misc, it does not count as a
        // board layer.
        layer.context = LayerContext{LayerContext::Other, context};
    }

    // TYPE
    const std::string type = text_of(block, "TYPE");
    // An empty TYPE also maps to Other, so the empty case is tested first; this keeps it from
    // being reported as both missing and unknown.
    layer.kind = layer_kind_of_word(type);
    if (type.empty()) {
        sink.error(
            "matrix.missing_field", file, at,
            fmt::format("Layer {} has no type (copper, solder mask, drill, \xE2\x80\xA6)", layer.name));
    } else if (layer.kind.type == LayerKind::Other) {
        sink.warning("matrix.unknown_value", file, at,
                     fmt::format("Layer {} has an unknown type {}", layer.name, type));
    }

    // POLARITY
    const std::string polarity = to_ascii_upper(text_of(block, "POLARITY"));
    if (polarity == "NEGATIVE") {
        layer.negative = true;
    } else if (polarity == "POSITIVE") {
        layer.negative = false;
    } else if (polarity.empty()) {
        // With no polarity, negative keeps its default of false.
        sink.warning("matrix.missing_field", file, at,
                     fmt::format("Layer {} has no polarity; positive was assumed", layer.name));
    } else {
        sink.warning(
            "matrix.unknown_value", file, at,
            fmt::format("Layer {} has an unknown polarity {}; positive was assumed", layer.name, polarity));
    }

    // DIELECTRIC_TYPE, FORM: no findings
    if (first_setting(block, "DIELECTRIC_TYPE")) {
        const std::string word = to_ascii_upper(text_of(block, "DIELECTRIC_TYPE"));
        if (word.empty() || word == "NONE")
            layer.dielectric_type = DielectricType{DielectricType::None, {}};
        else if (word == "PREPREG")
            layer.dielectric_type = DielectricType{DielectricType::Prepreg, {}};
        else if (word == "CORE")
            layer.dielectric_type = DielectricType{DielectricType::Core, {}};
        else
            layer.dielectric_type = DielectricType{DielectricType::Other, word};
    }
    // Unlike DIELECTRIC_TYPE, an empty FORM leaves form unset.
    if (const std::string word = to_ascii_upper(text_of(block, "FORM")); !word.empty()) {
        if (word == "RIGID")
            layer.form = LayerForm{LayerForm::Rigid, {}};
        else if (word == "FLEX")
            layer.form = LayerForm{LayerForm::Flex, {}};
        else
            layer.form = LayerForm{LayerForm::Other, word};
    }

    read_refs(block, layer, file, sink);
    read_color(block, layer, file, sink);

    layer.id = optional_id(block, "ID", file, sink);
    layer.old_name = text_of(block, "OLD_NAME");
    // dielectric_name is set whenever the key appears, even with an empty value.
    if (first_setting(block, "DIELECTRIC_NAME")) layer.dielectric_name = text_of(block, "DIELECTRIC_NAME");
    layer.cu_top = optional_id(block, "CU_TOP", file, sink);
    layer.cu_bottom = optional_id(block, "CU_BOTTOM", file, sink);
    layer.start_name = text_of(block, "START_NAME");
    layer.end_name = text_of(block, "END_NAME");
    layer.add_type = text_of(block, "ADD_TYPE");

    // Every key not in kLayerKeys, REF included only when unknown, is kept with its value in block
    // order.
    for (const auto& item : block.items)
        if (const auto* s = item.setting(); s && !is_one_of(s->key, kLayerKeys))
            layer.extra.emplace_back(s->key, s->value);
    return layer;
}

// [SECTION] checks after reading

std::string_view polarity_word(LayerKind::Type type) {
    // Gives the kinds that should not be negative. An empty result (copper, dielectric, solder
    // paste, conductive paste, Other) means check_layer gives no polarity warning.
    switch (type) {
    case LayerKind::SolderMask:
        return "solder mask";
    case LayerKind::SilkScreen:
        return "silkscreen";
    case LayerKind::Drill:
        return "drill";
    case LayerKind::Rout:
        return "rout";
    case LayerKind::Document:
        return "document";
    case LayerKind::Component:
        return "component";
    case LayerKind::Mask:
        return "mask";
    default:
        return {};
    }
}

bool takes_refs(LayerKind::Type type) {
    return type == LayerKind::SolderMask || type == LayerKind::SolderPaste || type == LayerKind::SilkScreen ||
           type == LayerKind::Mask || type == LayerKind::ConductivePaste;
}

// Reports every later use of a lower-case name that an earlier block already used.
template <class Item>
void check_duplicate_names(const std::vector<Item>& items, std::string_view what, std::string_view file,
                           FindingSink& sink) {
    // Names are lower-cased and paired with their block lines, then sorted. Equal names end up
    // adjacent and ordered by line, so the earliest use goes unreported and each later use is
    // reported.
    std::vector<std::pair<std::string, std::uint32_t>> names;
    names.reserve(items.size());
    for (const auto& item : items)
        names.emplace_back(to_ascii_lower(item.name), item.line);
    std::sort(names.begin(), names.end());
    for (std::size_t i = 1; i < names.size(); ++i)
        if (!names[i].first.empty() && names[i].first == names[i - 1].first)
            sink.error("matrix.duplicate", file, names[i].second,
                       fmt::format("{} name {} is used twice", what, names[i].first));
}

void check_layer(const MatrixLayer& layer, const std::unordered_set<std::string>& board_names,
                 const std::unordered_set<std::uint64_t>& ids, std::string_view file, FindingSink& sink) {
    const std::uint32_t at = layer.line;
    const LayerKind::Type type = layer.kind.type;

    // A span end must be a board layer other than drill or rout, matched ignoring ASCII case. An
    // empty START_NAME or END_NAME is not checked.
    if (type == LayerKind::Drill || type == LayerKind::Rout) {
        auto span = [&](const std::string& name, std::string_view key) {
            if (!name.empty() && !board_names.count(to_ascii_lower(name)))
                sink.error("matrix.bad_span", file, at,
                           fmt::format("Layer {} spans to {} ({}), which is not a board layer", layer.name,
                                       name, key));
        };
        span(layer.start_name, "START_NAME");
        span(layer.end_name, "END_NAME");
    } else if (!layer.start_name.empty() || !layer.end_name.empty()) {
        sink.note(
            "matrix.span_ignored", file, at,
            fmt::format("Layer {} has a start/end layer span, which only drill and rout layers use; it was "
                        "ignored",
                        layer.name));
    }

    // The misplaced-field warning and the missing-ID error are independent, so one CU_TOP on a
    // signal layer that names an unknown ID gives both findings.
    auto copper_side = [&](const std::optional<std::uint32_t>& value, std::string_view key) {
        if (!value) return;
        if (type != LayerKind::Dielectric)
            sink.warning("matrix.field_misplaced", file, at,
                         fmt::format("Layer {}: {} only applies to dielectric layers", layer.name, key));
        if (!ids.count(*value))
            sink.error("matrix.bad_reference", file, at,
                       fmt::format("Layer {}: {} refers to layer ID {}, which does not exist", layer.name,
                                   key, *value));
    };
    copper_side(layer.cu_top, "CU_TOP");
    copper_side(layer.cu_bottom, "CU_BOTTOM");

    // Each REF ID is checked on its own, so a layer naming two unknown IDs gets two errors.
    for (std::uint64_t ref : layer.refs)
        if (!ids.count(ref))
            sink.error(
                "matrix.bad_reference", file, at,
                fmt::format("Layer {} refers (REF) to layer ID {}, which does not exist", layer.name, ref));
    if (!layer.refs.empty() && !takes_refs(type))
        sink.warning(
            "matrix.field_misplaced", file, at,
            fmt::format("Layer {} refers to another layer (REF), which only mask, paste and silkscreen "
                        "layers do",
                        layer.name));

    // A negative copper layer is allowed; the warning depends only on polarity_word returning a
    // word.
    if (layer.negative)
        if (std::string_view word = polarity_word(type); !word.empty())
            sink.warning(
                "matrix.polarity", file, at,
                fmt::format("Layer {} is negative, but {} layers should be positive", layer.name, word));
}

} // namespace

std::string_view layer_kind_name(LayerKind::Type type) {
    switch (type) {
    case LayerKind::Signal:
        return "Signal";
    case LayerKind::PowerGround:
        return "PowerGround";
    case LayerKind::Dielectric:
        return "Dielectric";
    case LayerKind::Mixed:
        return "Mixed";
    case LayerKind::SolderMask:
        return "SolderMask";
    case LayerKind::SolderPaste:
        return "SolderPaste";
    case LayerKind::SilkScreen:
        return "SilkScreen";
    case LayerKind::Drill:
        return "Drill";
    case LayerKind::Rout:
        return "Rout";
    case LayerKind::Document:
        return "Document";
    case LayerKind::Component:
        return "Component";
    case LayerKind::Mask:
        return "Mask";
    case LayerKind::ConductivePaste:
        return "ConductivePaste";
    case LayerKind::Other:
        return "Other";
    }
    // Reached only for a stored value outside the enumerators.
    return "Other";
}

LayerKind layer_kind_of_word(std::string_view word) {
    word = trim_space(word);
    for (const auto& k : kKindWords)
        if (eq_ignore_case(word, k.word)) return LayerKind{k.type, {}};
    // Other keeps the trimmed text in its written case, unlike CONTEXT, DIELECTRIC_TYPE and FORM,
    // which are upper-cased.
    return LayerKind{LayerKind::Other, std::string(word)};
}

// Uses the same block reader as read_matrix, but without the table-wide checks: no duplicate,
// span, ID or REF checks are made here.
std::optional<MatrixLayer> read_layer_rows(const StructuredBlock& block, std::string_view file,
                                           Diagnostics& findings) {
    FindingSink sink(findings);
    return read_layer_block(block, file, sink);
}

Matrix read_matrix(std::string_view text, std::string_view file, Diagnostics& findings) {
    FindingSink sink(findings);
    Matrix matrix;
    const StructuredFile parsed = read_structured(text, file, sink);

    // Top-level settings go straight to extra in file order.
    for (const auto& item : parsed.items) {
        if (const auto* s = item.setting()) {
            matrix.extra.emplace_back(s->key, s->value);
            continue;
        }
        const StructuredBlock& block = *item.block();
        if (eq_ignore_case(block.name, "STEP")) {
            if (auto step = read_step_block(block, file, sink)) matrix.steps.push_back(std::move(*step));
        } else if (eq_ignore_case(block.name, "LAYER")) {
            if (auto layer = read_layer_block(block, file, sink)) matrix.layers.push_back(std::move(*layer));
        } else {
            sink.warning("matrix.unknown_array", file, block.line,
                         fmt::format("Unknown block {} in the layer table; kept but not used", block.name));
            // An unknown block keeps only its name, with an empty value; its settings are
            // discarded.
            matrix.extra.emplace_back(block.name, std::string());
        }
    }

    // Stable sorts keep file order among equal numbers and make duplicates adjacent for the loops
    // below. Example: rows 2, 1, 2 sort to 1, 2, 2, and the later row 2 in the file is reported.
    std::stable_sort(matrix.steps.begin(), matrix.steps.end(),
                     [](const MatrixStep& a, const MatrixStep& b) { return a.col < b.col; });
    std::stable_sort(matrix.layers.begin(), matrix.layers.end(),
                     [](const MatrixLayer& a, const MatrixLayer& b) { return a.row < b.row; });

    if (matrix.steps.empty()) {
        // This error has no line, since it concerns the whole file.
        sink.error("matrix.no_steps", file, std::nullopt,
                   "The layer table (matrix) defines no steps, so there is no board to show");
    } else {
        for (std::size_t i = 1; i < matrix.steps.size(); ++i)
            if (matrix.steps[i].col == matrix.steps[i - 1].col)
                sink.error(
                    "matrix.duplicate", file, matrix.steps[i].line,
                    fmt::format("Step column {} appears twice in the layer table", matrix.steps[i].col));
    }
    for (std::size_t i = 1; i < matrix.layers.size(); ++i)
        if (matrix.layers[i].row == matrix.layers[i - 1].row)
            sink.error("matrix.duplicate", file, matrix.layers[i].line,
                       fmt::format("Layer row {} appears twice in the layer table", matrix.layers[i].row));
    check_duplicate_names(matrix.steps, "Step", file, sink);
    check_duplicate_names(matrix.layers, "Layer", file, sink);

    // Board names exclude drill and rout layers, so a span cannot end on another drill layer. IDs
    // come only from layers, not steps.
    std::unordered_set<std::string> board_names;
    std::unordered_set<std::uint64_t> ids;
    for (const auto& layer : matrix.layers) {
        if (layer.context.type == LayerContext::Board && layer.kind.type != LayerKind::Drill &&
            layer.kind.type != LayerKind::Rout)
            board_names.insert(to_ascii_lower(layer.name));
        if (layer.id) ids.insert(*layer.id);
    }
    // Checks run only after every ID and name has been collected, because REF, CU_TOP and span
    // names may point to rows further down.
    for (const auto& layer : matrix.layers)
        check_layer(layer, board_names, ids, file, sink);
    return matrix;
}

} // namespace tarvek::odb
