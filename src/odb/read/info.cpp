/*
 * Reads the job's misc/info into MiscInfo and gives two of its value checks to other readers.
 * Settings are matched by key without regard to case, and blocks are skipped. Each recognised key
 * fills one field through a small checker (date shape, unsigned number, units word) that reports a
 * bad value as a warning and keeps going. Unrecognised keys are kept as written. A missing UNITS
 * key ends in a warning, and a missing major version in a note.
 */
#include "odb/read/info.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/text.h"
#include "odb/text/findings.h"
#include "odb/text/numbers.h"
#include "odb/text/structured.h"
#include "odb/text/trim.h"

namespace tarvek::odb {

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// yyyymmdd.hhmmss; the digits are not checked any further.
bool is_odb_date(std::string_view v) {
    // The shape is fixed: exactly 15 characters, a dot at index 8, and digits in the eight before
    // it and the six after it. A value with any other length fails before the digits are looked
    // at.
    if (v.size() != 15 || v[8] != '.') return false;
    return std::all_of(v.begin(), v.begin() + 8, is_digit) && std::all_of(v.begin() + 9, v.end(), is_digit);
}

std::string odb_date(std::string_view value, std::string_view key, std::string_view file, std::uint32_t line,
                     FindingSink& sink) {
    // An empty value is kept as the empty string without a warning; only a non-empty value of the
    // wrong shape is reported.
    const std::string_view v = trim_space(value);
    if (!v.empty() && !is_odb_date(v))
        sink.warning(
            "info.bad_date", file, line,
            fmt::format("{} is not a valid date ({}); expected yyyymmdd.hhmmss", key, quote_text(v)));
    // The trimmed text is returned whether or not it has the date shape, so a caller always keeps
    // what was written.
    return std::string(v);
}

std::optional<std::uint32_t> info_number(std::string_view value, std::string_view key, std::string_view file,
                                         std::uint32_t line, FindingSink& sink) {
    // Surrounding white space is trimmed before parsing; the warning then quotes the value as
    // written, untrimmed.
    if (auto n = parse_uint32(trim_space(value))) return n;
    sink.warning("info.bad_value", file, line,
                 fmt::format("{} should be a number, but is {}", key, quote_text(value)));
    return std::nullopt;
}

} // namespace

// A thin public wrapper that sends the finding to a plain list instead of a FindingSink.
std::string parse_odb_date(std::string_view value, std::string_view key, std::string_view file,
                           std::uint32_t line, Diagnostics& findings) {
    FindingSink sink(findings);
    return odb_date(value, key, file, line, sink);
}

std::optional<std::uint32_t> parse_info_number(std::string_view value, std::string_view key,
                                               std::string_view file, std::uint32_t line,
                                               Diagnostics& findings) {
    FindingSink sink(findings);
    return info_number(value, key, file, line, sink);
}

MiscInfo read_misc_info(std::string_view text, std::string_view file, Diagnostics& findings) {
    FindingSink sink(findings);
    MiscInfo info;
    const StructuredFile parsed = read_structured(text, file, sink);

    for (const auto& item : parsed.items) {
        const StructuredSetting* s = item.setting();
        if (!s) continue; // blocks mean nothing in misc/info
        const std::string_view key = s->key;
        const std::string_view value = s->value;
        // A UNITS key is matched in any case. Because file_units returns a unit even for an
        // unreadable word, any UNITS key sets the field, and the units.missing warning below is
        // then not given.
        if (eq_ignore_case(key, "UNITS")) {
            // file_units appends to a plain list; route its finding through the sink.
            Diagnostics found;
            info.units = file_units(value, std::nullopt, false, file, s->line, found);
            for (auto& d : found)
                sink.push(std::move(d));
        } else if (eq_ignore_case(key, "JOB_NAME") || eq_ignore_case(key, "PRODUCT_MODEL_NAME")) {
            // Both keys fill the same field, so whichever of the two comes later in the file wins.
            info.job_name = std::string(value);
        } else if (eq_ignore_case(key, "ODB_VERSION_MAJOR")) {
            info.odb_version_major = info_number(value, key, file, s->line, sink);
        } else if (eq_ignore_case(key, "ODB_VERSION_MINOR")) {
            info.odb_version_minor = info_number(value, key, file, s->line, sink);
        } else if (eq_ignore_case(key, "CREATION_DATE")) {
            info.creation_date = odb_date(value, key, file, s->line, sink);
        } else if (eq_ignore_case(key, "SAVE_DATE")) {
            info.save_date = odb_date(value, key, file, s->line, sink);
        } else if (eq_ignore_case(key, "SAVE_APP")) {
            info.save_app = std::string(value);
        } else if (eq_ignore_case(key, "SAVE_USER")) {
            info.save_user = std::string(value);
        } else if (eq_ignore_case(key, "ODB_SOURCE")) {
            info.odb_source = std::string(value);
        } else if (eq_ignore_case(key, "MAX_UID")) {
            info.max_uid = parse_uint64(trim_space(value)); // a bad value is simply not kept
        } else {
            // The stored key and value are the raw ones, not lower- or upper-cased.
            info.other.emplace_back(s->key, s->value);
        }
    }

    // Only a file with no UNITS key at all reaches this; an unreadable word was already reported
    // by file_units.
    if (!info.units)
        sink.warning("units.missing", file, std::nullopt,
                     "The design does not say whether it uses millimetres or inches (no UNITS in misc/info); "
                     "inches were assumed");
    // A missing minor version alone gives nothing; only the major version is required. This is a
    // note, not a warning.
    if (!info.odb_version_major)
        sink.note("info.no_version", file, std::nullopt,
                  "The design does not say which ODB++ version it follows; it may be older than version 8");
    return info;
}

} // namespace tarvek::odb
