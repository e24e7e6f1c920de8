/*
 * Reads one layer of a step from the design's container and checks it against the matrix, the
 * step's EDA data, the user symbols and the attribute definitions; it also reads a custom symbol
 * and a layer's attribute list on their own. read_layer reads each optional file of the layer
 * folder, then runs the component, symbol, drill-tool and attribute checks, with the attribute
 * findings grouped and appended last. read_layers and read_all_layers run read_layer one after
 * another or on a worker pool, heaviest layer first, and return the results in the order asked.
 * read_step_with_layers reads the step as task 0 on the same pool; layers with components wait for
 * it before they are read.
 */
#include "odb/read/layer.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <numeric>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "base/plural.h"
#include "base/text.h"
#include "odb/attr/attr_check.h"
#include "odb/attr/grouping.h"
#include "odb/read/design.h"
#include "odb/read/early_features.h"
#include "odb/read/optional_file.h"
#include "odb/read/parallel.h"
#include "odb/read/step.h"

namespace tarvek::odb {

std::string layer_kind_text(const LayerKind& kind) {
    switch (kind.type) {
    case LayerKind::Signal:
        return "signal";
    case LayerKind::PowerGround:
        return "power/ground";
    case LayerKind::Dielectric:
        return "dielectric";
    case LayerKind::Mixed:
        return "mixed signal/plane";
    case LayerKind::SolderMask:
        return "solder mask";
    case LayerKind::SolderPaste:
        return "solder paste";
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
    case LayerKind::ConductivePaste:
        return "conductive paste";
    case LayerKind::Other:
        break;
    }
    // Other carries its own written type name, which is returned as is.
    return kind.other;
}

namespace {

// [SECTION] Component checks

void check_components(const LayerComponents& comps, const MatrixLayer& ml, const EdaData* eda,
                      std::string_view file, Diagnostics& findings) {
    if (ml.kind.type != LayerKind::Component)
        push_warning(findings, "layer.components_misplaced", file, std::nullopt,
                     fmt::format("Layer {} holds components, but it is a {} layer, not a component layer",
                                 ml.name, layer_kind_text(ml.kind)));
    // The name is compared in lower case, so COMP_+_TOP passes as well.
    const std::string lower = to_ascii_lower(ml.name);
    if (lower != "comp_+_top" && lower != "comp_+_bot")
        push_warning(findings, "layer.component_layer_name", file, std::nullopt,
                     fmt::format("Component layer {} should be named comp_+_top or comp_+_bot", ml.name));

    // A placeholder stands for a CMP record that could not be read (already reported); its designator
    // is whatever could be salvaged, often nothing, so it takes no part in the cross-checks.
    std::vector<std::string_view> designators;
    designators.reserve(comps.components.size());
    for (const OdbComponent& c : comps.components)
        if (!c.placeholder) designators.push_back(c.designator);
    // Sorting brings equal designators together, so adjacent_find finds a repeat without a set.
    // Only one duplicate is reported, the smallest in sort order: R1, C1, R1 sorts to C1, R1, R1
    // and reports R1.
    if (designators.size() >= 2) {
        std::sort(designators.begin(), designators.end());
        const auto dup = std::adjacent_find(designators.begin(), designators.end());
        if (dup != designators.end())
            push_warning(findings, "components.duplicate_name", file, std::nullopt,
                         fmt::format("Reference designator {} is used more than once", *dup));
    }

    // Without EDA data there is nothing to check package, pin, net or subnet numbers against, so
    // only the checks above run.
    if (!eda) return;
    for (const OdbComponent& c : comps.components) {
        if (c.placeholder) continue;
        // Package numbers index eda->packages directly; with 3 packages, number 3 is out of range.
        // The pins of such a component are skipped, since there is no package to compare them
        // with.
        if (c.package >= eda->packages.size()) {
            push_error(findings, "components.bad_package", file, c.line,
                       fmt::format("Component {} uses package number {}, but the design has only {} {}",
                                   c.designator, c.package, eda->packages.size(),
                                   count_noun(eda->packages.size(), "package", "packages")));
            continue;
        }
        const EdaPackage& pkg = eda->packages[c.package];
        for (const OdbPin& p : c.pins) {
            // A placeholder package lost its pins with its record (reported in the EDA data); its pin
            // numbers cannot be checked.
            if (!pkg.placeholder && p.number >= pkg.pins.size())
                push_error(findings, "components.bad_pin", file, p.line,
                           fmt::format("Component {} uses pin {}, which package {} does not have",
                                       c.designator, p.number, pkg.name));
            if (!p.net) continue; // written -1: the pin is on no net
            // A net out of range skips the subnet check, because the subnet indexes that net's
            // connections.
            if (*p.net >= eda->nets.size()) {
                push_error(findings, "components.bad_net", file, p.line,
                           fmt::format("A pin of component {} is on net number {}, which does not exist",
                                       c.designator, *p.net));
            } else if (p.subnet && *p.subnet >= eda->nets[*p.net].connections.size()) {
                push_error(findings, "components.bad_subnet", file, p.line,
                           fmt::format("A pin of component {} points to connection {} of net {}, which does "
                                       "not exist",
                                       c.designator, *p.subnet, eda->nets[*p.net].name));
            }
        }
    }
}

// [SECTION] Drill holes

void check_drill_tools(const FeatureFile& features, const LayerTools& tools, std::string_view file,
                       Diagnostics& findings) {
    // A sorted copy of the tool numbers lets each feature be looked up by binary search.
    std::vector<std::uint32_t> numbers;
    numbers.reserve(tools.tools.size());
    for (const DrillTool& t : tools.tools)
        numbers.push_back(t.number);
    std::sort(numbers.begin(), numbers.end());
    for (const Feature& f : features.features) {
        // Unreadable features and D-code 0 are not checked against the tool list.
        if (!f.readable() || f.dcode == 0) continue;
        if (std::binary_search(numbers.begin(), numbers.end(), f.dcode)) continue;
        push_warning(findings, "layer.unknown_tool", file, f.line,
                     fmt::format("A drill hole uses tool {}, which is not in the drill tool list", f.dcode));
        // At most one unknown-tool warning per layer: the first feature whose tool is missing ends
        // the scan.
        return;
    }
}

// [SECTION] Attribute checks

std::vector<TableEntry> feature_table_entries(const std::vector<NumberedText>& rows) {
    std::vector<TableEntry> out;
    out.reserve(rows.size());
    for (const NumberedText& r : rows)
        out.push_back(TableEntry{r.number, r.text, 0});
    return out;
}

// One (attribute number, value) pair of a feature's settings; the value points into the file's chars.
struct SettingKey {
    std::uint32_t number = 0;
    // Separates an attribute with no value from one whose value is the empty string, which would
    // otherwise share the key.
    bool has_value = false;
    std::string_view value;
    bool operator==(const SettingKey&) const = default;
};
struct SettingKeyHash {
    // Combines the value's hash, the scaled attribute number and the has_value flag; equal keys
    // always hash the same, which is all the set needs.
    std::size_t operator()(const SettingKey& k) const {
        return std::hash<std::string_view>{}(k.value) ^ (std::size_t(k.number) * 0x9E3779B97F4A7C15ull) ^
               std::size_t(k.has_value);
    }
};

// Features of a layer repeat a handful of settings millions of times: each distinct pair is checked
// once, at its first feature.
void check_feature_attributes(const AttrDefinitions& definitions, const FeatureFile& ff,
                              std::string_view file, Diagnostics& checks) {
    // A feature file with no attributes skips building the name and text tables.
    if (ff.attrs.empty()) return;
    const std::vector<TableEntry> name_rows = feature_table_entries(ff.attribute_names);
    const std::vector<TableEntry> text_rows = feature_table_entries(ff.attribute_texts);
    const AttrTable names(name_rows), texts(text_rows);
    std::unordered_set<SettingKey, SettingKeyHash> seen;
    for (std::size_t n = 0; n < ff.features.size(); ++n) {
        for (const FeatureAttr& a : ff.attributes(n)) {
            const std::optional<std::string_view> value = ff.value(a);
            // A pair already seen is skipped, so a pair repeated on many features is checked, and
            // reported, only with the line of its first feature. The views in the set stay valid
            // because ff outlives the loop.
            if (!seen.insert(SettingKey{a.number, value.has_value(), value.value_or("")}).second) continue;
            AttrSetting s;
            s.number = a.number;
            // An absent value leaves s.value unset, so the check sees no value rather than an
            // empty one.
            if (value) s.value = std::string(*value);
            (void)check_attributes(definitions, s, names, texts, "FEATURE", file, ff.features[n].line,
                                   checks);
        }
    }
}

void check_component_attributes(const AttrDefinitions& definitions, const LayerComponents& comps,
                                std::string_view file, Diagnostics& checks) {
    // Unlike feature settings, component settings are not deduplicated; each setting of each
    // component is checked with that component's line.
    const std::vector<TableEntry> name_rows = table_entries(comps.attr_names);
    const std::vector<TableEntry> text_rows = table_entries(comps.attr_texts);
    const AttrTable names(name_rows), texts(text_rows);
    for (const OdbComponent& c : comps.components)
        for (const AttrSetting& s : c.attributes)
            (void)check_attributes(definitions, s, names, texts, "COMPONENT", file, c.line, checks);
}

std::vector<std::string> symbol_names(const std::vector<CustomSymbol>& symbols) {
    std::vector<std::string> names;
    names.reserve(symbols.size());
    for (const CustomSymbol& s : symbols)
        names.push_back(s.name);
    return names;
}

std::string layer_folder(const MatrixStep& step, const MatrixLayer& layer) {
    // The layer name is lower-cased for the folder, so a matrix name in upper case still finds its
    // files.
    return step_folder(step) + "/layers/" + to_ascii_lower(layer.name);
}

} // namespace

// [SECTION] Reading a layer

Result<OdbLayer, OdbError> OdbDesign::read_layer(std::string_view step_name, std::string_view layer_name,
                                                 const EdaData* eda) const {
    // The step and the layer are looked up separately in the matrix; an unknown name of either
    // ends the read with not_found before any file is touched.
    const MatrixStep* ms = find_matrix_step(matrix, step_name);
    if (!ms) return err(OdbError::not_found("step " + std::string(step_name)));
    const MatrixLayer* ml = find_matrix_layer(matrix, layer_name);
    if (!ml) return err(OdbError::not_found("layer " + std::string(layer_name)));

    OdbLayer layer;
    Diagnostics& findings = layer.findings;
    // Every file of the layer is read with the design's units from misc/info.
    const FileUnits units = reading_units(info);
    const std::string folder = layer_folder(*ms, *ml);
    const std::string attrlist_path = folder + "/attrlist", features_path = folder + "/features",
                      components_path = folder + "/components", profile_path = folder + "/profile";
    // A missing optional file leaves its field empty; whatever read_optional_file reports goes to
    // the layer's findings.
    const auto read = [&](const std::string& p) { return read_optional_file(container, p, findings); };

    if (auto f = read(attrlist_path)) layer.attributes = read_attrlist(f->text, f->file, units, findings);
    // Features already unpacked by early feature reading are taken first; the features file is
    // read only when none were taken.
    if (auto early = take_packed_features(early_features.get(), container, features_path, units, findings))
        layer.features = std::move(*early);
    else if (auto f = read(features_path))
        layer.features = read_layer_features(early_features.get(), f->text, f->file, units, findings);
    if (auto f = read(components_path)) layer.components = read_components(f->text, f->file, units, findings);
    if (auto f = read(folder + "/tools")) layer.tools = read_tools(f->text, f->file, units, findings);
    if (auto f = read(folder + "/dimensions"))
        layer.dimensions = read_dimensions(f->text, f->file, units, findings);
    if (auto f = read(folder + "/notes")) layer.notes = read_notes(f->text, f->file, findings);
    if (auto f = read(profile_path)) layer.profile = read_features(f->text, f->file, units, findings);

    // Component checks need only the components; eda may be null, which limits them to the layer's
    // type, name and duplicate designators.
    if (layer.components) check_components(*layer.components, *ml, eda, components_path, findings);

    if (layer.features || layer.profile) {
        // The user symbol names are built once and shared by the features and the profile.
        const std::vector<std::string> user_symbols = symbol_names(symbols);
        if (layer.features)
            resolve_symbol_refs(user_symbols, layer.features->symbols, features_path, findings);
        if (layer.profile) resolve_symbol_refs(user_symbols, layer.profile->symbols, profile_path, findings);
    }

    if (layer.features && layer.tools)
        check_drill_tools(*layer.features, *layer.tools, features_path, findings);

    // Attribute findings collect in their own list so that group_diagnostics can merge them before
    // they are appended after all other findings.
    Diagnostics checks;
    if (layer.attributes)
        check_attribute_list(attr_definitions, layer.attributes->entries, "LAYER", attrlist_path, checks);
    if (layer.features) check_feature_attributes(attr_definitions, *layer.features, features_path, checks);
    if (layer.components)
        check_component_attributes(attr_definitions, *layer.components, components_path, checks);
    for (Diagnostic& d : group_diagnostics(std::move(checks)))
        findings.push_back(std::move(d));

    // The name is the matrix's spelling, not the one passed by the caller.
    layer.name = ml->name;
    return layer;
}

Result<CustomSymbolFeatures, OdbError> OdbDesign::read_custom_symbol(std::string_view name) const {
    const CustomSymbol* symbol = nullptr;
    // The first symbol whose name matches without regard to case is used, and its stored spelling
    // builds the path.
    for (const CustomSymbol& s : symbols)
        if (eq_ignore_case(s.name, name)) {
            symbol = &s;
            break;
        }
    if (!symbol) return err(OdbError::not_found("symbol " + std::string(name)));
    const std::string path = "symbols/" + symbol->name + "/features";
    CustomSymbolFeatures out;
    Result<SharedText, OdbError> text = container.read_text_shared(path, out.findings);
    // Unlike a layer's optional files, a custom symbol without a readable features file is an
    // error.
    if (!text) return err(std::move(text).error());
    out.features = read_features(text->text, path, reading_units(info), out.findings);
    resolve_symbol_refs(symbol_names(symbols), out.features.symbols, path, out.findings);
    return out;
}

std::optional<AttrList> OdbDesign::read_layer_attrlist(std::string_view step_name,
                                                       std::string_view layer_name) const {
    const MatrixStep* ms = find_matrix_step(matrix, step_name);
    const MatrixLayer* ml = find_matrix_layer(matrix, layer_name);
    // Any failure here, from an unknown step or layer to a missing or unreadable file, gives
    // nothing.
    if (!ms || !ml) return std::nullopt;
    const std::string path = layer_folder(*ms, *ml) + "/attrlist";
    std::optional<std::string> held = container.find_entry(path);
    if (!held) return std::nullopt;
    // Findings from reading and parsing are thrown away; the caller gets only the list.
    Diagnostics discarded;
    Result<SharedText, OdbError> text = container.read_text_shared(path, discarded);
    if (!text) return std::nullopt;
    return read_attrlist(text->text, *held, reading_units(info), discarded);
}

// [SECTION] Reading many layers

namespace {

// Bytes a layer's reading will go through, for scheduling the largest first.
std::uint64_t layer_weight(const OdbDesign& design, const MatrixStep& ms, const MatrixLayer& ml) {
    const std::string folder = layer_folder(ms, ml);
    std::uint64_t w = 0;
    for (const char* file : {"/features", "/components", "/profile"})
        w += design.container.entry_exists(folder + file).value_or(0);
    return w;
}

// Task indices by descending weight (ties in their order).
} // namespace

std::vector<Result<OdbLayer, OdbError>> read_layers(const OdbDesign& design, std::string_view step,
                                                    std::span<const std::string> layers, const EdaData* eda,
                                                    WorkerPool* pool) {
    // Each task writes only its own slot, so the threads share no result and the results come out
    // in the order of `layers`, whatever order they finished in.
    std::vector<std::optional<Result<OdbLayer, OdbError>>> slots(layers.size());
    const auto read_one = [&](std::size_t i) { slots[i].emplace(design.read_layer(step, layers[i], eda)); };
    // One worker, no pool or a single layer gives nothing to overlap, so the layers are read in
    // order on this thread.
    if (!pool || pool->size() == 1 || layers.size() < 2) {
        for (std::size_t i = 0; i < layers.size(); ++i)
            read_one(i);
    } else {
        // Largest layers first: one big features file started last would leave the other threads idle.
        std::vector<std::uint64_t> weight(layers.size(), 0);
        // An unknown step or layer keeps weight 0; read_layer then returns its not_found error.
        if (const MatrixStep* ms = find_matrix_step(design.matrix, step))
            for (std::size_t i = 0; i < layers.size(); ++i)
                if (const MatrixLayer* ml = find_matrix_layer(design.matrix, layers[i]))
                    weight[i] = layer_weight(design, *ms, *ml);
        const std::vector<std::size_t> order = heaviest_first(weight);
        // Task k reads the k-th heaviest layer.
        pool->run(order.size(), [&](std::size_t k) { read_one(order[k]); });
    }
    std::vector<Result<OdbLayer, OdbError>> out;
    out.reserve(layers.size());
    for (auto& s : slots)
        out.push_back(std::move(*s));
    return out;
}

std::vector<Result<OdbLayer, OdbError>> read_all_layers(const OdbDesign& design, std::string_view step,
                                                        const EdaData* eda, WorkerPool* pool) {
    std::vector<std::string> names;
    names.reserve(design.matrix.layers.size());
    for (const MatrixLayer& l : design.matrix.layers)
        names.push_back(l.name);
    return read_layers(design, step, names, eda, pool);
}

Result<StepWithLayers, OdbError> read_step_with_layers(const OdbDesign& design, std::string_view step_name,
                                                       WorkerPool* pool) {
    const MatrixStep* ms = find_matrix_step(design.matrix, step_name);
    if (!ms) return err(OdbError::not_found("step " + std::string(step_name)));
    const std::vector<MatrixLayer>& matrix_layers = design.matrix.layers;
    // Without a pool to share, the step is read first and its EDA data handed to every layer,
    // since there is no waiting to arrange.
    if (!pool || pool->size() == 1) {
        auto step = design.read_step(ms->name);
        if (!step) return err(std::move(step).error());
        StepWithLayers out{std::move(step).value(), {}};
        out.layers = read_all_layers(design, ms->name, out.step.eda ? &*out.step.eda : nullptr, nullptr);
        return out;
    }

    // Task 0 reads the step; the others read layers, those with components (which check against the
    // step's EDA data) last, each group largest first. Tasks are handed out in index order, so the step
    // is being read before any component layer waits for it, and the waiting cannot starve it.
    std::vector<std::uint64_t> weight(matrix_layers.size());
    std::vector<bool> needs_eda(matrix_layers.size());
    for (std::size_t i = 0; i < matrix_layers.size(); ++i) {
        weight[i] = layer_weight(design, *ms, matrix_layers[i]);
        // Whether a layer needs the EDA data is decided by the presence of its components entry,
        // before anything is read.
        needs_eda[i] =
            design.container.find_entry(layer_folder(*ms, matrix_layers[i]) + "/components").has_value();
    }
    std::vector<std::size_t> order;
    for (std::size_t i : heaviest_first(weight))
        if (!needs_eda[i]) order.push_back(i);
    for (std::size_t i : heaviest_first(weight))
        if (needs_eda[i]) order.push_back(i);

    std::optional<Result<OdbStep, OdbError>> step;
    std::vector<std::optional<Result<OdbLayer, OdbError>>> slots(matrix_layers.size());
    std::mutex mutex;
    std::condition_variable step_read;
    // The step and eda are written by task 0 before step_done is set under the mutex, so a task
    // that saw step_done under that mutex also sees both.
    bool step_done = false; // guarded by `mutex`
    const EdaData* eda = nullptr;
    // One task more than there are layers: index 0 is the step, and index k reads order[k - 1].
    pool->run(order.size() + 1, [&](std::size_t k) {
        if (k == 0) {
            // Publishes the step even when reading it throws, so that no task waits for ever.
            struct Publish {
                std::mutex& m;
                std::condition_variable& cv;
                bool& done;
                ~Publish() {
                    {
                        std::lock_guard<std::mutex> lock(m);
                        done = true;
                    }
                    cv.notify_all();
                }
            } publish{mutex, step_read, step_done};
            step.emplace(design.read_step(ms->name));
            // eda stays null when the step failed or has no EDA data; waiting layers then read
            // with no EDA checks.
            if (*step && (*step)->eda) eda = &*(*step)->eda;
            return;
        }
        const std::size_t i = order[k - 1];
        // Only component layers wait; the others read at once with eda null, since their checks do
        // not use it.
        if (needs_eda[i]) {
            std::unique_lock<std::mutex> lock(mutex);
            step_read.wait(lock, [&] { return step_done; });
        }
        slots[i].emplace(design.read_layer(ms->name, matrix_layers[i].name, needs_eda[i] ? eda : nullptr));
    });
    // A step that failed to read discards every layer already read and returns the step's error.
    if (!*step) return err(std::move(*step).error());
    StepWithLayers out{std::move(*step).value(), {}};
    // The EDA data moved with the step: the layers hold no pointer to it.
    out.layers.reserve(slots.size());
    for (auto& s : slots)
        out.layers.push_back(std::move(*s));
    return out;
}

} // namespace tarvek::odb
