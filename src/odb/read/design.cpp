/*
 * Builds an OdbDesign from a container by reading the design-level files in a fixed order into one
 * findings list, which starts as a copy of the container's own findings. Only a failure to read
 * matrix/matrix ends the open. Every other file goes through read_optional_file, and a missing or
 * broken file leaves its part empty. The units from misc/info are settled early and passed to
 * every attribute reader after that. Attribute-list checks are gathered apart, grouped and
 * appended last. The container and limits move into the design only after every read from the
 * container is done.
 */
#include "odb/read/design.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "base/text.h"
#include "odb/attr/attr_check.h"
#include "odb/attr/grouping.h"
#include "odb/read/optional_file.h"
#include "odb/text/trim.h"
#include "odb/text/values.h"

namespace tarvek::odb {

namespace {

// [SECTION] Optional files

std::optional<AttrList> read_optional_attrlist(const Container& container, std::string_view path,
                                               std::optional<FileUnits> units, Diagnostics& findings) {
    // A missing file gives no list at all, so a missing attrlist stays apart from an empty one.
    std::optional<OptionalFileText> f = read_optional_file(container, path, findings);
    if (!f) return std::nullopt;
    return read_attrlist(f->text, f->file, units, findings);
}

// yyyymmdd.hhmmss: only the length and the point are checked, as exporters write the digits freely.
bool looks_like_save_date(std::string_view text) {
    // An 8-character date, a point and 6 characters make 15, with the point at index 8; the digits
    // themselves are never looked at.
    return text.size() == 15 && text[8] == '.';
}

// [SECTION] Steps of the matrix

// The matrix's step names folded to ASCII lower case, sorted: folder names are folded the same way by
// the container, so one look-up per folder answers the case-blind comparison without a scan of every
// step for every folder.
std::vector<std::string> folded_step_names(const Matrix& matrix) {
    std::vector<std::string> names;
    names.reserve(matrix.steps.size());
    for (const MatrixStep& s : matrix.steps)
        names.push_back(to_ascii_lower(s.name));
    // Sorted so that open can test each folder under steps/ with std::binary_search instead of a
    // scan per folder.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

// [SECTION] Opening

Result<OdbDesign, OdbError> OdbDesign::open(OpenedContainer opened, const ContainerLimits& limits) {
    // Delegates the reading and attaches the read-ahead parses only on success; on failure they go
    // with `opened`.
    auto design = open(std::move(opened.container), limits);
    if (design) design->early_features = std::move(opened.early);
    return design;
}

Result<OdbDesign, OdbError> OdbDesign::open(Container container, const ContainerLimits& limits) {
    OdbDesign d;
    Diagnostics& findings = d.findings;
    // `findings` refers into the design, so everything pushed below lands in d.findings, after the
    // container's own findings copied in here.
    findings = container.findings();

    // The matrix is the one file without which there is no design.
    {
        Result<std::string, OdbError> text = container.read_text("matrix/matrix", findings);
        // The only early return: without the matrix nothing is returned, findings included.
        if (!text) return err(std::move(text).error());
        d.matrix = read_matrix(*text, "matrix/matrix", findings);
    }

    if (std::optional<OptionalFileText> f = read_optional_file(container, "misc/info", findings))
        d.info = read_misc_info(f->text, f->file, findings);
    // d.info is still empty here both when the file is missing and when reading it gave nothing;
    // either way an error is pushed and the open goes on.
    if (!d.info)
        push_error_text(findings, "model.missing_file", "misc/info", std::nullopt,
                        "The required file misc/info (design name, units, ODB++ version) is missing");
    // Fixed once here; it is empty without misc/info or UNITS, and then the attribute readers
    // below get no design units.
    const std::optional<FileUnits> units = d.design_units();

    // The existence check is separate from the read, so this warning speaks only of a missing
    // entry.
    if (!container.find_entry("fonts/standard"))
        push_warning_text(findings, "model.missing_file", "fonts/standard", std::nullopt,
                          "The required font file fonts/standard is missing; text on the board may not be "
                          "drawn");
    if (std::optional<OptionalFileText> f = read_optional_file(container, "fonts/standard", findings))
        d.font = read_font(f->text, f->file, findings);

    d.job_attributes = read_optional_attrlist(container, "misc/attrlist", units, findings);

    if (std::optional<OptionalFileText> f = read_optional_file(container, "misc/last_save", findings)) {
        // Stored trimmed even when the check fails, so last_save may hold text that is not a valid
        // date.
        std::string date(trim_space(f->text));
        if (!looks_like_save_date(date))
            push_warning(findings, "last_save.bad_date", f->file, 1,
                         fmt::format("The last-saved date {} is not valid; expected yyyymmdd.hhmmss",
                                     quote_text(date)));
        d.last_save = std::move(date);
    }

    for (const std::string& name : container.list_files("misc")) {
        // Files under misc/ are classified by name alone; names with no definition role are
        // skipped, and the User role is passed on as the user flag.
        const AttrDefinitionRole role = attr_definition_role(name);
        if (role == AttrDefinitionRole::None) continue;
        // insert_or_assign keys by file name, so each definition file keeps its own entry.
        if (std::optional<OptionalFileText> f = read_optional_file(container, "misc/" + name, findings))
            d.attr_definitions.insert_or_assign(
                name,
                read_attr_definitions(f->text, f->file, units, role == AttrDefinitionRole::User, findings));
    }

    if (std::optional<OptionalFileText> f = read_optional_file(container, "matrix/stackup.xml", findings))
        d.stackup = read_stackup(f->text, f->file, findings);
    if (std::optional<OptionalFileText> f = read_optional_file(container, "misc/metadata.xml", findings))
        d.metadata = read_metadata(f->text, f->file, findings);

    // `name` is a mutable reference so it can be moved into the symbol after its last use in
    // messages.
    for (std::string& name : container.list_folders("symbols")) {
        const std::string folder = "symbols/" + name;
        check_odb_name(name, "symbol", false, folder, std::nullopt, findings);
        CustomSymbol symbol;
        symbol.attributes = read_optional_attrlist(container, folder + "/attrlist", units, findings);
        // Only existence is recorded; a symbol with no features file is still listed, with an
        // error finding.
        symbol.has_features = container.find_entry(folder + "/features").has_value();
        if (!symbol.has_features)
            push_error(findings, "model.missing_file", folder, std::nullopt,
                       fmt::format("Custom shape {} has no geometry file; it cannot be drawn", name));
        symbol.name = std::move(name);
        d.symbols.push_back(std::move(symbol));
    }

    for (std::string& name : container.list_folders("wheels")) {
        const std::string folder = "wheels/" + name;
        Wheel wheel;
        wheel.attributes = read_optional_attrlist(container, folder + "/attrlist", units, findings);
        if (std::optional<OptionalFileText> f = read_optional_file(container, folder + "/dcodes", findings))
            wheel.dcodes = read_dcodes(f->text, f->file, findings);
        wheel.name = std::move(name);
        d.wheels.push_back(std::move(wheel));
    }

    // These keys are only recorded, never read.
    for (const auto& [key, entry] : container.index())
        if (key.starts_with("input/") || key.starts_with("user/") || key.starts_with("ext/"))
            d.other_files.push_back(key);

    for (const MatrixStep& step : d.matrix.steps) {
        // The header path folds the step name to ASCII lower case, the same folding the container
        // applies to folder names.
        const std::string header = "steps/" + to_ascii_lower(step.name) + "/stephdr";
        if (!container.find_entry(header))
            push_error(findings, "model.missing_file", header, std::nullopt,
                       fmt::format("Step {} has no header file (stephdr), so its origin and panel repeats "
                                   "are unknown",
                                   step.name));
    }
    const std::vector<std::string> step_names = folded_step_names(d.matrix);
    // The reverse check: folder "Pcb" matches step "PCB" because both fold to "pcb"; a folder
    // matching no step only warns.
    for (const std::string& folder : container.list_folders("steps"))
        if (!std::binary_search(step_names.begin(), step_names.end(), to_ascii_lower(folder)))
            push_warning(
                findings, "model.orphan_step", "steps/" + folder, std::nullopt,
                fmt::format("Folder {} is not a step listed in the layer table; it was ignored", folder));

    // One bad attribute can repeat on every entry of a list: these findings are thinned out and come
    // after everything else.
    Diagnostics checks;
    // Checks write into `checks`, not into `findings`, so they can be thinned out before joining
    // the list.
    if (d.job_attributes)
        check_attribute_list(d.attr_definitions, d.job_attributes->entries, "JOB", "misc/attrlist", checks);
    for (const CustomSymbol& s : d.symbols)
        if (s.attributes)
            check_attribute_list(d.attr_definitions, s.attributes->entries, "SYMBOL",
                                 "symbols/" + s.name + "/attrlist", checks);
    for (const Wheel& w : d.wheels)
        if (w.attributes)
            check_attribute_list(d.attr_definitions, w.attributes->entries, "WHEEL",
                                 "wheels/" + w.name + "/attrlist", checks);
    // The grouped checks go after every other finding.
    for (Diagnostic& c : group_diagnostics(std::move(checks)))
        findings.push_back(std::move(c));

    // Every read above goes through the local container, so it is moved into the design last.
    d.container = std::move(container);
    d.limits = limits;
    return d;
}

} // namespace tarvek::odb
