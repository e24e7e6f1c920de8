#pragma once
// Allowed shorts of a step (steps/<step>/eda/shortf, or eda/shorts): the layer list and the shorts
// (SRT between features, SRTF to a feature) with the feature references that follow each. The reader
// never fails: an unreadable record is reported and left out.
//
// Call flow:
//   read_shorts -> LineLexer -> LYR / SRT, SRTF / FID (parse_feature_ref) -> units finding
//               -> feature-count checks per short

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "odb/diagnostic.h"
#include "odb/read/eda.h"
#include "odb/text/values.h"

namespace tarvek::odb {

enum class AllowedShortKind : std::uint8_t { Srt, Srtf };

struct AllowedShort {
    AllowedShortKind kind = AllowedShortKind::Srt;
    std::optional<std::uint64_t> id;
    std::vector<std::uint64_t> numbers;      // the record's numeric fields in order
    std::vector<EdaFeatureRef> feature_refs; // the FID records that follow it
    std::uint32_t line = 0;

    bool operator==(const AllowedShort&) const = default;
};

struct AllowedShorts {
    std::vector<std::string> layer_names; // every LYR field, in order
    std::vector<AllowedShort> shorts;
    FileUnits units = FileUnits::Inch;

    bool operator==(const AllowedShorts&) const = default;
};

// Findings (after the lexer's and the units finding, per record in file order): `shorts.unknown_record`,
// `shorts.syntax`, `shorts.fid_type`, `shorts.orphan`, those of parse_feature_ref; then per short
// `shorts.too_few_fids` and `shorts.srtf_fids`.
AllowedShorts read_shorts(std::string_view text, std::string_view path, std::optional<FileUnits> design_units,
                          Diagnostics& findings);

} // namespace tarvek::odb
