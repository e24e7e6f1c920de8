/*
 * Reads a drill layer's tools file into LayerTools without failing. The text is parsed into
 * structured items, the units are settled, and each TOOLS block becomes a DrillTool through
 * read_tool; blocks with any other name are ignored without a finding. Once all blocks are read,
 * the tool numbers are checked for duplicates, and then the top-level THICKNESS and USER_PARAMS
 * are read. The helpers write to a FindingSink, and parse_tool_number wraps tool_number for
 * callers that hold a Diagnostics list.
 */
#include "odb/read/tools.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/text.h"
#include "odb/read/units_setting.h"
#include "odb/text/findings.h"
#include "odb/text/numbers.h"
#include "odb/text/trim.h"

namespace tarvek::odb {

namespace {

// Unlike the step header's reader, the warning quotes the trimmed value and the upper-cased key,
// and it is placed at the setting's own line.
std::optional<double> tool_number(std::string_view path, const std::vector<StructuredItem>& settings,
                                  std::string_view key, FindingSink& sink) {
    const StructuredSetting* s = find_setting(settings, key);
    if (!s) return std::nullopt;
    const std::string_view v = trim_space(s->value);
    if (v.empty()) return std::nullopt;
    if (auto n = parse_finite_float(v)) return n;
    sink.warning(
        "tools.bad_number", path, s->line,
        fmt::format("Drill tool value {} should be a number, but is {}", to_ascii_upper(key), quote_text(v)));
    return std::nullopt;
}

// The trimmed value of the first setting of `key`, empty when there is none.
std::string_view trimmed_value(const std::vector<StructuredItem>& settings, std::string_view key) {
    const StructuredSetting* s = find_setting(settings, key);
    return s ? trim_space(s->value) : std::string_view();
}

// `sub` arrives upper-cased. Other accepts any sub-type, and the final return covers enum values
// outside the four cases.
bool sub_type_fits(DrillToolType::Type type, std::string_view sub) {
    switch (type) {
    case DrillToolType::Plated:
        return sub == "STANDARD" || sub == "PRESS_FIT";
    case DrillToolType::NonPlated:
        return sub == "STANDARD";
    case DrillToolType::Via:
        return sub == "STANDARD" || sub == "PHOTO" || sub == "LASER";
    case DrillToolType::Other:
        return true;
    }
    return true;
}

std::optional<DrillTool> read_tool(const StructuredBlock& block, std::string_view path, FindingSink& sink) {
    const auto& items = block.items;
    // A NUM that is missing, blank or not an unsigned 32-bit number drops the whole block, so none
    // of its other findings are raised.
    const auto number = parse_uint32(trimmed_value(items, "NUM"));
    if (!number) {
        sink.error("tools.no_num", path, block.line, "A drill tool has no valid number; it was ignored");
        return std::nullopt;
    }
    DrillTool t;
    t.number = *number;
    t.line = block.line;

    // A missing TYPE becomes the empty text, which falls to Other and is warned about as "".
    const std::string type = to_ascii_upper(trimmed_value(items, "TYPE"));
    if (type == "PLATED") {
        t.type.type = DrillToolType::Plated;
    } else if (type == "NON_PLATED") {
        t.type.type = DrillToolType::NonPlated;
    } else if (type == "VIA") {
        t.type.type = DrillToolType::Via;
    } else {
        t.type = DrillToolType{DrillToolType::Other, type};
        sink.warning("tools.type", path, block.line,
                     fmt::format("Drill tool {} has type {}; expected PLATED, NON_PLATED or VIA", t.number,
                                 quote_text(type)));
    }

    // An empty TYPE2 keeps the default STANDARD, which fits every type, so a missing TYPE2 never
    // warns; for example, VIA with press_fit gives PRESS_FIT, which is not in Via's list, so it
    // warns.
    const std::string sub = to_ascii_upper(trimmed_value(items, "TYPE2"));
    if (!sub.empty()) t.sub_type = sub;
    if (!sub_type_fits(t.type.type, t.sub_type))
        sink.warning("tools.type2", path, block.line,
                     fmt::format("Drill tool {}: sub-type {} does not fit its type", t.number, t.sub_type));

    // The findings come in the order FINISH_SIZE, MIN_TOL, MAX_TOL, DRILL_SIZE. FINISH_SIZE uses
    // -1 as its "none", the tolerances use 0, and DRILL_SIZE stays optional.
    t.finish_size = tool_number(path, items, "FINISH_SIZE", sink).value_or(-1.0);
    t.min_tol = tool_number(path, items, "MIN_TOL", sink).value_or(0.0);
    t.max_tol = tool_number(path, items, "MAX_TOL", sink).value_or(0.0);
    t.bit = std::string(trimmed_value(items, "BIT"));
    t.drill_size = tool_number(path, items, "DRILL_SIZE", sink);
    t.other = collect_tool_settings(items);
    return t;
}

} // namespace

std::optional<double> parse_tool_number(std::string_view path, const std::vector<StructuredItem>& settings,
                                        std::string_view key, Diagnostics& findings) {
    FindingSink sink(findings);
    return tool_number(path, settings, key, sink);
}

// Any setting whose key matches a known one is dropped, including repeats such as a second NUM,
// even though only the first was read.
TextPairs collect_tool_settings(const std::vector<StructuredItem>& settings) {
    static constexpr std::string_view known[] = {"BIT",     "NUM",     "TYPE",       "TYPE2",
                                                 "MIN_TOL", "MAX_TOL", "DRILL_SIZE", "FINISH_SIZE"};
    TextPairs out;
    for (const auto& item : settings) {
        const StructuredSetting* s = item.setting();
        if (!s) continue;
        const bool is_known = std::any_of(std::begin(known), std::end(known),
                                          [&](std::string_view k) { return eq_ignore_case(s->key, k); });
        if (!is_known) out.emplace_back(s->key, s->value);
    }
    return out;
}

LayerTools read_tools(std::string_view text, std::string_view path, std::optional<FileUnits> design_units,
                      Diagnostics& findings) {
    FindingSink sink(findings);
    LayerTools out;
    const StructuredFile parsed = read_structured(text, path, sink);

    out.units = structured_file_units(parsed, design_units, path, sink);

    for (const auto& item : parsed.items) {
        const StructuredBlock* b = item.block();
        if (!b || !eq_ignore_case(b->name, "TOOLS")) continue;
        if (auto t = read_tool(*b, path, sink)) out.tools.push_back(std::move(*t));
    }

    // The numbers are checked on a sorted copy, so the tools keep their file order and every
    // duplicate is kept; for example, 3,1,3 sorts to 1,3,3, and adjacent_find reports one error no
    // matter how many numbers repeat.
    std::vector<std::uint32_t> numbers;
    numbers.reserve(out.tools.size());
    for (const auto& t : out.tools)
        numbers.push_back(t.number);
    std::sort(numbers.begin(), numbers.end());
    if (std::adjacent_find(numbers.begin(), numbers.end()) != numbers.end())
        sink.error("tools.duplicate", path, std::nullopt, "Two drill tools have the same number");

    // An unreadable THICKNESS quietly gives no value, unlike the tool numbers, which warn.
    if (const StructuredSetting* s = find_setting(parsed.items, "THICKNESS"))
        out.thickness = parse_finite_float(trim_space(s->value));
    // USER_PARAMS is kept untrimmed, and an empty value counts as absent.
    if (const StructuredSetting* s = find_setting(parsed.items, "USER_PARAMS"); s && !s->value.empty())
        out.user_params = s->value;
    return out;
}

} // namespace tarvek::odb
