/*
 * Reads an allowed-shorts file through read_record_file, using a `walk` callback over record
 * lines. LYR lists layer names, SRT and SRTF records become AllowedShort entries through
 * read_short, and each FID record is attached to the latest short. A flag kept across iterations
 * records whether the latest short record was unreadable, so its FIDs are dropped rather than
 * attached to an earlier short. After all records are read, each kept short is checked for its
 * expected number of feature references.
 */
#include "odb/read/shorts.h"

#include "base/text.h"
#include "odb/read/units_setting.h"
#include "odb/text/findings.h"
#include "odb/text/lexer.h"
#include "odb/text/numbers.h"
#include "odb/text/trim.h"

namespace tarvek::odb {

namespace {

// An SRT or SRTF record; false when a field does not read or the count does not fit.
bool read_short(const RecordLine& r, AllowedShort& s) {
    // Any keyword other than SRT is taken as SRTF; the caller passes only these two.
    s.kind = r.keyword == "SRT" ? AllowedShortKind::Srt : AllowedShortKind::Srtf;
    s.line = r.line;
    // An `ID=` field later in the record overrides the record's own id.
    if (r.id) s.id = parse_uint64(trim_space(*r.id));
    for (const auto& f : r.fields) {
        const std::string_view t = f.text;
        // `ID=` is matched case-sensitively and its value is trimmed. A value that does not read
        // leaves id unset rather than failing the record.
        if (t.size() >= 3 && t.substr(0, 3) == "ID=") {
            s.id = parse_uint64(trim_space(t.substr(3)));
            continue;
        }
        const auto n = parse_uint64(t);
        // Any field other than `ID=` that is not an unsigned number makes the whole record
        // unreadable.
        if (!n) return false;
        s.numbers.push_back(*n);
    }
    // SRT needs exactly two numbers and SRTF at least two. For example, SRT 3 7 9 fails, while
    // SRTF 3 7 9 reads.
    return s.kind == AllowedShortKind::Srt ? s.numbers.size() == 2 : s.numbers.size() >= 2;
}

} // namespace

AllowedShorts read_shorts(std::string_view text, std::string_view path, std::optional<FileUnits> design_units,
                          Diagnostics& findings) {
    AllowedShorts out;
    const auto walk = [&](RecordLines& lines, FindingSink& sink) {
        LexedLine line;
        // The FID records after an unreadable short belong to that short, not to the one before it.
        bool last_short_unreadable = false;
        while (lines.next(line)) {
            // Settings, symbol rows and attribute rows add nothing to the allowed shorts.
            if (line.kind != LexKind::Record) continue;
            const RecordLine& r = line.record;
            const std::string_view k = r.keyword;
            if (k == "LYR") {
                for (const auto& f : r.fields)
                    out.layer_names.emplace_back(f.text);
            } else if (k == "SRT" || k == "SRTF") {
                AllowedShort s;
                if (read_short(r, s)) {
                    out.shorts.push_back(std::move(s));
                    last_short_unreadable = false;
                } else {
                    sink.error("shorts.syntax", path, r.line,
                               "Could not read this " + std::string(k) + " line: " + quote_text(r.text));
                    last_short_unreadable = true;
                }
            } else if (k == "FID") {
                const auto ref = parse_feature_ref(r.fields, path, r.line, sink);
                // An unreadable reference is skipped and gets no finding here.
                if (!ref) continue;
                // A laminate reference is warned about but is still attached to its short.
                if (ref->kind == EdaRefKind::Laminate)
                    sink.warning(
                        "shorts.fid_type", path, r.line,
                        "In the allowed-shorts file, feature references must be copper (C) or holes (H)");
                // An FID is orphaned only when no short record has been seen at all. After a
                // dropped first short, the flag sends it to the skip below instead.
                if (out.shorts.empty() && !last_short_unreadable) {
                    sink.error("shorts.orphan", path, r.line,
                               "A feature reference appears before any allowed short (SRT); it was ignored");
                    continue;
                }
                if (last_short_unreadable) continue; // its short was reported and left out
                out.shorts.back().feature_refs.push_back(*ref);
            } else {
                sink.warning("shorts.unknown_record", path, r.line,
                             "Unknown line type " + quote_text(k) + "; it was ignored");
            }
        }
        // This runs over kept shorts only, once every FID has been attached.
        for (const auto& s : out.shorts) {
            if (s.kind == AllowedShortKind::Srt && s.feature_refs.size() < 2)
                sink.warning("shorts.too_few_fids", path, s.line,
                             "An allowed short (SRT) should connect at least two features");
            else if (s.kind == AllowedShortKind::Srtf && s.feature_refs.size() != 1)
                sink.warning(
                    "shorts.srtf_fids", path, s.line,
                    "An allowed short to a feature (SRTF) should have exactly one feature reference");
        }
    };
    out.units = read_record_file(text, path, design_units, findings, walk);
    return out;
}

} // namespace tarvek::odb
