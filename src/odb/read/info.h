#pragma once
// The job info (misc/info): units, name, ODB++ version, creation and save dates of the design. Its
// units are the design's units, the fallback of every file that names none of its own.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "odb/diagnostic.h"
#include "odb/text/values.h"

namespace tarvek::odb {

// Every field stays absent until its key is read; a key that comes again replaces the earlier value.
struct MiscInfo {
    std::optional<FileUnits> units;                         // UNITS
    std::optional<std::string> job_name;                    // JOB_NAME or PRODUCT_MODEL_NAME
    std::optional<std::uint32_t> odb_version_major;         // ODB_VERSION_MAJOR
    std::optional<std::uint32_t> odb_version_minor;         // ODB_VERSION_MINOR
    std::optional<std::string> creation_date;               // CREATION_DATE, trimmed, valid or not
    std::optional<std::string> save_date;                   // SAVE_DATE, trimmed, valid or not
    std::optional<std::string> save_app;                    // SAVE_APP
    std::optional<std::string> save_user;                   // SAVE_USER
    std::optional<std::string> odb_source;                  // ODB_SOURCE
    std::optional<std::uint64_t> max_uid;                   // MAX_UID
    std::vector<std::pair<std::string, std::string>> other; // every other key, in file order, as written
};

// Reads misc/info; never fails. Findings carry `file`.
MiscInfo read_misc_info(std::string_view text, std::string_view file, Diagnostics& findings);

// The trimmed value; a non-empty value not of the form yyyymmdd.hhmmss gives `info.bad_date`.
std::string parse_odb_date(std::string_view value, std::string_view key, std::string_view file,
                           std::uint32_t line, Diagnostics& findings);

// An unsigned 32-bit number ('+' allowed); anything else gives `info.bad_value` and nothing.
std::optional<std::uint32_t> parse_info_number(std::string_view value, std::string_view key,
                                               std::string_view file, std::uint32_t line,
                                               Diagnostics& findings);

} // namespace tarvek::odb
