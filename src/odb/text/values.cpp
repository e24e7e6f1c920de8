/*
 * Reads small ODB++ words and checks names. parse_yes_no and parse_units_word trim the text and
 * compare it while ignoring ASCII case. file_units chooses a file's units from its units text and
 * falls back to the design's units, or to inch. It reports an unknown word as an error and, when
 * asked, a missing word as a warning. check_odb_name collects every broken naming rule into a
 * single warning.
 */
#include "odb/text/values.h"

#include <string>

#include "base/text.h"
#include "odb/text/trim.h"

namespace tarvek::odb {

std::optional<bool> parse_yes_no(std::string_view text) {
    const std::string_view t = trim_space(text);
    // "1" and "0" must match exactly; the words match in any case, so "Y" and "True" are accepted
    // and "2" gives no value.
    if (eq_ignore_case(t, "yes") || eq_ignore_case(t, "y") || t == "1" || eq_ignore_case(t, "true"))
        return true;
    if (eq_ignore_case(t, "no") || eq_ignore_case(t, "n") || t == "0" || eq_ignore_case(t, "false"))
        return false;
    return std::nullopt;
}

std::optional<FileUnits> parse_units_word(std::string_view text) {
    const std::string_view t = trim_space(text);
    if (eq_ignore_case(t, "mm")) return FileUnits::Mm;
    if (eq_ignore_case(t, "inch")) return FileUnits::Inch;
    return std::nullopt;
}

FileUnits file_units(std::optional<std::string_view> units_text, std::optional<FileUnits> design_units,
                     bool report_missing, std::string_view file, std::optional<std::uint32_t> line,
                     Diagnostics& findings) {
    // When the design's units are unknown, inch is used.
    const FileUnits fallback = design_units.value_or(FileUnits::Inch);
    if (units_text) {
        if (auto u = parse_units_word(*units_text)) return *u;
        push_error(findings, "units.invalid", file, line,
                   "Unknown units " + quote_text(*units_text) +
                       " (expected MM or INCH); the units of the whole design were used");
        return fallback;
    }
    // The missing-units warning has no line number, because there is no line to point at.
    if (report_missing)
        push_warning_text(findings, "units.missing", file, std::nullopt,
                          "This file does not say whether it uses millimetres or inches; the units of the "
                          "whole design were used");
    return fallback;
}

namespace {

inline bool is_name_char(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '-' || c == '.' || c == '_';
}

} // namespace

// Every problem is collected before reporting. For example "-ab." gives "it starts with '-' or
// '+', ends with '.'" in one finding. An empty name gets only "is empty".
void check_odb_name(std::string_view name, std::string_view kind, bool leading_point_allowed,
                    std::string_view file, std::optional<std::uint32_t> line, Diagnostics& findings) {
    std::string problems;
    const auto add = [&](std::string_view p) {
        if (!problems.empty()) problems += ", ";
        problems += p;
    };
    if (name.empty()) {
        add("is empty");
    } else {
        // Characters, not bytes; an invalid sequence counts as one character (shown as U+FFFD).
        std::size_t chars = 0;
        bool bad_seen = false;
        char32_t bad = 0;
        for (const Utf8Char c : utf8_chars(name)) {
            // Only the first character outside the allowed set is named; later ones are still
            // counted toward the length.
            if (!bad_seen && !is_name_char(c.cp)) {
                bad_seen = true;
                bad = c.cp;
            }
            ++chars;
        }
        // The limit counts characters, not bytes, so a name with multibyte characters can be
        // longer than 64 bytes and still pass.
        if (chars > 64) add("is longer than 64 characters");
        if (bad_seen) add("contains " + quote_char(bad));
        // '+' and '-' are allowed inside a name but not at its start. A leading '.' is allowed
        // only when the caller says so.
        if (name[0] == '+' || name[0] == '-')
            add("starts with '-' or '+'");
        else if (name[0] == '.' && !leading_point_allowed)
            add("starts with '.'");
        if (name.back() == '.') add("ends with '.'");
    }
    if (problems.empty()) return;
    std::string message = "The ";
    message += kind;
    message += " name ";
    message += quote_text(name);
    message += " breaks the ODB++ naming rules: it ";
    message += problems;
    push_warning(findings, "name.illegal", file, line, std::move(message));
}

} // namespace tarvek::odb
