/*
 * Finds steps and layers of the matrix by case-insensitive name, and reads one step's folder into
 * an OdbStep. read_step looks up the matrix step, then reads each optional file of its folder in a
 * fixed order. Every reader shares the step's findings and the units from misc/info, and a file
 * that is absent leaves its member unset. Cross-checks against the matrix follow: layers named in
 * the EDA data, layer folders against matrix layers in both directions, and panel repeats against
 * step names. Attribute checks go into a separate list, which is grouped and appended last.
 */
#include "odb/read/step.h"

#include <algorithm>
#include <cstddef>

#include <fmt/format.h>

#include "base/text.h"
#include "odb/attr/attr_check.h"
#include "odb/attr/grouping.h"
#include "odb/read/design.h"
#include "odb/read/optional_file.h"

namespace tarvek::odb {

// [SECTION] Matrix look-ups

const MatrixStep* find_matrix_step(const Matrix& matrix, std::string_view name) {
    // The first match wins when two names differ only in case.
    for (const MatrixStep& s : matrix.steps)
        if (eq_ignore_case(s.name, name)) return &s;
    return nullptr;
}

const MatrixLayer* find_matrix_layer(const Matrix& matrix, std::string_view name) {
    for (const MatrixLayer& l : matrix.layers)
        if (eq_ignore_case(l.name, name)) return &l;
    return nullptr;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> layer_row_span(const Matrix& matrix,
                                                                      const MatrixLayer& layer) {
    // A layer with no start or end name, or one that names a layer the matrix lacks, has no span.
    if (layer.start_name.empty() || layer.end_name.empty()) return std::nullopt;
    const MatrixLayer* start = find_matrix_layer(matrix, layer.start_name);
    const MatrixLayer* end = find_matrix_layer(matrix, layer.end_name);
    if (!start || !end) return std::nullopt;
    // The rows are ordered so the span runs low to high whichever way the layer lists them. For
    // example, start row 7 and end row 3 give (3, 7).
    return std::pair{std::min(start->row, end->row), std::max(start->row, end->row)};
}

const MatrixStep* default_matrix_step(const Matrix& matrix) {
    // A step named pcb, in any case, is preferred; otherwise the first step is used, and a matrix
    // without steps gives null.
    if (const MatrixStep* pcb = find_matrix_step(matrix, "pcb")) return pcb;
    return matrix.steps.empty() ? nullptr : &matrix.steps.front();
}

std::string step_folder(const MatrixStep& step) {
    // The folder name is lower case, matching the case the container folds folder names to.
    return "steps/" + to_ascii_lower(step.name);
}

// [SECTION] Profile

void check_profile(const FeatureFile& profile, std::string_view file, Diagnostics& findings) {
    // Only readable features are counted, so unreadable ones neither make the profile empty nor
    // add parts.
    const std::size_t parts = profile.readable_count();
    if (parts == 0) {
        push_warning_text(findings, "profile.empty", file, std::nullopt,
                          "The board outline (profile) is empty");
        return;
    }
    if (parts >= 2) {
        push_error(findings, "profile.features", file, std::nullopt,
                   fmt::format("The board outline should be one shape, but has {} parts", parts));
        return;
    }
    const Feature* only = nullptr;
    for (const Feature& f : profile.features)
        if (f.readable()) only = &f;
    if (only->kind != FeatureKind::Surface) {
        push_error_text(findings, "profile.not_surface", file, only->line,
                        "The board outline must be a filled area (surface)");
        return;
    }
    std::size_t islands = 0;
    // Contours that are not holes are islands, so holes inside the single outline are allowed.
    for (const PooledContour& c : profile.surface(*only))
        islands += c.hole ? 0 : 1;
    if (islands != 1)
        push_error(findings, "profile.islands", file, only->line,
                   fmt::format("The board outline should be one closed shape, but has {}", islands));
}

// [SECTION] Reading a step

namespace {

// Folder names are folded to lower case by the container; the matrix's names folded and sorted answer
// "is there a matrix entry of this name" with one look-up per folder.
template <class Entries> std::vector<std::string> folded_names(const Entries& entries) {
    std::vector<std::string> names;
    names.reserve(entries.size());
    for (const auto& e : entries)
        names.push_back(to_ascii_lower(e.name));
    std::sort(names.begin(), names.end());
    return names;
}

// The query is lower-cased so it can match the folded, sorted list.
bool contains_folded(const std::vector<std::string>& sorted, std::string_view name) {
    return std::binary_search(sorted.begin(), sorted.end(), to_ascii_lower(name));
}

} // namespace

Result<OdbStep, OdbError> OdbDesign::read_step(std::string_view step_name) const {
    const MatrixStep* ms = find_matrix_step(matrix, step_name);
    // A step missing from the matrix is the only error returned; files missing inside the step are
    // not errors.
    if (!ms) return err(OdbError::not_found("step " + std::string(step_name)));

    OdbStep step;
    Diagnostics& findings = step.findings;
    // The units are taken from misc/info once and handed to every reader of the step.
    const FileUnits units = reading_units(info);
    const std::string folder = step_folder(*ms);
    const auto path = [&](std::string_view rel) { return folder + "/" + std::string(rel); };
    // Every reader pushes to the same findings, so findings keep the order in which the files are
    // read.
    const auto read = [&](const std::string& p) { return read_optional_file(container, p, findings); };

    const std::string stephdr_path = path("stephdr");
    if (auto f = read(stephdr_path)) step.header = read_stephdr(f->text, f->file, units, findings);

    const std::string attrlist_path = path("attrlist");
    if (auto f = read(attrlist_path)) step.attributes = read_attrlist(f->text, f->file, units, findings);

    const std::string profile_path = path("profile");
    if (auto f = read(profile_path)) {
        step.profile = read_features(f->text, f->file, units, findings);
        // The check names the built path, while read_features findings carry the container's entry
        // name.
        check_profile(*step.profile, profile_path, findings);
    }

    const std::string eda_path = path("eda/data");
    if (auto f = read(eda_path)) {
        step.eda = read_eda_data(f->text, f->file, units, findings);
        // EDA layer names are compared after folding, so a difference only in case is not
        // reported.
        const std::vector<std::string> layer_names = folded_names(matrix.layers);
        for (const std::string& name : step.eda->layers)
            if (!contains_folded(layer_names, name))
                push_error(findings, "eda.unknown_layer", eda_path, std::nullopt,
                           fmt::format("The net data names layer {}, which is not in the layer table", name));
    }

    // eda/shortf is tried first, and eda/shorts only when shortf yields nothing.
    if (auto f = read(path("eda/shortf"))) step.shorts = read_shorts(f->text, f->file, units, findings);
    if (!step.shorts)
        if (auto f = read(path("eda/shorts"))) step.shorts = read_shorts(f->text, f->file, units, findings);

    if (auto f = read(path("eda/hdi_netlist")))
        step.hdi = read_hdi_netlist(f->text, f->file, units, findings);

    if (auto f = read(path("impedance.xml"))) step.impedance = read_impedance(f->text, f->file, findings);

    for (std::string& name : container.list_folders(path("netlists"))) {
        const std::string netlist_path = path("netlists/" + name + "/netlist");
        // A netlist folder other than cadnet or refnet is still read; it only gets a note.
        if (name != "cadnet" && name != "refnet")
            push_note(
                findings, "netlist.unknown_kind", netlist_path, std::nullopt,
                fmt::format("Netlist folder {} is not one of the standard ones (cadnet, refnet)", name));
        // A folder without a netlist file still gets the note but adds no netlist entry.
        if (auto f = read(netlist_path))
            step.netlists.emplace_back(std::move(name), read_netlist(f->text, f->file, units, findings));
    }

    for (std::string& name : container.list_folders(path("boms"))) {
        const std::string bom_folder = path("boms/" + name);
        StepBom bom;
        if (auto f = read(bom_folder + "/bom")) bom.bom = read_bom(f->text, f->file, findings);
        // The folder is built from lower-case names, so it compares with the keys as it is; normalising
        // it would drop a final ".z" of the folder's name.
        const std::string prefix = bom_folder + "/files/";
        const Container::Index& index = container.index();
        // Starting at lower_bound of the prefix and stopping at the first key outside it lists
        // each key under files/ once, nested paths included.
        for (auto it = index.lower_bound(prefix); it != index.end() && it->first.starts_with(prefix); ++it)
            bom.files.push_back(it->first);
        bom.name = std::move(name);
        step.boms.push_back(std::move(bom));
    }

    if (auto f = read(path("zones"))) step.zones = read_zones(f->text, f->file, units, findings);

    const std::string layers_path = path("layers");
    step.layer_folders = container.list_folders(layers_path);
    {
        std::vector<std::string> folders; // folded already, but sorted by the container in byte order
        folders.reserve(step.layer_folders.size());
        for (const std::string& f : step.layer_folders)
            folders.push_back(to_ascii_lower(f));
        std::sort(folders.begin(), folders.end());
        // A matrix layer with no folder is warned about, and the step is still read.
        for (const MatrixLayer& l : matrix.layers)
            if (!contains_folded(folders, l.name))
                push_warning(
                    findings, "model.missing_layer_dir", layers_path, std::nullopt,
                    fmt::format("Layer {} is listed in the layer table but has no folder in step {}, "
                                "so it is empty",
                                l.name, ms->name));
        const std::vector<std::string> layer_names = folded_names(matrix.layers);
        // A folder that the matrix does not list is warned about under its own path.
        for (const std::string& f : step.layer_folders)
            if (!contains_folded(layer_names, f))
                push_warning(
                    findings, "model.orphan_layer_dir", layers_path + "/" + f, std::nullopt,
                    fmt::format("Layer folder {} is not listed in the layer table; it was ignored", f));
    }

    // Panel repeats are checked only when stephdr was read.
    if (step.header) {
        const std::vector<std::string> step_names = folded_names(matrix.steps);
        for (const StepRepeat& r : step.header->repeats)
            if (!contains_folded(step_names, r.name))
                push_error(findings, "stephdr.unknown_step", stephdr_path, r.line,
                           fmt::format("A panel repeat names step {}, which does not exist", r.name));
    }

    // One bad attribute can repeat on thousands of nets: these findings are thinned out and come last.
    Diagnostics checks;
    if (step.attributes)
        check_attribute_list(attr_definitions, step.attributes->entries, "STEP", attrlist_path, checks);
    if (step.eda) {
        // The EDA file's attribute names and texts are turned into look-up tables once, and every
        // net and package check shares them.
        const std::vector<TableEntry> name_rows = table_entries(step.eda->attr_names);
        const std::vector<TableEntry> text_rows = table_entries(step.eda->attr_texts);
        const AttrTable names(name_rows), texts(text_rows);
        for (const EdaNet& net : step.eda->nets)
            for (const AttrSetting& s : net.attributes)
                (void)check_attributes(attr_definitions, s, names, texts, "NET", eda_path, net.line, checks);
        for (const EdaPackage& pkg : step.eda->packages) {
            if (pkg.placeholder) continue; // its record was unreadable and has been reported
            for (const AttrSetting& s : pkg.attributes)
                (void)check_attributes(attr_definitions, s, names, texts, "PACKAGE", eda_path, pkg.line,
                                       checks);
        }
    }
    // Grouping happens after every check, so repeats from all nets and packages are grouped
    // together.
    for (Diagnostic& d : group_diagnostics(std::move(checks)))
        findings.push_back(std::move(d));

    // The matrix's spelling of the step name is kept, not the caller's.
    step.name = ms->name;
    return step;
}

} // namespace tarvek::odb
