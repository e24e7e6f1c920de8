/*
 * Converts a Review to and from its JSON form. Writing builds nlohmann ordered_json objects key by
 * key, so keys come out in insertion order and absent optionals are simply not inserted. Reading
 * streams through a JsonReader: each record type pairs a key table with a read_record callback
 * whose switch cases follow the table's positions, and missing_field then checks the indices that
 * must have appeared. Anchors carry their variant in a "kind" key and are scanned twice using
 * saved reader states. Every reader returns a JsonResult and stops at the first error, passing it
 * up unchanged through assign.
 */
#include "review/review_json.h"

#include <array>
#include <fmt/format.h>

namespace tarvek::review {

using OJson = nlohmann::ordered_json;

// [SECTION] Writing

namespace {

// Points are written as a bare two-element array [x, y], the form read_point requires when reading
// them back.
OJson point_json(const ReviewPoint& p) {
    return OJson::array({p.x, p.y});
}

OJson anchor_json(const Anchor& anchor) {
    OJson out = OJson::object();
    // The variant is written with "kind" as its first key; deserialize_anchor finds that key
    // wherever it stands, so key order only affects how the file looks.
    if (const auto* p = std::get_if<PointAnchor>(&anchor.value)) {
        out["kind"] = "point";
        out["at"] = point_json(p->at);
        // Optional layer, net and feature are omitted when empty, and the reader does not require
        // their keys.
        if (p->layer) out["layer"] = *p->layer;
        if (p->net) out["net"] = *p->net;
        // A feature reference is written in full, and the reader requires all three of its keys.
        if (p->feature)
            out["feature"] = OJson{{"layer", p->feature->layer},
                                   {"f_num", p->feature->f_num},
                                   {"fingerprint", p->feature->fingerprint}};
    } else if (const auto* a = std::get_if<AreaAnchor>(&anchor.value)) {
        out["kind"] = "area";
        out["min"] = point_json(a->min);
        out["max"] = point_json(a->max);
        if (a->layer) out["layer"] = *a->layer;
    } else {
        // Any alternative other than point and area is taken as a component; std::get throws
        // std::bad_variant_access if the variant holds something else.
        const auto& c = std::get<ComponentAnchor>(anchor.value);
        out["kind"] = "component";
        out["refdes"] = c.refdes;
        out["at"] = point_json(c.at);
    }
    return out;
}

OJson comment_json(const Comment& c) {
    OJson out = OJson::object();
    // Keys are inserted in the order of kCommentKeys. Tags and the required fields are always
    // written, even when empty.
    out["id"] = c.id;
    out["author"] = c.author;
    out["created_ms"] = c.created_ms;
    out["updated_ms"] = c.updated_ms;
    // edited_ms, status_by and view appear only when set, which matches the keys missing_field
    // does not demand when reading.
    if (c.edited_ms) out["edited_ms"] = *c.edited_ms;
    out["body"] = c.body;
    out["anchor"] = anchor_json(c.anchor);
    out["status"] = status_word(c.status);
    if (c.status_by) out["status_by"] = *c.status_by;
    out["severity"] = severity_word(c.severity);
    out["tags"] = c.tags;
    // The view's layers list is always written here, although the reader treats it as optional.
    if (c.view)
        out["view"] = OJson{{"center", point_json(c.view->center)},
                            {"nm_per_pt", c.view->nm_per_pt},
                            {"layers", c.view->layers}};
    return out;
}

OJson measurement_json(const Measurement& m) {
    OJson out = OJson::object();
    out["id"] = m.id;
    out["a"] = point_json(m.a);
    out["b"] = point_json(m.b);
    // An empty path is left out entirely. Since the reader does not require "path", such a
    // measurement reads back with whatever path a default Measurement holds.
    if (!m.path.empty()) {
        OJson path = OJson::array();
        for (const auto& p : m.path)
            path.push_back(point_json(p));
        out["path"] = std::move(path);
    }
    out["author"] = m.author;
    out["created_ms"] = m.created_ms;
    // length is written only when present, and it is the last key, in step with kMeasurementKeys.
    if (m.length) out["length"] = *m.length;
    return out;
}

} // namespace

// comments and measurements are always written as arrays, even when empty, while an empty
// generator string is dropped.
OJson serialize_review(const Review& review) {
    OJson out = OJson::object();
    out["version"] = review.version;
    OJson comments = OJson::array();
    for (const auto& c : review.comments)
        comments.push_back(comment_json(c));
    out["comments"] = std::move(comments);
    OJson measurements = OJson::array();
    for (const auto& m : review.measurements)
        measurements.push_back(measurement_json(m));
    out["measurements"] = std::move(measurements);
    out["next_id"] = review.next_id;
    if (!review.generator.empty()) out["generator"] = review.generator;
    return out;
}

std::string pretty_json(const OJson& value) {
    // Uses an indent of two spaces and writes non-ASCII as raw UTF-8 rather than escaping it.
    // Invalid UTF-8 bytes are replaced with U+FFFD instead of making dump throw.
    return value.dump(2, ' ', false, OJson::error_handler_t::replace);
}

std::string review_to_json_text(const Review& review) {
    return pretty_json(serialize_review(review));
}

// [SECTION] Reading

namespace {

using Field = std::function<JsonResult<void>(std::size_t)>;

// Unwraps a read result into its destination. On error the error is forwarded and store is never
// called, so the target keeps its previous value. On success store receives the moved value and an
// empty success is returned.
template <class T, class F> JsonResult<void> assign(JsonResult<T> r, F&& store) {
    if (!r) return err(std::move(r).error());
    store(std::move(r).value());
    return {};
}

// Reads a value that may be null (meaning none) into an optional.
template <class T, class R> JsonResult<void> read_optional(JsonReader& r, std::optional<T>& out, R&& reader) {
    // take_null reports whether the next value is null. An explicit null resets the optional
    // rather than keeping an earlier value, and any other value goes to reader.
    auto null = take_null(r);
    if (!null) return err(null.error());
    if (*null) {
        out.reset();
        return {};
    }
    return assign(reader(r), [&](T v) { out = std::move(v); });
}

// [x, y]: exactly two integers. Inside an anchor (read from a buffered object) a longer array is a
// length error, elsewhere trailing characters.
JsonResult<ReviewPoint> read_point(JsonReader& r, bool in_anchor = false) {
    // Anything but an opening bracket is a type error, raised before the array is entered.
    if (r.peek() != '[') return err(r.invalid_type("an array of length 2"));
    if (auto b = r.begin_array(); !b) return err(b.error());
    std::int64_t v[2] = {0, 0};
    for (std::size_t i = 0; i < 2; ++i) {
        auto more = r.next_element();
        if (!more) return err(more.error());
        // Fewer than two elements fails with the count seen so far: [7] reports invalid length 1,
        // and [] reports invalid length 0.
        if (!*more) return err(r.error(fmt::format("invalid length {}, expected an array of length 2", i)));
        auto n = read_i64(r);
        if (!n) return err(n.error());
        v[i] = *n;
    }
    auto more = r.next_element();
    if (!more) return err(more.error());
    if (*more) {
        if (!in_anchor) return err(r.error("trailing characters"));
        // Within an anchor the surplus elements are skipped and counted: [1, 2, 3, 4] skips two
        // values and reports invalid length 4.
        std::size_t count = 2;
        for (;;) {
            if (auto s = r.skip_value(); !s) return err(s.error());
            ++count;
            auto again = r.next_element();
            if (!again) return err(again.error());
            if (!*again) break;
        }
        return err(r.error(fmt::format("invalid length {}, expected 2 elements in sequence", count)));
    }
    return ReviewPoint{v[0], v[1]};
}

template <class T, class R> JsonResult<std::vector<T>> read_list(JsonReader& r, R&& reader) {
    // Reads an array element by element with reader. The first failing element aborts the whole
    // list, and no partial vector is returned; an empty array gives an empty vector.
    if (r.peek() != '[') return err(r.invalid_type("a sequence"));
    if (auto b = r.begin_array(); !b) return err(b.error());
    std::vector<T> out;
    for (;;) {
        auto more = r.next_element();
        if (!more) return err(more.error());
        if (!*more) return out;
        auto v = reader(r);
        if (!v) return err(std::move(v).error());
        out.push_back(std::move(v).value());
    }
}

JsonResult<std::vector<std::string>> read_strings(JsonReader& r) {
    return read_list<std::string>(r, [](JsonReader& rr) { return read_string_value(rr); });
}

// An enumerated word: a string, or an object whose one key is the word and whose value is null.
template <class T>
JsonResult<T> read_word(JsonReader& r, const std::array<std::string_view, 3>& words,
                        std::string_view expected) {
    // Each word maps to its array index, converted straight to T, so the order of the words must
    // match the numeric values of the enum: with {"minor", "major", "critical"}, the string
    // "major" gives Severity(1).
    auto match = [&](const std::string& w) -> JsonResult<T> {
        for (std::size_t i = 0; i < words.size(); ++i)
            if (words[i] == w) return T(i);
        return err(r.error(fmt::format("unknown variant `{}`, expected one of {}", w, expected)));
    };
    const char c = r.peek();
    if (c == '"') {
        auto s = r.read_string();
        if (!s) return err(s.error());
        return match(*s);
    }
    // Object form, e.g. {"resolved": null}: the single key is matched and its value must be null.
    // A second key or an empty object fails with "expected value".
    if (c == '{') {
        if (auto b = r.begin_object(); !b) return err(b.error());
        auto key = r.next_key();
        if (!key) return err(key.error());
        if (!*key) return err(r.error("expected value"));
        auto value = match(**key);
        if (!value) return value;
        if (auto n = r.read_null(); !n) return err(n.error());
        auto end = r.next_key();
        if (!end) return err(end.error());
        if (*end) return err(r.error("expected value"));
        return value;
    }
    // A peeked '\0' is reported as end of input; any other first character cannot start a word.
    if (c == '\0') return err(r.error("EOF while parsing a value"));
    return err(r.error("expected value"));
}

JsonResult<CommentStatus> read_comment_status(JsonReader& r) {
    // The last argument only names the accepted words in the unknown-variant message.
    return read_word<CommentStatus>(r, {"open", "resolved", "rejected"}, "`open`, `resolved`, `rejected`");
}

JsonResult<Severity> read_severity(JsonReader& r) {
    return read_word<Severity>(r, {"minor", "major", "critical"}, "`minor`, `major`, `critical`");
}

// Each key's position in this table is the index read_record passes to the callback, so the switch
// cases in deserialize_feature_ref depend on this order.
constexpr std::array<std::string_view, 3> kFeatureKeys = {"layer", "f_num", "fingerprint"};
constexpr RecordSpec kFeatureSpec{"struct FeatureRef", kFeatureKeys};

JsonResult<FeatureRef> deserialize_feature_ref(JsonReader& r) {
    FeatureRef f;
    auto read = read_record(r, kFeatureSpec, [&](std::size_t i) -> JsonResult<void> {
        switch (i) {
        case 0:
            return assign(read_string_value(r), [&](std::string v) { f.layer = std::move(v); });
        case 1:
            return assign(read_u32(r), [&](std::uint32_t v) { f.f_num = v; });
        default:
            return assign(read_string_value(r), [&](std::string v) { f.fingerprint = std::move(v); });
        }
    });
    if (!read) return err(read.error());
    // All three keys are required; {0, 1, 2} are indices into kFeatureKeys.
    if (auto e = missing_field(r, kFeatureSpec, *read, {0, 1, 2})) return err(*e);
    return f;
}

constexpr std::array<std::string_view, 3> kViewKeys = {"center", "nm_per_pt", "layers"};
constexpr RecordSpec kViewSpec{"struct ViewSnapshot", kViewKeys};

JsonResult<ViewSnapshot> deserialize_view_snapshot(JsonReader& r) {
    ViewSnapshot v;
    auto read = read_record(r, kViewSpec, [&](std::size_t i) -> JsonResult<void> {
        switch (i) {
        case 0:
            return assign(read_point(r), [&](ReviewPoint p) { v.center = p; });
        case 1:
            return assign(read_f64(r), [&](double d) { v.nm_per_pt = d; });
        default:
            return assign(read_strings(r), [&](std::vector<std::string> l) { v.layers = std::move(l); });
        }
    });
    if (!read) return err(read.error());
    // Only center and nm_per_pt are required, so layers keeps its default when absent.
    if (auto e = missing_field(r, kViewSpec, *read, {0, 1})) return err(*e);
    return v;
}

// The anchor tables leave out "kind", so in the second pass it is skipped like any unknown key.
constexpr std::array<std::string_view, 4> kPointKeys = {"at", "layer", "net", "feature"};
constexpr std::array<std::string_view, 3> kAreaKeys = {"min", "max", "layer"};
constexpr std::array<std::string_view, 2> kComponentKeys = {"refdes", "at"};
constexpr RecordSpec kPointSpec{"struct variant Anchor::Point", kPointKeys};
constexpr RecordSpec kAreaSpec{"struct variant Anchor::Area", kAreaKeys};
constexpr RecordSpec kComponentSpec{"struct variant Anchor::Component", kComponentKeys};

// The variant's keys, read after "kind" was found anywhere in the object.
JsonResult<Anchor> read_anchor_variant(JsonReader& r, std::string_view kind) {
    // Shared reader for the optional string fields, where null clears the value.
    auto string_opt = [&](std::optional<std::string>& out) {
        return read_optional(r, out, [](JsonReader& rr) { return read_string_value(rr); });
    };
    if (kind == "point") {
        PointAnchor a;
        auto read = read_record(r, kPointSpec, [&](std::size_t i) -> JsonResult<void> {
            switch (i) {
            case 0:
                // Anchor points pass in_anchor, so an array that is too long reports its full
                // length instead of trailing characters.
                return assign(read_point(r, true), [&](ReviewPoint p) { a.at = p; });
            case 1:
                return string_opt(a.layer);
            case 2:
                return string_opt(a.net);
            default:
                return read_optional(r, a.feature,
                                     [](JsonReader& rr) { return deserialize_feature_ref(rr); });
            }
        });
        if (!read) return err(read.error());
        // Only "at" is required for a point anchor.
        if (auto e = missing_field(r, kPointSpec, *read, {0})) return err(*e);
        return Anchor{std::move(a)};
    }
    if (kind == "area") {
        AreaAnchor a;
        auto read = read_record(r, kAreaSpec, [&](std::size_t i) -> JsonResult<void> {
            switch (i) {
            case 0:
                return assign(read_point(r, true), [&](ReviewPoint p) { a.min = p; });
            case 1:
                return assign(read_point(r, true), [&](ReviewPoint p) { a.max = p; });
            default:
                return string_opt(a.layer);
            }
        });
        if (!read) return err(read.error());
        if (auto e = missing_field(r, kAreaSpec, *read, {0, 1})) return err(*e);
        return Anchor{std::move(a)};
    }
    // deserialize_anchor has already rejected any kind other than point, area or component, so
    // reaching this line means component.
    ComponentAnchor a;
    auto read = read_record(r, kComponentSpec, [&](std::size_t i) -> JsonResult<void> {
        // kComponentKeys has two entries, so the only other index is 1, "at".
        if (i == 0) return assign(read_string_value(r), [&](std::string v) { a.refdes = std::move(v); });
        return assign(read_point(r, true), [&](ReviewPoint p) { a.at = p; });
    });
    if (!read) return err(read.error());
    if (auto e = missing_field(r, kComponentSpec, *read, {0, 1})) return err(*e);
    return Anchor{std::move(a)};
}

// The anchor object is scanned whole for its "kind" first, then read again as that variant. Errors
// of the second pass stand at the end of the object, where the first pass stopped.
JsonResult<Anchor> deserialize_anchor(JsonReader& r) {
    if (r.peek() != '{') return err(r.invalid_type("internally tagged enum Anchor"));
    // The state is saved before the brace is consumed, so the second pass can restart at '{'.
    const JsonReader::State start = r.save();
    if (auto b = r.begin_object(); !b) return err(b.error());
    std::optional<std::string> kind;
    for (;;) {
        auto key = r.next_key();
        if (!key) return err(key.error());
        if (!*key) break;
        // In this pass every key other than "kind" is skipped unread; its value is checked only in
        // the second pass.
        if (**key != "kind") {
            if (auto s = r.skip_value(); !s) return err(s.error());
            continue;
        }
        // A second "kind" fails at once, even if both carry the same word.
        if (kind) return err(r.error("duplicate field `kind`"));
        // The tag must be a string; a number or an object gives an invalid-type error.
        if (r.peek() != '"') return err(r.invalid_type("variant identifier"));
        auto s = r.read_string();
        if (!s) return err(s.error());
        kind = std::move(s).value();
    }
    // This is the position just past the closing brace, where the caller expects the reader to
    // stand afterwards.
    const JsonReader::State end = r.save();
    // Missing and unknown kinds are both reported at the end of the object, before any variant
    // field is parsed.
    if (!kind) return err(r.error("missing field `kind`"));
    if (*kind != "point" && *kind != "area" && *kind != "component")
        return err(r.error(
            fmt::format("unknown variant `{}`, expected one of `point`, `area`, `component`", *kind)));
    r.restore(start);
    auto anchor = read_anchor_variant(r, *kind);
    if (!anchor) {
        // Only the message of the second-pass error is kept. The reader is also moved to end, so
        // its state agrees with the reported position.
        JsonError e = r.error_at(std::move(anchor).error().message, end.pos);
        r.restore(end);
        return err(std::move(e));
    }
    // On success the reader is also set to end, leaving it exactly where a single pass over the
    // object would.
    r.restore(end);
    return anchor;
}

// Indices 4, 7, 8, 9, 10 and 11 (edited_ms, status, status_by, severity, tags, view) are optional
// when reading.
constexpr std::array<std::string_view, 12> kCommentKeys = {
    "id",     "author", "created_ms", "updated_ms", "edited_ms", "body",
    "anchor", "status", "status_by",  "severity",   "tags",      "view"};
constexpr RecordSpec kCommentSpec{"struct Comment", kCommentKeys};

JsonResult<Comment> deserialize_comment(JsonReader& r) {
    Comment c;
    auto read = read_record(r, kCommentSpec, [&](std::size_t i) -> JsonResult<void> {
        // Helper for the plain string fields, each written straight into its member.
        auto text = [&](std::string& out) {
            return assign(read_string_value(r), [&](std::string v) { out = std::move(v); });
        };
        switch (i) {
        case 0:
            return text(c.id);
        case 1:
            return text(c.author);
        case 2:
            return assign(read_i64(r), [&](std::int64_t v) { c.created_ms = v; });
        case 3:
            return assign(read_i64(r), [&](std::int64_t v) { c.updated_ms = v; });
        case 4:
            // edited_ms, status_by and view accept null as well as a value.
            return read_optional(r, c.edited_ms, [](JsonReader& rr) { return read_i64(rr); });
        case 5:
            return text(c.body);
        case 6:
            // The anchor reader does its own two-pass scan and leaves the reader after the anchor
            // object, before the next key is read.
            return assign(deserialize_anchor(r), [&](Anchor a) { c.anchor = std::move(a); });
        case 7:
            return assign(read_comment_status(r), [&](CommentStatus s) { c.status = s; });
        case 8:
            return read_optional(r, c.status_by, [](JsonReader& rr) { return read_string_value(rr); });
        case 9:
            return assign(read_severity(r), [&](Severity s) { c.severity = s; });
        case 10:
            return assign(read_strings(r), [&](std::vector<std::string> t) { c.tags = std::move(t); });
        default:
            return read_optional(r, c.view, [](JsonReader& rr) { return deserialize_view_snapshot(rr); });
        }
    });
    if (!read) return err(read.error());
    // Required keys are id, author, created_ms, updated_ms, body and anchor. Status, severity and
    // tags keep the values of a default-constructed Comment.
    if (auto e = missing_field(r, kCommentSpec, *read, {0, 1, 2, 3, 5, 6})) return err(*e);
    return c;
}

// "length" comes last, so that the positional form of older files reads as before.
constexpr std::array<std::string_view, 7> kMeasurementKeys = {"id",     "a",          "b",     "path",
                                                              "author", "created_ms", "length"};
constexpr RecordSpec kMeasurementSpec{"struct Measurement", kMeasurementKeys};

JsonResult<Measurement> deserialize_measurement(JsonReader& r) {
    Measurement m;
    auto read = read_record(r, kMeasurementSpec, [&](std::size_t i) -> JsonResult<void> {
        switch (i) {
        case 0:
            return assign(read_string_value(r), [&](std::string v) { m.id = std::move(v); });
        case 1:
            // Measurement points use the strict form, so a third element fails as trailing
            // characters.
            return assign(read_point(r), [&](ReviewPoint p) { m.a = p; });
        case 2:
            return assign(read_point(r), [&](ReviewPoint p) { m.b = p; });
        case 3:
            // path is a list of strict points, each read through read_point.
            return assign(read_list<ReviewPoint>(r, [](JsonReader& rr) { return read_point(rr); }),
                          [&](std::vector<ReviewPoint> p) { m.path = std::move(p); });
        case 4:
            return assign(read_string_value(r), [&](std::string v) { m.author = std::move(v); });
        case 5:
            return assign(read_i64(r), [&](std::int64_t v) { m.created_ms = v; });
        default:
            return read_optional(r, m.length, [](JsonReader& rr) { return read_f64(rr); });
        }
    });
    if (!read) return err(read.error());
    // path and length may be absent.
    if (auto e = missing_field(r, kMeasurementSpec, *read, {0, 1, 2, 4, 5})) return err(*e);
    return m;
}

constexpr std::array<std::string_view, 5> kReviewKeys = {"version", "comments", "measurements", "next_id",
                                                         "generator"};
constexpr RecordSpec kReviewSpec{"struct Review", kReviewKeys};

} // namespace

JsonResult<Review> deserialize_review(JsonReader& r) {
    Review out;
    // version is set to 0 before reading, although index 0 is the one key missing_field insists
    // on.
    out.version = 0;
    auto read = read_record(r, kReviewSpec, [&](std::size_t i) -> JsonResult<void> {
        switch (i) {
        case 0:
            return assign(read_u32(r), [&](std::uint32_t v) { out.version = v; });
        case 1:
            return assign(read_list<Comment>(r, [](JsonReader& rr) { return deserialize_comment(rr); }),
                          [&](std::vector<Comment> c) { out.comments = std::move(c); });
        case 2:
            return assign(
                read_list<Measurement>(r, [](JsonReader& rr) { return deserialize_measurement(rr); }),
                [&](std::vector<Measurement> m) { out.measurements = std::move(m); });
        case 3:
            // next_id is read as an unsigned 64-bit integer, while version is read as 32-bit.
            return assign(read_u64(r), [&](std::uint64_t v) { out.next_id = v; });
        default:
            return assign(read_string_value(r), [&](std::string v) { out.generator = std::move(v); });
        }
    });
    if (!read) return err(read.error());
    // Only version is required; every other field keeps Review's defaults when its key is absent.
    if (auto e = missing_field(r, kReviewSpec, *read, {0})) return err(*e);
    return out;
}

JsonResult<Review> review_from_json_text(std::string_view text) {
    JsonReader r(text);
    auto review = deserialize_review(r);
    if (!review) return review;
    // finish runs only after a successful review, so text after the value is rejected rather than
    // ignored.
    if (auto f = r.finish(); !f) return err(f.error());
    return review;
}

} // namespace tarvek::review
