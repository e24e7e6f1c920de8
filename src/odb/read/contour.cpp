/*
 * Reads outline areas (OB, then OS or OC edges, then OE) into a ContourPool, which stores the
 * segments of all outlines in one vector. Each PooledContour keeps its start index and count in
 * that vector. ContourBuilder holds the pool, the area's end keyword and the outline now open.
 * read_contour advances it by one record and says whether the record was consumed, ended the area,
 * or belongs to something else. read_contour_area drives this over a record span, copies the
 * pooled outlines into OdbContour values and returns the index to continue from.
 */
#include "odb/read/contour.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "base/text.h"
#include "odb/text/findings.h"
#include "odb/text/numbers.h"

namespace tarvek::odb {

namespace {

// Outline records may not close their outline exactly; anything closer than this counts as closed.
constexpr double kCloseTolerance = 1e-9;

// Saturates: a count above the uint32 maximum becomes that maximum instead of wrapping.
inline std::uint32_t to_u32(std::size_t v) {
    return v > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                         : static_cast<std::uint32_t>(v);
}

// Appends the open outline to the pool (its edges are already there).
void append_open(ContourBuilder& b) {
    // The count is the number of segments pushed since this outline's OB set segment_begin.
    b.open.segment_count = to_u32(b.pool->segments.size() - b.open.segment_begin);
    b.pool->contours.push_back(b.open);
    b.has_open = false;
}

// An outline ended by OB or by the end keyword instead of OE.
void end_unclosed(ContourBuilder& b, std::string_view file, FindingSink& findings) {
    // The error points at the open outline's OB line, not at the record that ended it; the outline
    // is still kept.
    findings.error("contour.unclosed", file, b.open.line, "An outline is not ended (missing OE)");
    append_open(b);
}

std::optional<double> number_field(const RecordLine& r, std::size_t i, std::string_view file,
                                   FindingSink& findings) {
    // A missing field gives no finding here; parse_odb_number may report an unreadable one itself.
    if (i >= r.fields.size()) return std::nullopt;
    return parse_odb_number(r.fields[i].text, file, r.line, findings);
}

// Exactly one character Y, y, N or n.
std::optional<bool> direction(const RecordLine& r, std::size_t i) {
    // Texts such as "yes" or "" are rejected.
    if (i >= r.fields.size() || r.fields[i].text.size() != 1) return std::nullopt;
    switch (r.fields[i].text[0]) {
    case 'Y':
    case 'y':
        return true;
    case 'N':
    case 'n':
        return false;
    default:
        return std::nullopt;
    }
}

void unreadable(const RecordLine& r, std::string_view file, FindingSink& findings) {
    // The message is built only when the sink accepts it, and is pushed straight onto the list.
    if (!findings.accepts("contour.syntax", file, DiagnosticLevel::Error)) return;
    findings.list().push_back(Diagnostic::make(DiagnosticLevel::Error, "contour.syntax", file, r.line,
                                               "Could not read this outline line: " + quote_text(r.text)));
}

ContourStep read_ob(ContourBuilder& b, const RecordLine& r, std::string_view file, FindingSink& findings) {
    // A new OB while an outline is open keeps the old outline and reports it as unended.
    if (b.has_open) end_unclosed(b, file, findings);
    const auto x = number_field(r, 0, file, findings);
    // y is parsed only when x reads, so a bad x yields one number finding, not two.
    const auto y = x ? number_field(r, 1, file, findings) : std::nullopt;
    // A bad OB opens nothing, so its OS, OC and OE records then report that they lie outside an
    // outline.
    if (!x || !y) {
        unreadable(r, file, findings);
        return ContourStep::Consumed;
    }
    bool hole = false;
    const std::string_view type = r.fields.size() > 2 ? r.fields[2].text : std::string_view();
    // A missing or other type gives an error, and the outline opens as an island.
    if (r.fields.size() > 2 && type.size() == 1 && (type[0] == 'I' || type[0] == 'i')) {
        hole = false;
    } else if (r.fields.size() > 2 && type.size() == 1 && (type[0] == 'H' || type[0] == 'h')) {
        hole = true;
    } else if (findings.accepts("contour.syntax", file, DiagnosticLevel::Error)) {
        const std::string shown = r.fields.size() > 2 ? "Some(" + quote_text(type) + ")" : "None";
        findings.list().push_back(Diagnostic::make(
            DiagnosticLevel::Error, "contour.syntax", file, r.line,
            "Outline type " + shown + " should be I (island) or H (hole); island was assumed"));
    }
    // segment_begin is the current pool size; the count stays 0 until append_open computes it.
    b.open = PooledContour{*x, *y, to_u32(b.pool->segments.size()), 0, r.line, hole};
    b.has_open = true;
    return ContourStep::Consumed;
}

ContourStep read_edge(ContourBuilder& b, const RecordLine& r, bool arc, std::string_view file,
                      FindingSink& findings) {
    if (!b.has_open) {
        if (findings.accepts("contour.syntax", file, DiagnosticLevel::Error))
            findings.list().push_back(Diagnostic::make(DiagnosticLevel::Error, "contour.syntax", file, r.line,
                                                       "An outline line (" + std::string(r.keyword) +
                                                           ") appears outside an outline; it was ignored"));
        return ContourStep::Consumed;
    }
    ContourSegment s;
    // OS carries the end point. OC adds the centre and, in field 4, the direction.
    const std::size_t numbers = arc ? 4 : 2;
    double v[4] = {0, 0, 0, 0};
    for (std::size_t i = 0; i < numbers; ++i) {
        const auto n = number_field(r, i, file, findings);
        // Any unreadable number drops the whole edge, but the outline stays open.
        if (!n) {
            unreadable(r, file, findings);
            return ContourStep::Consumed;
        }
        v[i] = *n;
    }
    s.end_x = v[0];
    s.end_y = v[1];
    if (arc) {
        const auto cw = direction(r, 4);
        if (!cw) {
            unreadable(r, file, findings);
            return ContourStep::Consumed;
        }
        // OS segments keep ContourSegment's default kind.
        s.kind = kSegmentArc;
        s.centre_x = v[2];
        s.centre_y = v[3];
        s.clockwise = *cw;
    }
    b.pool->segments.push_back(s);
    return ContourStep::Consumed;
}

ContourStep read_oe(ContourBuilder& b, const RecordLine& r, std::string_view file, FindingSink& findings) {
    if (!b.has_open) {
        findings.error("contour.syntax", file, r.line, "An outline end (OE) appears without a start (OB)");
        return ContourStep::Consumed;
    }
    const std::size_t count = b.pool->segments.size() - b.open.segment_begin;
    // An empty outline is an error but is still appended below.
    if (count == 0) {
        findings.error("contour.empty", file, b.open.line, "An outline has no edges");
    } else {
        const ContourSegment& last = b.pool->segments.back();
        // Example: start (0, 0) and last end (1e-8, 0) differ by more than 1e-9, so a warning is
        // given, yet the outline is kept.
        if (std::fabs(last.end_x - b.open.start_x) > kCloseTolerance ||
            std::fabs(last.end_y - b.open.start_y) > kCloseTolerance)
            findings.warning("contour.not_closed", file, b.open.line,
                             "An outline does not end where it starts");
    }
    append_open(b);
    return ContourStep::Consumed;
}

} // namespace

// Copies each outline's pooled segments into its own vector; begin + count must not exceed
// contours.size().
std::vector<OdbContour> ContourPool::to_contours(std::size_t begin, std::size_t count) const {
    std::vector<OdbContour> out;
    out.reserve(count);
    for (std::size_t i = begin; i < begin + count; ++i) {
        const PooledContour& c = contours[i];
        const auto segs = segments_of(c);
        out.push_back(OdbContour{std::vector<ContourSegment>(segs.begin(), segs.end()), c.start_x, c.start_y,
                                 c.line, c.hole});
    }
    return out;
}

void ContourBuilder::close_open() {
    // Appends any open outline without a finding; callers report the cause themselves.
    if (has_open) append_open(*this);
}

ContourStep read_contour(ContourBuilder& b, const RecordLine& r, std::string_view file,
                         FindingSink& findings) {
    const std::string_view k = r.keyword;
    // Only exact two-letter keywords starting with O are outline records; others such as "OX" go
    // on to the end-keyword check.
    if (k.size() == 2 && k[0] == 'O') {
        switch (k[1]) {
        case 'B':
            return read_ob(b, r, file, findings);
        case 'S':
            return read_edge(b, r, false, file, findings);
        case 'C':
            return read_edge(b, r, true, file, findings);
        case 'E':
            return read_oe(b, r, file, findings);
        default:
            break;
        }
    }
    if (k == b.end_keyword) {
        if (b.has_open) end_unclosed(b, file, findings);
        return ContourStep::AreaEnd;
    }
    // The record is not consumed and the open outline is left open; the caller closes it and reads
    // the record again.
    if (findings.accepts("contour.unterminated", file, DiagnosticLevel::Error))
        findings.list().push_back(Diagnostic::make(
            DiagnosticLevel::Error, "contour.unterminated", file, r.line,
            "Expected the area to end (" + std::string(b.end_keyword) + ") before " + quote_text(k)));
    return ContourStep::Foreign;
}

ContourStep read_contour(ContourBuilder& builder, const RecordLine& record, std::string_view file,
                         Diagnostics& findings) {
    // Wraps the Diagnostics in a FindingSink built with the largest uint64 value and reads through
    // it.
    FindingSink sink(findings, std::numeric_limits<std::uint64_t>::max());
    return read_contour(builder, record, file, sink);
}

ContourArea read_contour_area(std::span<const RecordLine> records, std::size_t index,
                              std::string_view end_keyword, std::string_view file, FindingSink& findings) {
    ContourPool pool;
    ContourBuilder b(pool, end_keyword);
    ContourArea out;
    for (std::size_t i = index; i < records.size(); ++i) {
        switch (read_contour(b, records[i], file, findings)) {
        case ContourStep::Consumed:
            continue;
        case ContourStep::AreaEnd:
            out.contours = pool.to_contours(0, pool.contours.size());
            // The end keyword record is consumed, so reading resumes after it.
            out.next = i + 1;
            return out;
        case ContourStep::Foreign:
            // Closed silently: the unterminated error was already given by read_contour. next = i
            // hands the foreign record back to the caller.
            b.close_open();
            out.contours = pool.to_contours(0, pool.contours.size());
            out.next = i;
            return out;
        }
    }
    // No line number is given, since the missing end lies past the last record.
    findings.error("contour.unterminated", file, std::nullopt,
                   "The file ends in the middle of an area (no closing " + std::string(end_keyword) + ")");
    b.close_open();
    out.contours = pool.to_contours(0, pool.contours.size());
    // An index beyond the records is returned as is. Example: index 5 with 3 records gives next 5.
    out.next = std::max(index, records.size());
    return out;
}

ContourArea read_contour_area(std::span<const RecordLine> records, std::size_t index,
                              std::string_view end_keyword, std::string_view file, Diagnostics& findings) {
    FindingSink sink(findings, std::numeric_limits<std::uint64_t>::max());
    return read_contour_area(records, index, end_keyword, file, sink);
}

} // namespace tarvek::odb
