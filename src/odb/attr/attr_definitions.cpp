#include "odb/attr/attr_definitions.h"

#include <algorithm>

#include <array>

#include <fmt/format.h>

#include "base/plural.h"
#include "base/text.h"
#include "odb/text/numbers.h"
#include "odb/text/trim.h"

namespace tarvek::odb {

namespace {

constexpr std::array<std::string_view, 13> known_keys{"NAME",    "DELETED",   "OPTIONS", "MIN_VAL", "MAX_VAL",
                                                      "PROMPT",  "ENTITY",    "GROUP",   "DEF",     "MIN_LEN",
                                                      "MAX_LEN", "UNIT_TYPE", "UNITS"};

bool is_known_key(std::string_view key) {
    for (auto k : known_keys) {
        if (eq_ignore_case(key, k)) return true;
    }
    return false;
}

std::optional<std::string> trimmed_text(const StructuredBlock& block, std::string_view key) {
    if (const StructuredSetting* s = find_setting(block.items, key)) return std::string(trim_space(s->value));
    return std::nullopt;
}

std::optional<std::uint32_t> length_value(const StructuredBlock& block, std::string_view key) {
    if (const StructuredSetting* s = find_setting(block.items, key))
        return parse_uint32(trim_space(s->value));
    return std::nullopt;
}

std::optional<AttrDefinition> read_block(const StructuredBlock& block, std::string_view file, bool user,
                                         Diagnostics& findings) {
    const std::optional<AttrKind> kind = parse_attr_kind(block.name);
    if (!kind) {
        push_warning(findings, "attrdef.unknown_kind", file, block.line,
                     fmt::format("Unknown attribute definition type {}; it was ignored", block.name));
        return std::nullopt;
    }
    const StructuredSetting* name_setting = find_setting(block.items, "NAME");
    const std::string_view name = name_setting ? trim_space(name_setting->value) : std::string_view{};
    if (name.empty()) {
        push_error(findings, "attrdef.no_name", file, block.line,
                   fmt::format("An attribute definition ({}) has no name; it was ignored", block.name));
        return std::nullopt;
    }

    AttrDefinition def;
    def.name = std::string(name);
    def.kind = *kind;
    def.line = block.line;

    check_odb_name(def.name, "attribute", !user, file, name_setting->line, findings);
    if (user && def.name.front() == '.') {
        push_warning(findings, "attrdef.user_dot", file, block.line,
                     fmt::format("Custom attribute {} starts with '.', which is reserved for standard ODB++ "
                                 "attributes",
                                 def.name));
    }

    if (const StructuredSetting* s = find_setting(block.items, "DELETED")) {
        // Unreadable words count as "not deleted": a flag list is advisory.
        for (const std::string& word : split_option_list(trim_space(s->value)))
            def.deleted.push_back(parse_yes_no(word).value_or(false));
    }
    if (const StructuredSetting* s = find_setting(block.items, "OPTIONS"))
        def.options = split_option_list(trim_space(s->value));
    if (def.kind == AttrKind::Option && !def.deleted.empty() && def.deleted.size() != def.options.size()) {
        push_warning(findings, "attrdef.deleted_mismatch", file, block.line,
                     fmt::format("Attribute definition {} has {} {} but {} deleted {}", def.name,
                                 def.options.size(), count_noun(def.options.size(), "choice", "choices"),
                                 def.deleted.size(), count_noun(def.deleted.size(), "flag", "flags")));
    }

    def.min_value = parse_attrdef_number(block, "MIN_VAL", def.name, file, findings);
    def.max_value = parse_attrdef_number(block, "MAX_VAL", def.name, file, findings);

    def.prompt = trimmed_text(block, "PROMPT");
    if (const StructuredSetting* s = find_setting(block.items, "ENTITY")) {
        for (const std::string& word : split_option_list(trim_space(s->value)))
            def.entities.push_back(to_ascii_upper(word));
    }
    def.group = trimmed_text(block, "GROUP");
    def.default_value = trimmed_text(block, "DEF");
    def.min_length = length_value(block, "MIN_LEN");
    def.max_length = length_value(block, "MAX_LEN");
    def.unit_type = trimmed_text(block, "UNIT_TYPE");
    def.units = trimmed_text(block, "UNITS");

    std::size_t pos = 0;
    while (const StructuredSetting* s = next_other_setting(block, pos))
        def.other_settings.emplace_back(s->key, s->value);
    return def;
}

} // namespace

AttrDefinitionRole attr_definition_role(std::string_view misc_file_name) {
    if (misc_file_name == "userattr") return AttrDefinitionRole::User;
    if (misc_file_name == "sysattr" || misc_file_name.starts_with("sysattr."))
        return AttrDefinitionRole::System;
    return AttrDefinitionRole::None;
}

std::optional<double> parse_attrdef_number(const StructuredBlock& block, std::string_view key,
                                           std::string_view definition_name, std::string_view file,
                                           Diagnostics& findings) {
    const StructuredSetting* s = find_setting(block.items, key);
    if (!s) return std::nullopt;
    const std::string_view value = trim_space(s->value);
    if (value.empty()) return std::nullopt;
    if (std::optional<double> v = parse_finite_float(value)) return v;
    push_warning(findings, "attrdef.bad_number", file, s->line,
                 fmt::format("Attribute definition {}: {} should be a number, but is {}", definition_name,
                             key, quote_text(value)));
    return std::nullopt;
}

const StructuredSetting* next_other_setting(const StructuredBlock& block, std::size_t& pos) {
    while (pos < block.items.size()) {
        const StructuredSetting* s = block.items[pos++].setting();
        if (s && !is_known_key(s->key)) return s;
    }
    return nullptr;
}

AttrDefinitionFile read_attr_definitions(std::string_view text, std::string_view file,
                                         std::optional<FileUnits> design_units, bool user,
                                         Diagnostics& findings) {
    const StructuredFile parsed = read_structured(text, file, findings);

    AttrDefinitionFile out;
    std::optional<std::string_view> units_text;
    if (const StructuredSetting* s = find_setting(parsed.items, "UNITS")) units_text = s->value;
    out.units = file_units(units_text, design_units, true, file, std::nullopt, findings);

    for (const StructuredItem& item : parsed.items) {
        const StructuredBlock* block = item.block();
        if (!block) continue; // other top-level settings mean nothing here
        if (std::optional<AttrDefinition> def = read_block(*block, file, user, findings))
            out.definitions.push_back(std::move(*def));
    }
    index_attr_definitions(out);
    return out;
}

namespace {

// Byte order of the ASCII-lower-case forms.
int compare_folded(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto ca = static_cast<unsigned char>(ascii_lower(a[i]));
        const auto cb = static_cast<unsigned char>(ascii_lower(b[i]));
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

} // namespace

void index_attr_definitions(AttrDefinitionFile& file) {
    file.by_name.resize(file.definitions.size());
    for (std::size_t i = 0; i < file.by_name.size(); ++i)
        file.by_name[i] = std::uint32_t(i);
    std::stable_sort(file.by_name.begin(), file.by_name.end(), [&](std::uint32_t a, std::uint32_t b) {
        return compare_folded(file.definitions[a].name, file.definitions[b].name) < 0;
    });
}

const AttrDefinition* find_in_definition_file(const AttrDefinitionFile& file, std::string_view name) {
    if (file.by_name.size() != file.definitions.size()) {
        for (const AttrDefinition& def : file.definitions)
            if (eq_ignore_case(def.name, name)) return &def;
        return nullptr;
    }
    auto it = std::lower_bound(
        file.by_name.begin(), file.by_name.end(), name,
        [&](std::uint32_t i, std::string_view n) { return compare_folded(file.definitions[i].name, n) < 0; });
    if (it == file.by_name.end() || !eq_ignore_case(file.definitions[*it].name, name)) return nullptr;
    return &file.definitions[*it];
}

AttrDefinitions read_attr_definition_files(const Container& container, std::optional<FileUnits> design_units,
                                           Diagnostics& findings) {
    AttrDefinitions out;
    for (const std::string& name : container.list_files("misc")) { // ascending byte order
        const AttrDefinitionRole role = attr_definition_role(name);
        if (role == AttrDefinitionRole::None) continue;
        const std::string key = "misc/" + name;
        const std::string path = container.find_entry(key).value_or(key);
        Result<std::string, OdbError> text = container.read_text(path, findings);
        if (!text) {
            if (text.error().kind != OdbError::Kind::NotFound) {
                push_error(findings, "model.unreadable", path, std::nullopt,
                           fmt::format("Could not read the file: {}", text.error().text()));
            }
            continue;
        }
        out.emplace(name, read_attr_definitions(*text, path, design_units, role == AttrDefinitionRole::User,
                                                findings));
    }
    return out;
}

} // namespace tarvek::odb
