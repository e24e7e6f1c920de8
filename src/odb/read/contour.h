#pragma once
// Outlines of filled areas: OB starts an outline (island I or hole H), OS and OC add straight and
// circular edges, OE ends it; an area is a run of outlines closed by its end keyword (SE for surfaces
// and zones, CE for the contours of EDA data).
//
// Call flow:
//   features reader  -> read_contour(builder, record) once per record of a pending surface
//   EDA data, zones  -> read_contour_area(records, index, "CE"/"SE") -> OdbContour list, next index
//
// The builder writes into a ContourPool: the outlines of a features file share two flat vectors
// (outlines, edges), so a surface with thousands of outlines costs no allocation per outline. The
// outlines of one area are contiguous in the pool, and so are the edges of one outline, because at
// most one outline is open at a time.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "odb/diagnostic.h"
#include "odb/text/lexer.h"

namespace tarvek::odb {

class FindingSink;

inline constexpr std::uint8_t kSegmentLine = 0; // OS
inline constexpr std::uint8_t kSegmentArc = 1;  // OC

// One edge from the previous point (the outline's start point for the first edge).
struct ContourSegment {
    double end_x = 0, end_y = 0;
    double centre_x = 0, centre_y = 0; // arcs only; meaningless for a straight edge
    std::uint8_t kind = kSegmentLine;
    bool clockwise = false; // arcs: Y

    bool operator==(const ContourSegment&) const = default;
};

// One outline as read, owning its edges (EDA data and zones).
struct OdbContour {
    std::vector<ContourSegment> segments; // OS and OC edges in record order
    double start_x = 0, start_y = 0;      // the OB point
    std::uint32_t line = 0;               // line of the OB record
    bool hole = false;                    // H; false for an island (I)

    bool operator==(const OdbContour&) const = default;
};

// One outline in a pool: its edges are pool.segments[segment_begin, segment_begin + segment_count).
struct PooledContour {
    double start_x = 0, start_y = 0;
    std::uint32_t segment_begin = 0;
    std::uint32_t segment_count = 0;
    std::uint32_t line = 0;
    bool hole = false;

    bool operator==(const PooledContour&) const = default;
};

struct ContourPool {
    std::vector<PooledContour> contours;  // finished outlines, in the order they ended
    std::vector<ContourSegment> segments; // their edges; the open outline's edges sit at the end

    std::span<const ContourSegment> segments_of(const PooledContour& c) const {
        return std::span<const ContourSegment>(segments).subspan(c.segment_begin, c.segment_count);
    }
    // Copies outlines [begin, begin + count) into owning outlines.
    std::vector<OdbContour> to_contours(std::size_t begin, std::size_t count) const;
};

// The state carried from record to record while one area is read.
struct ContourBuilder {
    // `end_keyword` ("SE" or "CE") must outlive the builder.
    ContourBuilder(ContourPool& pool, std::string_view end_keyword)
        : pool(&pool), end_keyword(end_keyword), area_begin(pool.contours.size()) {}

    // Starts a new area: the outlines finished from now on belong to it.
    void start_area() {
        has_open = false;
        area_begin = pool->contours.size();
    }
    // Appends the open outline as it stands, without a finding; no outline is open afterwards.
    void close_open();
    // The finished outlines of the current area: pool->contours[area_begin, area_begin + area_count()).
    std::size_t area_count() const { return pool->contours.size() - area_begin; }

    ContourPool* pool;            // where outlines and edges go
    std::string_view end_keyword; // ends the area
    std::size_t area_begin = 0;   // first outline of the current area (start_area)
    PooledContour open;           // the outline being read, valid while has_open
    bool has_open = false;        // an OB was read and its outline has not ended yet
};

enum class ContourStep : std::uint8_t {
    Consumed, // an outline record (OB, OS, OC, OE), handled, possibly with findings
    AreaEnd,  // the end keyword
    Foreign,  // any other record: reported as `contour.unterminated`, not handled
};

// Handles one record of an area. Findings: `contour.syntax`, `contour.unclosed`, `contour.empty`,
// `contour.not_closed`, `contour.unterminated`, and `lex.exponent` from the numbers.
ContourStep read_contour(ContourBuilder& builder, const RecordLine& record, std::string_view file,
                         FindingSink& findings);
ContourStep read_contour(ContourBuilder& builder, const RecordLine& record, std::string_view file,
                         Diagnostics& findings);

struct ContourArea {
    std::vector<OdbContour> contours; // islands and holes in the order they ended
    std::size_t next = 0;             // index of the record the caller reads next
};

// Reads one area from records[index] on (the record after the one that opened it) up to its end
// keyword, a record that does not belong to it, or the end of the records.
ContourArea read_contour_area(std::span<const RecordLine> records, std::size_t index,
                              std::string_view end_keyword, std::string_view file, FindingSink& findings);
ContourArea read_contour_area(std::span<const RecordLine> records, std::size_t index,
                              std::string_view end_keyword, std::string_view file, Diagnostics& findings);

} // namespace tarvek::odb
