/*
 * Reads a step header into a StepHeader, never failing. The text is parsed into top-level settings
 * and blocks, the units are settled from the first UNITS setting, and then each top-level item is
 * handled in file order. STEP-REPEAT blocks go through read_repeat, which reads the five lengths
 * and angle with block_number (built on stephdr_number) and the two counts with repeat_count; any
 * other block is reported and skipped. The helpers in the anonymous namespace write to a
 * FindingSink, and each public function wraps one of them by building a sink over the caller's
 * Diagnostics.
 */
#include "odb/read/stephdr.h"

#include <fmt/format.h>

#include "base/text.h"
#include "odb/read/units_setting.h"
#include "odb/text/findings.h"
#include "odb/text/numbers.h"
#include "odb/text/trim.h"

namespace tarvek::odb {

namespace {

// Trims before testing, so a blank value gives no value and no finding; for example " 1.5e2 "
// gives 150, while "abc" gives the warning and no value. The message quotes the untrimmed value.
std::optional<double> stephdr_number(std::string_view path, std::string_view value, std::string_view key,
                                     std::uint32_t line, FindingSink& sink) {
    const std::string_view v = trim_space(value);
    if (v.empty()) return std::nullopt;
    // The general decimal syntax, not the ODB++ number rules: exponents are fine here.
    if (auto n = parse_finite_float(v)) return n;
    sink.warning("stephdr.bad_number", path, line,
                 fmt::format("Step header value {} should be a number, but is {}", key, quote_text(value)));
    return std::nullopt;
}

// A missing key gives 0.0 with no finding, and an unreadable one gives 0.0 after stephdr_number's
// warning, so the caller cannot tell missing, bad and a written 0 apart.
double block_number(const StructuredBlock& block, std::string_view key, std::string_view path,
                    FindingSink& sink) {
    const StructuredSetting* s = find_setting(block.items, key);
    if (!s) return 0.0;
    return stephdr_number(path, s->value, key, s->line, sink).value_or(0.0);
}

// Unlike block_number, a missing key is also an error, because an empty view is not a count; the
// finding sits at the block's line rather than the setting's. Returning 1 keeps one copy when the
// count is bad, while a written "0" is kept as 0.
std::uint32_t repeat_count(const StructuredBlock& block, std::string_view key, std::string_view name,
                           std::string_view path, FindingSink& sink) {
    const StructuredSetting* s = find_setting(block.items, key);
    const std::string_view value = s ? std::string_view(s->value) : std::string_view();
    if (auto n = parse_uint32(trim_space(value))) return *n;
    sink.error(
        "stephdr.bad_number", path, block.line,
        fmt::format("Panel repeat of {}: {} should be a count, but is {}", name, key, quote_text(value)));
    return 1;
}

// This list must match every key read_repeat reads itself; a read key left out of it would also
// land in `other`.
bool is_repeat_key(std::string_view key) {
    static constexpr std::string_view known[] = {"X",  "Y",    "DX",   "DY",    "NX",
                                                 "NY", "FLIP", "NAME", "ANGLE", "MIRROR"};
    for (std::string_view k : known)
        if (eq_ignore_case(key, k)) return true;
    return false;
}

// A STEP-REPEAT block; nothing when it names no step (the block is then reported and dropped).
std::optional<StepRepeat> read_repeat(const StructuredBlock& block, std::string_view path,
                                      FindingSink& sink) {
    // NAME is checked before anything else, so a dropped block reports none of its bad numbers.
    const StructuredSetting* name = find_setting(block.items, "NAME");
    const std::string_view trimmed = name ? trim_space(name->value) : std::string_view();
    if (trimmed.empty()) {
        sink.error("stephdr.repeat_name", path, block.line,
                   "A panel repeat (STEP-REPEAT) does not name the step to repeat; it was ignored");
        return std::nullopt;
    }
    StepRepeat r;
    r.name = std::string(trimmed);
    r.line = block.line;
    // The lengths and angle are read before NX and NY, which fixes the order of this block's
    // findings.
    r.x = block_number(block, "X", path, sink);
    r.y = block_number(block, "Y", path, sink);
    r.dx = block_number(block, "DX", path, sink);
    r.dy = block_number(block, "DY", path, sink);
    r.angle = block_number(block, "ANGLE", path, sink);
    r.nx = repeat_count(block, "NX", r.name, path, sink);
    r.ny = repeat_count(block, "NY", r.name, path, sink);
    // An unreadable FLIP or MIRROR value quietly becomes false, with no finding.
    if (const StructuredSetting* s = find_setting(block.items, "FLIP"))
        r.flip = parse_yes_no(s->value).value_or(false);
    if (const StructuredSetting* s = find_setting(block.items, "MIRROR"))
        r.mirror = parse_yes_no(s->value).value_or(false);
    // Only settings are kept, so nested blocks vanish. A repeated known key, such as a second X,
    // also stays out of `other`, and only the first X was read.
    for (const auto& item : block.items) {
        const StructuredSetting* s = item.setting();
        if (s && !is_repeat_key(s->key)) r.other.emplace_back(s->key, s->value);
    }
    return r;
}

// Callers pass an already upper-cased key, so this byte-wise prefix test acts as a case-blind one.
bool starts_with(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

} // namespace

std::optional<double> parse_stephdr_number(std::string_view path, std::string_view value,
                                           std::string_view key, std::uint32_t line, Diagnostics& findings) {
    FindingSink sink(findings);
    return stephdr_number(path, value, key, line, sink);
}

double repeat_number(const StructuredBlock& block, std::string_view key, std::string_view path,
                     Diagnostics& findings) {
    FindingSink sink(findings);
    return block_number(block, key, path, sink);
}

std::uint32_t parse_repeat_count(const StructuredBlock& block, std::string_view key, std::string_view name,
                                 std::string_view path, Diagnostics& findings) {
    FindingSink sink(findings);
    return repeat_count(block, key, name, path, sink);
}

// For top-level settings the last occurrence of a key wins, because each match overwrites the
// field; inside repeat blocks the first one wins.
StepHeader read_stephdr(std::string_view text, std::string_view path, std::optional<FileUnits> design_units,
                        Diagnostics& findings) {
    FindingSink sink(findings);
    StepHeader h;
    const StructuredFile parsed = read_structured(text, path, sink);

    // The units are settled before the loop, and the loop skips every UNITS setting, so only the
    // first one counts and its finding comes before the others.
    h.units = structured_file_units(parsed, design_units, path, sink);

    for (const auto& item : parsed.items) {
        if (const StructuredBlock* b = item.block()) {
            if (eq_ignore_case(b->name, "STEP-REPEAT")) {
                if (auto r = read_repeat(*b, path, sink)) h.repeats.push_back(std::move(*r));
            } else {
                sink.warning("stephdr.unknown_array", path, b->line,
                             fmt::format("Unknown block {} in the step header; it was ignored", b->name));
            }
            continue;
        }
        // Any item that is not a block is taken to be a setting.
        const StructuredSetting& s = *item.setting();
        // The key is upper-cased once for the comparisons, while `online`, `other` and the
        // findings keep the key as written.
        const std::string key = to_ascii_upper(s.key);
        if (key == "ID") {
            // An unreadable ID leaves no value and raises no finding.
            h.id = parse_uint64(trim_space(s.value));
        } else if (key == "UNITS") {
            // read above
        } else if (key == "X_DATUM") {
            // Datum and origin fall back to 0.0, but the four active margins stay optional, so a
            // missing margin can be told apart from a zero one.
            h.x_datum = stephdr_number(path, s.value, s.key, s.line, sink).value_or(0.0);
        } else if (key == "Y_DATUM") {
            h.y_datum = stephdr_number(path, s.value, s.key, s.line, sink).value_or(0.0);
        } else if (key == "X_ORIGIN") {
            h.x_origin = stephdr_number(path, s.value, s.key, s.line, sink).value_or(0.0);
        } else if (key == "Y_ORIGIN") {
            h.y_origin = stephdr_number(path, s.value, s.key, s.line, sink).value_or(0.0);
        } else if (key == "TOP_ACTIVE") {
            h.top_active = stephdr_number(path, s.value, s.key, s.line, sink);
        } else if (key == "BOTTOM_ACTIVE") {
            h.bottom_active = stephdr_number(path, s.value, s.key, s.line, sink);
        } else if (key == "LEFT_ACTIVE") {
            h.left_active = stephdr_number(path, s.value, s.key, s.line, sink);
        } else if (key == "RIGHT_ACTIVE") {
            h.right_active = stephdr_number(path, s.value, s.key, s.line, sink);
        } else if (key == "AFFECTING_BOM") {
            h.affecting_bom = s.value;
        } else if (key == "AFFECTING_BOM_CHANGED") {
            h.affecting_bom_changed = parse_yes_no(s.value);
        } else if (starts_with(key, "ONLINE_") || starts_with(key, "DRC_") || starts_with(key, "NET_")) {
            h.online.emplace_back(s.key, s.value);
        } else {
            h.other.emplace_back(s.key, s.value);
        }
    }
    return h;
}

} // namespace tarvek::odb
