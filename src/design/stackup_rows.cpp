#include "design/stackup_rows.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "base/text.h"
#include "design/design.h"
#include "odb/attr/attrlist.h"
#include "odb/text/numbers.h"
#include "odb/text/trim.h"

namespace tarvek::design {
namespace {

constexpr double kMicronsPerOunce = 34.79; // copper thickness of one oz/ft²
constexpr double kMicronsPerInch = 25'400.0;
constexpr double kMicronsPerMil = 25.4;
constexpr double kMicronsPerMm = 1'000.0;

// One thickness the stack-up file gives a layer.
struct FileEntry {
    std::string name; // ASCII lower case
    double microns = 0.0;
};

// The first setting of that name (ASCII case ignored); later ones are never consulted.
const odb::AttrListEntry* find_setting(const std::vector<odb::AttrListEntry>& entries,
                                       std::string_view name) {
    for (const auto& e : entries)
        if (eq_ignore_case(e.name, name)) return &e;
    return nullptr;
}

// The setting's value as a finite number; none when it is missing or does not read.
std::optional<double> setting_number(const std::vector<odb::AttrListEntry>& entries, std::string_view name) {
    const odb::AttrListEntry* e = find_setting(entries, name);
    if (!e) return std::nullopt;
    return odb::parse_finite_float(odb::trim_space(e->value));
}

// A number that is finite and not below 0, with -0 made +0 so that it never prints as "-0".
std::optional<double> non_negative(std::optional<double> v) {
    if (!v || !(*v >= 0.0)) return std::nullopt;
    return *v + 0.0;
}

// A converted value that stays finite; a huge input overflowing the conversion counts as unusable.
std::optional<double> finite(double v) {
    if (!std::isfinite(v)) return std::nullopt;
    return v;
}

// Micrometres per unit of the stack-up file, from its units text.
double stackup_factor(const std::optional<std::string>& units) {
    if (!units) return kMicronsPerMm;
    const std::string upper = to_ascii_upper(*units);
    const std::string_view u = upper;
    if (u.starts_with("INCH")) return kMicronsPerInch;
    if (u.starts_with("MIL")) return kMicronsPerMil;
    if (u.starts_with("MICRON")) return 1.0;
    return kMicronsPerMm;
}

// (lower-case layer name, µm) for every layer of the file's stack-up that has a usable thickness.
std::vector<FileEntry> stackup_entries(const odb::OdbDesign& design) {
    std::vector<FileEntry> out;
    if (!design.stackup || !design.stackup->eda || !design.stackup->eda->build_up) return out;
    const double factor = stackup_factor(design.stackup->units);
    for (const auto& group : design.stackup->eda->build_up->groups)
        for (const auto& layer : group.layers) {
            if (!layer.thickness) continue;
            // A negative thickness cannot be summed into a board; treat it as not given.
            const auto microns = non_negative(finite(*layer.thickness * factor));
            if (!microns) continue;
            out.push_back(FileEntry{to_ascii_lower(layer.name), *microns});
        }
    return out;
}

// The material as written, without surrounding white space and underscores; none for a blank value
// and for the placeholder "not_specified".
std::optional<std::string> material_of(const std::vector<odb::AttrListEntry>& entries) {
    const odb::AttrListEntry* e = find_setting(entries, ".material");
    if (!e) return std::nullopt;
    std::string_view v = odb::trim_space(e->value);
    while (!v.empty() && v.front() == '_')
        v.remove_prefix(1);
    while (!v.empty() && v.back() == '_')
        v.remove_suffix(1);
    if (v.empty() || v == "not_specified") return std::nullopt;
    return std::string(v);
}

std::string layer_type_of(const odb::MatrixLayer& layer) {
    switch (layer.kind.type) {
    case odb::LayerKind::Signal:
        return "signal";
    case odb::LayerKind::PowerGround:
        return "plane";
    case odb::LayerKind::Mixed:
        return "mixed";
    case odb::LayerKind::Dielectric:
        if (!layer.dielectric_type) return {};
        switch (layer.dielectric_type->type) {
        case odb::DielectricType::None:
            return {};
        case odb::DielectricType::Prepreg:
            return "prepreg";
        case odb::DielectricType::Core:
            return "core";
        case odb::DielectricType::Other:
            return to_ascii_lower(layer.dielectric_type->other);
        }
        return {};
    default:
        return {};
    }
}

// Copper weight and thickness from ".copper_weight". In a millimetre list the value is taken as
// micrometres of copper from 5 up; below that it can only be ounces, which the note says.
bool apply_copper_weight(StackupRow& row, const odb::AttrList& list, odb::FileUnits units) {
    const auto v = non_negative(setting_number(list.entries, ".copper_weight"));
    if (!v) return false;
    std::optional<double> thickness, weight;
    std::optional<std::string> note;
    if (units == odb::FileUnits::Inch) {
        weight = *v;
        thickness = finite(*v * kMicronsPerOunce);
    } else if (*v < 5.0) {
        weight = *v;
        thickness = finite(*v * kMicronsPerOunce);
        const std::string shown = number_text(*v);
        note = fmt::format("Copper weight {} is too small to be micrometres; read as {} oz/ft\u00B2", shown,
                           shown);
    } else {
        weight = *v / kMicronsPerOunce;
        thickness = *v;
    }
    if (!thickness) return false;
    row.copper_weight = weight;
    row.thickness = thickness;
    row.note = std::move(note);
    row.thickness_source = "copper weight";
    return true;
}

// Thickness from ".layer_dielectric", in the list's units.
void apply_layer_thickness(StackupRow& row, const odb::AttrList& list, odb::FileUnits units) {
    const auto v = non_negative(setting_number(list.entries, ".layer_dielectric"));
    if (!v) return;
    const auto t = finite(*v * (units == odb::FileUnits::Inch ? kMicronsPerInch : kMicronsPerMm));
    if (!t) return;
    row.thickness = t;
    row.thickness_source = "layer thickness";
}

StackupRow build_row(const odb::OdbDesign& design, std::string_view step_name, const odb::MatrixLayer& layer,
                     StackupRowKind kind, odb::FileUnits design_units,
                     const std::vector<FileEntry>& entries) {
    StackupRow row;
    row.kind = kind;
    row.layer_type = layer_type_of(layer);
    row.name = layer.name;

    if (const auto list = design.read_layer_attrlist(step_name, layer.name)) {
        const odb::FileUnits units = list->units.value_or(design_units);
        row.material = material_of(list->entries);
        if (auto v = setting_number(list->entries, ".dielectric_constant"); v && *v > 1.0)
            row.dielectric_constant = *v;
        row.loss_tangent = non_negative(setting_number(list->entries, ".loss_tangent"));
        const bool weighed = kind == StackupRowKind::Copper && apply_copper_weight(row, *list, units);
        if (!weighed) apply_layer_thickness(row, *list, units);
    }

    for (const FileEntry& e : entries)
        if (eq_ignore_case(e.name, row.name)) {
            row.thickness = e.microns;
            row.thickness_source = "stack-up file";
            break;
        }
    return row;
}

// ".board_thickness" of the job attribute list. The size of the value tells inches from mils and
// millimetres from micrometres.
std::optional<double> board_thickness(const odb::OdbDesign& design, odb::FileUnits design_units) {
    if (!design.job_attributes) return std::nullopt;
    const auto v = non_negative(setting_number(design.job_attributes->entries, ".board_thickness"));
    if (!v) return std::nullopt;
    // The list's own UNITS, when it names them, say what its values are in; else the design's.
    const odb::FileUnits units = design.job_attributes->units.value_or(design_units);
    if (units == odb::FileUnits::Inch) return finite(*v < 1.0 ? *v * kMicronsPerInch : *v * kMicronsPerMil);
    return finite(*v < 20.0 ? *v * kMicronsPerMm : *v);
}

std::optional<std::string> source_of(const odb::OdbDesign& design) {
    if (!design.info) return std::nullopt;
    const std::optional<std::string>& chosen =
        design.info->save_app ? design.info->save_app : design.info->odb_source;
    if (!chosen || odb::trim_space(*chosen).empty()) return std::nullopt;
    return *chosen;
}

} // namespace

std::optional<StackupRowKind> stackup_row_kind(const odb::LayerKind& kind) {
    switch (kind.type) {
    case odb::LayerKind::Signal:
    case odb::LayerKind::PowerGround:
    case odb::LayerKind::Mixed:
        return StackupRowKind::Copper;
    case odb::LayerKind::Dielectric:
        return StackupRowKind::Dielectric;
    case odb::LayerKind::SolderMask:
        return StackupRowKind::SolderMask;
    case odb::LayerKind::SolderPaste:
        return StackupRowKind::SolderPaste;
    case odb::LayerKind::SilkScreen:
        return StackupRowKind::SilkScreen;
    default:
        return std::nullopt;
    }
}

StackupTable build_stackup_rows(const odb::OdbDesign& design, std::string_view step_name) {
    const odb::FileUnits design_units = design.design_units().value_or(odb::FileUnits::Inch);
    const std::vector<FileEntry> entries = stackup_entries(design);

    // The matrix keeps its layers by row already; sorting again (stably) keeps this independent of it.
    std::vector<const odb::MatrixLayer*> layers;
    for (const auto& l : design.matrix.layers)
        if (l.context.type == odb::LayerContext::Board && stackup_row_kind(l.kind)) layers.push_back(&l);
    std::stable_sort(layers.begin(), layers.end(),
                     [](const odb::MatrixLayer* a, const odb::MatrixLayer* b) { return a->row < b->row; });

    StackupTable table;
    table.rows.reserve(layers.size());
    for (const odb::MatrixLayer* l : layers)
        table.rows.push_back(
            build_row(design, step_name, *l, *stackup_row_kind(l->kind), design_units, entries));
    table.board_thickness = board_thickness(design, design_units);
    table.source = source_of(design);
    return table;
}

StackupTable build_stackup_rows(const Design& design) {
    return build_stackup_rows(design.design, design.board.step_name);
}

} // namespace tarvek::design
