#pragma once
// The review a user writes on top of a design: comments anchored on the board and kept measurements,
// with the operations that change them. The user interface never calls these directly; every change
// arrives as one review edit applied with the current time (engine/open_design.h).
//
// Ids are "{letter}{now_ms hex}-{counter hex}"; the counter is shared by comments and measurements,
// only grows and saturates, so ids are never reused after a removal.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"

namespace tarvek::review {

// A board position in nanometres.
struct ReviewPoint {
    std::int64_t x = 0;
    std::int64_t y = 0;
    bool operator==(const ReviewPoint&) const = default;
};

enum class CommentStatus : std::uint8_t { Open = 0, Resolved = 1, Rejected = 2 };
enum class Severity : std::uint8_t { Minor = 0, Major = 1, Critical = 2 };

std::string_view status_word(CommentStatus s);
std::string_view severity_word(Severity s);

// A feature a point comment sits on, with the fingerprint of its text to recognise it again.
struct FeatureRef {
    std::string layer;
    std::uint32_t f_num = 0;
    std::string fingerprint; // 16 lower-case hex digits of feature_text_fingerprint
    bool operator==(const FeatureRef&) const = default;
};

struct PointAnchor {
    ReviewPoint at;
    std::optional<std::string> layer;
    std::optional<std::string> net;
    std::optional<FeatureRef> feature;
    bool operator==(const PointAnchor&) const = default;
};
struct AreaAnchor {
    ReviewPoint min;
    ReviewPoint max;
    std::optional<std::string> layer;
    bool operator==(const AreaAnchor&) const = default;
};
struct ComponentAnchor {
    std::string refdes;
    ReviewPoint at;
    bool operator==(const ComponentAnchor&) const = default;
};

// Where a comment is: a point, an area or a component.
struct Anchor {
    std::variant<PointAnchor, AreaAnchor, ComponentAnchor> value;

    // Short text naming the place: "NET on LAYER", "NET", "LAYER", "board"; "area on LAYER", "area";
    // the designator.
    std::string label() const;
    bool operator==(const Anchor&) const = default;
};

// The 2D view remembered with a comment.
struct ViewSnapshot {
    ReviewPoint center;
    double nm_per_pt = 0.0;
    std::vector<std::string> layers; // visible layers
    bool operator==(const ViewSnapshot&) const = default;
};

struct Comment {
    std::string id;
    std::string author; // trimmed, may be empty
    std::int64_t created_ms = 0;
    std::int64_t updated_ms = 0;           // last change of body, status, severity or tags
    std::optional<std::int64_t> edited_ms; // last body change; none until the first
    std::string body;                      // trimmed, never empty when made here
    Anchor anchor;
    CommentStatus status = CommentStatus::Open;
    std::optional<std::string> status_by; // who resolved or rejected it; none while open
    Severity severity = Severity::Minor;
    std::vector<std::string> tags; // normalised
    std::optional<ViewSnapshot> view;
    bool operator==(const Comment&) const = default;
};

struct Measurement {
    std::string id;
    ReviewPoint a;
    ReviewPoint b;
    std::vector<ReviewPoint> path; // traced route; empty for a straight measurement
    std::string author;
    std::int64_t created_ms = 0;
    // The length a traced route was measured with (nm): its copper, without the layer changes and
    // the series parts that its path also passes. None for a straight measurement or an older file.
    std::optional<double> length;
    bool operator==(const Measurement&) const = default;
};

struct ReviewError {
    enum class Kind : std::uint8_t { NotFound, Empty };
    Kind kind = Kind::NotFound;
    std::string what; // the id looked for, or "comment" / "tag"

    static ReviewError not_found(std::string_view id) { return {Kind::NotFound, std::string(id)}; }
    static ReviewError empty(std::string_view word) { return {Kind::Empty, std::string(word)}; }
    // "no comment or measurement with id {}" / "the {} is empty"
    std::string text() const;
};

struct Review {
    std::uint32_t version = 1;
    std::vector<Comment> comments;
    std::vector<Measurement> measurements;
    std::uint64_t next_id = 0; // shared counter of comment and measurement ids
    std::string generator;

    bool operator==(const Review&) const = default;

    Result<std::string, ReviewError> add_comment(std::string_view author, std::string_view body,
                                                 Anchor anchor, Severity severity,
                                                 const std::vector<std::string>& tags,
                                                 std::optional<ViewSnapshot> view, std::int64_t now_ms);
    // Whether the body changed.
    Result<bool, ReviewError> edit_body(std::string_view id, std::string_view body, std::int64_t now_ms);
    Result<void, ReviewError> set_status(std::string_view id, CommentStatus status, std::string_view author,
                                         std::int64_t now_ms);
    Result<void, ReviewError> set_severity(std::string_view id, Severity severity, std::int64_t now_ms);
    Result<void, ReviewError> toggle_tag(std::string_view id, std::string_view tag, std::int64_t now_ms);
    Result<Comment, ReviewError> remove_comment(std::string_view id);
    std::string add_measurement(ReviewPoint a, ReviewPoint b, std::vector<ReviewPoint> path,
                                std::string_view author, std::int64_t now_ms,
                                std::optional<double> length = std::nullopt);
    Result<void, ReviewError> remove_measurement(std::string_view id);

    Comment* find_comment(std::string_view id);

private:
    std::string make_id(char letter, std::int64_t now_ms);
};

// Trimmed, leading '#'s removed, lower-cased (full Unicode mapping), white-space runs joined by '-'.
// May be empty.
std::string normalize_tag(std::string_view text);

// 16 lower-case hex digits: FNV-1a 64 of the first line before ';', trimmed, ASCII upper-cased, with
// ASCII white-space runs as one blank.
std::string feature_text_fingerprint(std::string_view text);

// "YYYY-MM-DD HH:MM UTC" of a millisecond time (UTC, also before 1970).
std::string format_time_ms(std::int64_t ms);

} // namespace tarvek::review
