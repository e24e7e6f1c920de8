#include "odb/attr/attr_check.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "base/text.h"
#include "odb/text/numbers.h"
#include "odb/text/trim.h"
#include "odb/text/values.h"

namespace tarvek::odb {

namespace {

// Lexicographic order of `name` with its ASCII letters lowered against a row name, as unsigned bytes.
// The rows are stored in lower case, so this finds the only row that can equal the name ignoring case.
int compare_folded(std::string_view name, std::string_view row) {
    const std::size_t n = std::min(name.size(), row.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto a = static_cast<unsigned char>(ascii_lower(name[i]));
        const auto b = static_cast<unsigned char>(row[i]);
        if (a != b) return a < b ? -1 : 1;
    }
    return name.size() < row.size() ? -1 : (name.size() > row.size() ? 1 : 0);
}

const StandardAttribute* find_standard(std::string_view name) {
    const auto table = standard_attributes();
    auto it = std::lower_bound(
        table.begin(), table.end(), name,
        [](const StandardAttribute& row, std::string_view n) { return compare_folded(n, row.name) > 0; });
    if (it != table.end() && eq_ignore_case(name, it->name)) return &*it;
    return nullptr;
}

// Unicode scalar values; each maximal invalid UTF-8 subpart counts as one character.
std::size_t char_count(std::string_view text) {
    std::size_t count = 0;
    for ([[maybe_unused]] const Utf8Char c : utf8_chars(text))
        ++count;
    return count;
}

std::int64_t saturate_int64(double v) {
    // 2^63 is exactly representable; every double below it converts without overflow.
    constexpr double two63 = 9223372036854775808.0;
    if (v >= two63) return std::numeric_limits<std::int64_t>::max();
    if (v < -two63) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(v);
}

void bad_value(std::string_view name, std::string_view what, std::string_view value, std::string_view file,
               std::optional<std::uint32_t> line, Diagnostics& findings) {
    push_error(findings, "attr.bad_value", file, line,
               fmt::format("Attribute {} {}, but is {}", name, what, quote_text(value)));
}

AttrValue raw(std::string_view text) {
    return AttrRaw{std::string(text)};
}

} // namespace

// [SECTION] Tables and look-up

AttrTable::AttrTable(std::span<const TableEntry> entries) {
    sorted_.reserve(entries.size());
    for (const TableEntry& e : entries)
        sorted_.emplace_back(e.number, e.text);
    // Stable: of equal numbers the first entry in file order stays in front and is the one kept.
    std::stable_sort(sorted_.begin(), sorted_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    sorted_.erase(std::unique(sorted_.begin(), sorted_.end(),
                              [](const auto& a, const auto& b) { return a.first == b.first; }),
                  sorted_.end());
}

std::optional<std::string_view> AttrTable::find(std::uint32_t number) const {
    auto it = std::lower_bound(sorted_.begin(), sorted_.end(), number,
                               [](const auto& e, std::uint32_t n) { return e.first < n; });
    if (it != sorted_.end() && it->first == number) return it->second;
    return std::nullopt;
}

AttrDefinitionRef find_attr_definition(const AttrDefinitions& definitions, std::string_view name) {
    for (const auto& [file, defs] : definitions) {
        if (const AttrDefinition* def = find_in_definition_file(defs, name))
            return AttrDefinitionRef{def, nullptr};
    }
    return AttrDefinitionRef{nullptr, find_standard(name)};
}

bool entity_matches(std::string_view entity, std::string_view word) {
    if (eq_ignore_case(word, entity)) return true;
    // Several CAD tools write ALL (or EALL, "every entity") instead of listing the entities.
    if (eq_ignore_case(word, "ALL") || eq_ignore_case(word, "EALL")) return true;
    if (eq_ignore_case(entity, "COMPONENT") && eq_ignore_case(word, "COMP")) return true;
    return eq_ignore_case(entity, "JOB") && eq_ignore_case(word, "PRODUCT");
}

// [SECTION] Pieces

void check_undefined_attribute(std::string_view name, std::string_view file,
                               std::optional<std::uint32_t> line, Diagnostics& findings) {
    if (!name.empty() && name.front() == '.') {
        push_warning(findings, "attr.undefined", file, line,
                     fmt::format("Attribute {} is not a standard ODB++ attribute and the design does not "
                                 "define it; its value is kept as text",
                                 name));
    } else {
        push_note(findings, "attr.user_undefined", file, line,
                  fmt::format("Custom attribute {} is not declared in the design's attribute list "
                              "(misc/userattr); its value is kept as text",
                              name));
    }
}

void check_attribute_entity(std::string_view name, const AttrDefinitionRef& def, std::string_view entity,
                            std::string_view file, std::optional<std::uint32_t> line, Diagnostics& findings) {
    auto check = [&](const auto& words) {
        if (std::empty(words)) return;
        for (const auto& w : words) {
            if (entity_matches(entity, w)) return;
        }
        push_note(
            findings, "attr.entity", file, line,
            fmt::format("Attribute {} is not meant for a {} in the ODB++ specification; it was read anyway",
                        name, to_ascii_lower(entity)));
    };
    if (def.own) {
        check(def.own->entities);
    } else if (def.standard) {
        check(def.standard->entities);
        if (def.standard->obsolete) {
            push_note(
                findings, "attr.obsolete", file, line,
                fmt::format("Attribute {} is outdated (obsolete in the ODB++ specification); it was read "
                            "anyway",
                            name));
        }
    }
}

AttrValue check_option_value(std::string_view name, const AttrDefinitionRef& def, std::string_view value,
                             std::string_view file, std::optional<std::uint32_t> line,
                             Diagnostics& findings) {
    const std::optional<std::uint32_t> number = parse_uint32(value);
    if (!number) {
        push_error(findings, "attr.bad_value", file, line,
                   fmt::format("Attribute {} is {}, which is not one of its allowed choices", name,
                               quote_text(value)));
        return raw(value);
    }
    const std::uint32_t n = *number;
    const std::size_t k = def.option_count();
    auto bad_option = [&] {
        push_error(findings, "attr.bad_option", file, line,
                   fmt::format("Attribute {} uses choice {}, but only {} {} defined", name, n, k,
                               k == 1 ? "choice is" : "choices are"));
    };
    if (n < k) {
        if (def.own && n < def.own->deleted.size() && def.own->deleted[n]) {
            push_warning(
                findings, "attr.deleted_option", file, line,
                fmt::format("Attribute {} uses choice {}, which its definition marks as deleted", name, n));
        }
        return AttrChoice{n, std::string(def.option(n))};
    }
    if (k != 0) {
        bad_option();
        return AttrChoice{n, std::nullopt};
    }
    // No options at all: a standard row says nothing more; an own definition may still flag the number.
    if (def.own && n < def.own->deleted.size() && def.own->deleted[n]) {
        push_warning(
            findings, "attr.deleted_option", file, line,
            fmt::format("Attribute {} uses choice {}, which its definition marks as deleted", name, n));
    }
    return AttrChoice{n, std::nullopt};
}

AttrValue check_integer_value(std::string_view name, const AttrDefinitionRef& def, std::string_view value,
                              std::string_view file, std::optional<std::uint32_t> line,
                              Diagnostics& findings) {
    if (const std::optional<std::int64_t> i = parse_int64(value)) {
        check_attribute_range(name, def, static_cast<double>(*i), file, line, findings);
        return AttrInteger{*i};
    }
    if (const std::optional<double> f = parse_finite_float(value); f && *f == std::trunc(*f)) {
        check_attribute_range(name, def, *f, file, line, findings);
        return AttrInteger{saturate_int64(*f)};
    }
    bad_value(name, "should be a whole number", value, file, line, findings);
    return raw(value);
}

AttrValue check_float_value(std::string_view name, const AttrDefinitionRef& def, std::string_view value,
                            std::string_view file, std::optional<std::uint32_t> line, Diagnostics& findings) {
    if (const std::optional<double> f = parse_finite_float(value)) {
        check_attribute_range(name, def, *f, file, line, findings);
        return AttrFloat{*f};
    }
    bad_value(name, "should be a number", value, file, line, findings);
    return raw(value);
}

void check_text_length(std::string_view name, const AttrDefinitionRef& def, std::string_view text,
                       std::string_view file, std::optional<std::uint32_t> line, Diagnostics& findings) {
    std::optional<double> max;
    if (def.own) {
        if (def.own->max_length) max = *def.own->max_length;
    } else if (def.standard) {
        max = def.standard->max;
    }
    if (!max) return;
    if (*max < static_cast<double>(char_count(text))) {
        push_warning(
            findings, "attr.too_long", file, line,
            fmt::format("Attribute {} is longer than the {} characters allowed", name, number_text(*max)));
    }
}

void check_attribute_range(std::string_view name, const AttrDefinitionRef& def, double value,
                           std::string_view file, std::optional<std::uint32_t> line, Diagnostics& findings) {
    std::optional<double> min, max;
    if (def.own) {
        min = def.own->min_value;
        max = def.own->max_value;
    } else if (def.standard) {
        min = def.standard->min;
        max = def.standard->max;
    }
    if (!min && !max) return;

    // A value may be written in mils or micrometres, and a board thickness also in millimetres; the
    // table's range is in one of them, so any reading that fits is accepted.
    double readings[3] = {value, 0.0, 0.0};
    std::size_t count = 1;
    if (def.standard && !def.own) {
        if (def.standard->unit_class == "MIL_MICRON") readings[count++] = value / 25.4;
        if (def.standard->name == ".board_thickness") readings[count++] = value / 1000.0;
    }
    for (std::size_t i = 0; i < count; ++i) {
        if ((!min || readings[i] >= *min) && (!max || readings[i] <= *max)) return;
    }
    std::string range;
    if (min && max)
        range = fmt::format("{} to {}", number_text(*min), number_text(*max));
    else if (min)
        range = "at least " + number_text(*min);
    else
        range = "at most " + number_text(*max);
    push_warning(
        findings, "attr.out_of_range", file, line,
        fmt::format("Attribute {} is {}, outside its allowed range ({})", name, number_text(value), range));
}

// [SECTION] Entry points

CheckedAttr check_attribute_value(const AttrDefinitions& definitions, std::string_view name,
                                  std::string_view value, std::string_view entity, std::string_view file,
                                  std::optional<std::uint32_t> line, Diagnostics& findings) {
    CheckedAttr out{std::string(name), AttrRaw{}};
    const AttrDefinitionRef def = find_attr_definition(definitions, name);
    if (!def) {
        check_undefined_attribute(name, file, line, findings);
        out.value = raw(value);
        return out;
    }
    check_attribute_entity(name, def, entity, file, line, findings);
    const std::string_view v = trim_space(value);
    switch (def.kind()) {
    case AttrKind::Boolean:
        if (v.empty()) {
            out.value = AttrBoolean{false};
        } else if (const std::optional<bool> b = parse_yes_no(v)) {
            out.value = AttrBoolean{*b};
        } else {
            push_warning(findings, "attr.bad_value", file, line,
                         fmt::format("Attribute {} should be YES or NO, but is {}", name, quote_text(v)));
            out.value = raw(v);
        }
        break;
    case AttrKind::Text:
        check_text_length(name, def, v, file, line, findings);
        out.value = AttrText{std::string(v)};
        break;
    case AttrKind::Option: {
        const std::size_t k = def.option_count();
        for (std::size_t i = 0; i < k; ++i) {
            // A choice named by its name is taken as it is, deleted or not.
            if (eq_ignore_case(def.option(i), v)) {
                out.value = AttrChoice{static_cast<std::uint32_t>(i), std::string(def.option(i))};
                return out;
            }
        }
        out.value = v.empty() ? raw(v) : check_option_value(name, def, v, file, line, findings);
        break;
    }
    case AttrKind::Integer:
        out.value = v.empty() ? raw(v) : check_integer_value(name, def, v, file, line, findings);
        break;
    case AttrKind::Float:
        out.value = v.empty() ? raw(v) : check_float_value(name, def, v, file, line, findings);
        break;
    }
    return out;
}

void check_attribute_list(const AttrDefinitions& definitions, std::span<const AttrListEntry> entries,
                          std::string_view entity, std::string_view file, Diagnostics& findings) {
    for (const AttrListEntry& e : entries)
        (void)check_attribute_value(definitions, e.name, e.value, entity, file, e.line, findings);
}

std::optional<CheckedAttr> check_attributes(const AttrDefinitions& definitions, const AttrSetting& setting,
                                            const AttrTable& names, const AttrTable& texts,
                                            std::string_view entity, std::string_view file,
                                            std::optional<std::uint32_t> line, Diagnostics& findings) {
    const std::optional<std::string_view> name = names.find(setting.number);
    if (!name) {
        push_error(findings, "attr.undefined_index", file, line,
                   fmt::format("Attribute number {} is used but never named in this file; it was ignored",
                               setting.number));
        return std::nullopt;
    }
    CheckedAttr out{std::string(*name), AttrRaw{}};
    const AttrDefinitionRef def = find_attr_definition(definitions, *name);
    if (!def) {
        check_undefined_attribute(*name, file, line, findings);
        out.value = AttrRaw{setting.value};
        return out;
    }
    check_attribute_entity(*name, def, entity, file, line, findings);
    if (!setting.value) {
        if (def.kind() == AttrKind::Boolean) {
            out.value = AttrBoolean{true};
        } else {
            push_warning(findings, "attr.no_value", file, line,
                         fmt::format("Attribute {} is set without a value", *name));
            out.value = AttrRaw{};
        }
        return out;
    }
    const std::string_view v = trim_space(*setting.value);
    switch (def.kind()) {
    case AttrKind::Boolean:
        // A flag that is present is set unless it says otherwise.
        out.value = AttrBoolean{parse_yes_no(v).value_or(true)};
        break;
    case AttrKind::Text: {
        const std::optional<std::uint32_t> number = parse_uint32(v);
        const std::optional<std::string_view> text = number ? texts.find(*number) : std::nullopt;
        if (!text) {
            push_error(findings, "attr.undefined_text", file, line,
                       fmt::format("Attribute {} refers to text number {}, which this file does not contain",
                                   *name, v));
            out.value = raw(v);
        } else {
            check_text_length(*name, def, *text, file, line, findings);
            out.value = AttrText{std::string(*text)};
        }
        break;
    }
    case AttrKind::Option:
        out.value = check_option_value(*name, def, v, file, line, findings);
        break;
    case AttrKind::Integer:
        out.value = check_integer_value(*name, def, v, file, line, findings);
        break;
    case AttrKind::Float:
        out.value = check_float_value(*name, def, v, file, line, findings);
        break;
    }
    return out;
}

std::optional<CheckedAttr> check_attributes(const AttrDefinitions& definitions, const AttrSetting& setting,
                                            std::span<const TableEntry> names,
                                            std::span<const TableEntry> texts, std::string_view entity,
                                            std::string_view file, std::optional<std::uint32_t> line,
                                            Diagnostics& findings) {
    return check_attributes(definitions, setting, AttrTable(names), AttrTable(texts), entity, file, line,
                            findings);
}

} // namespace tarvek::odb
