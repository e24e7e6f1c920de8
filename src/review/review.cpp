/*
 * Keeps a review's comments and measurements in two vectors. Its operations find entries by id,
 * reject empty text and stamp each change with the time the caller passes; nothing here reads a
 * clock. Ids come from make_id, which advances the shared next_id before formatting. Tags go
 * through normalize_tag both when a comment is made and when one is toggled, so stored tags and
 * toggled tags compare equal. The free functions at the end produce tag text, a fingerprint of a
 * feature's first text line and a UTC time label.
 */
#include "review/review.h"

#include <algorithm>
#include <fmt/format.h>

#include "base/hash.h"
#include "base/text.h"

namespace tarvek::review {

// A value outside the enum falls back to the first word, as severity_word does too.
std::string_view status_word(CommentStatus s) {
    switch (s) {
    case CommentStatus::Open:
        return "open";
    case CommentStatus::Resolved:
        return "resolved";
    case CommentStatus::Rejected:
        return "rejected";
    }
    return "open";
}

std::string_view severity_word(Severity s) {
    switch (s) {
    case Severity::Minor:
        return "minor";
    case Severity::Major:
        return "major";
    case Severity::Critical:
        return "critical";
    }
    return "minor";
}

std::string ReviewError::text() const {
    // what holds the id for NotFound and the noun for Empty.
    if (kind == Kind::NotFound) return fmt::format("no comment or measurement with id {}", what);
    return fmt::format("the {} is empty", what);
}

std::string Anchor::label() const {
    // A point anchor prefers net and layer together, then either one alone, then "board".
    if (const auto* p = std::get_if<PointAnchor>(&value)) {
        if (p->net && p->layer) return fmt::format("{} on {}", *p->net, *p->layer);
        if (p->net) return *p->net;
        if (p->layer) return *p->layer;
        return "board";
    }
    if (const auto* a = std::get_if<AreaAnchor>(&value)) return a->layer ? "area on " + *a->layer : "area";
    return std::get<ComponentAnchor>(value).refdes;
}

// [SECTION] Review operations

std::string Review::make_id(char letter, std::int64_t now_ms) {
    // Incremented before use, so the first id's counter is 1: letter 'c', now 255 and counter 0
    // give "cff-1". Negative times are written as 0.
    if (next_id != UINT64_MAX) ++next_id;
    return fmt::format("{}{:x}-{:x}", letter, std::uint64_t(std::max<std::int64_t>(now_ms, 0)), next_id);
}

// Linear search that returns the first match. Any later push_back or erase on comments invalidates
// the returned pointer.
Comment* Review::find_comment(std::string_view id) {
    for (auto& c : comments)
        if (c.id == id) return &c;
    return nullptr;
}

namespace {

std::string trimmed(std::string_view s) {
    return std::string(trim_unicode(s));
}

} // namespace

Result<std::string, ReviewError> Review::add_comment(std::string_view author, std::string_view body,
                                                     Anchor anchor, Severity severity,
                                                     const std::vector<std::string>& tags,
                                                     std::optional<ViewSnapshot> view, std::int64_t now_ms) {
    std::string text = trimmed(body);
    // Checked before make_id, so a rejected add uses no counter value.
    if (text.empty()) return err(ReviewError::empty("comment"));
    std::string id = make_id('c', now_ms);
    std::vector<std::string> kept;
    for (const auto& t : tags) {
        std::string n = normalize_tag(t);
        if (n.empty()) continue;
        // Only a tag equal to the one just kept is skipped: "#Foo", "foo", "bar" keep "foo" and
        // "bar".
        if (!kept.empty() && kept.back() == n) continue;
        kept.push_back(std::move(n));
    }
    Comment c;
    c.id = id;
    c.author = trimmed(author);
    c.created_ms = now_ms;
    c.updated_ms = now_ms;
    c.body = std::move(text);
    c.anchor = std::move(anchor);
    c.severity = severity;
    c.tags = std::move(kept);
    c.view = std::move(view);
    comments.push_back(std::move(c));
    return id;
}

Result<bool, ReviewError> Review::edit_body(std::string_view id, std::string_view body, std::int64_t now_ms) {
    std::string text = trimmed(body);
    // Checked before the lookup, so an empty body reports Empty even for an unknown id.
    if (text.empty()) return err(ReviewError::empty("comment"));
    Comment* c = find_comment(id);
    if (!c) return err(ReviewError::not_found(id));
    // An unchanged body returns false and touches no time stamp.
    if (c->body == text) return false;
    c->body = std::move(text);
    c->edited_ms = now_ms;
    c->updated_ms = now_ms;
    return true;
}

Result<void, ReviewError> Review::set_status(std::string_view id, CommentStatus status,
                                             std::string_view author, std::int64_t now_ms) {
    Comment* c = find_comment(id);
    if (!c) return err(ReviewError::not_found(id));
    // Setting the same status again leaves status_by and updated_ms as they were.
    if (c->status == status) return {};
    c->status = status;
    // Only resolved or rejected comments record who set them; reopening clears the name.
    if (status == CommentStatus::Open)
        c->status_by.reset();
    else
        c->status_by = trimmed(author);
    c->updated_ms = now_ms;
    return {};
}

Result<void, ReviewError> Review::set_severity(std::string_view id, Severity severity, std::int64_t now_ms) {
    Comment* c = find_comment(id);
    if (!c) return err(ReviewError::not_found(id));
    // The time stamp moves only when the severity actually changes.
    if (c->severity != severity) {
        c->severity = severity;
        c->updated_ms = now_ms;
    }
    return {};
}

Result<void, ReviewError> Review::toggle_tag(std::string_view id, std::string_view tag, std::int64_t now_ms) {
    std::string n = normalize_tag(tag);
    if (n.empty()) return err(ReviewError::empty("tag"));
    Comment* c = find_comment(id);
    if (!c) return err(ReviewError::not_found(id));
    // A tag that is present is removed and one that is absent is appended at the end. Either way
    // the comment changes, so updated_ms always moves.
    auto it = std::find(c->tags.begin(), c->tags.end(), n);
    if (it != c->tags.end())
        c->tags.erase(it);
    else
        c->tags.push_back(std::move(n));
    c->updated_ms = now_ms;
    return {};
}

Result<Comment, ReviewError> Review::remove_comment(std::string_view id) {
    auto it = std::find_if(comments.begin(), comments.end(), [&](const Comment& c) { return c.id == id; });
    if (it == comments.end()) return err(ReviewError::not_found(id));
    // Moved out before the erase, so the caller gets the whole removed comment back.
    Comment out = std::move(*it);
    comments.erase(it);
    return out;
}

std::string Review::add_measurement(ReviewPoint a, ReviewPoint b, std::vector<ReviewPoint> path,
                                    std::string_view author, std::int64_t now_ms,
                                    std::optional<double> length) {
    std::string id = make_id('m', now_ms);
    // Cannot fail: only the author is trimmed, and the points and length are stored as given.
    measurements.push_back(Measurement{id, a, b, std::move(path), trimmed(author), now_ms, length});
    return id;
}

Result<void, ReviewError> Review::remove_measurement(std::string_view id) {
    auto it = std::find_if(measurements.begin(), measurements.end(),
                           [&](const Measurement& m) { return m.id == id; });
    if (it == measurements.end()) return err(ReviewError::not_found(id));
    measurements.erase(it);
    return {};
}

// [SECTION] Text functions

std::string normalize_tag(std::string_view text) {
    std::string_view t = trim_unicode(text);
    // Strips every leading '#', so "##a" becomes "a".
    while (!t.empty() && t.front() == '#')
        t.remove_prefix(1);
    const std::string lower = to_unicode_lower(t);
    // Split at runs of white space; the '#'-stripped text may start with blanks again.
    std::string out;
    std::string_view s = lower;
    bool pending_sep = false;
    for (const Utf8Char c : utf8_chars(s)) {
        // Bytes that are not valid UTF-8 never count as space and are copied through as they are.
        if (c.valid && is_unicode_space(c.cp)) {
            // A blank before any text sets no separator, and a trailing run adds nothing because
            // no character follows it: " Big  Via" becomes "big-via".
            pending_sep = !out.empty();
            continue;
        }
        if (pending_sep) out += '-';
        pending_sep = false;
        out.append(s.substr(c.pos, c.size));
    }
    return out;
}

std::string feature_text_fingerprint(std::string_view text) {
    std::string_view line = text;
    // Only the first line counts, and a CRLF ending loses its CR.
    if (auto lf = line.find('\n'); lf != std::string_view::npos) {
        line = line.substr(0, lf);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    }
    if (auto semi = line.find(';'); semi != std::string_view::npos) line = line.substr(0, semi);
    line = trim_unicode(line);
    Fnv1a hash;
    bool fed = false, last_blank = false;
    for (char ch : line) {
        const auto b = static_cast<unsigned char>(ch);
        if (b == ' ' || b == '\t' || b == '\n' || b == '\f' || b == '\r') {
            // fed keeps blanks off the front, and each run becomes one blank: "pad  a1 ;x" hashes
            // "PAD A1".
            if (fed && !last_blank) {
                hash.byte(' ');
                last_blank = true;
            }
            continue;
        }
        hash.byte(static_cast<unsigned char>(ascii_upper(char(b))));
        fed = true;
        last_blank = false;
    }
    // Zero-padded, so the result always has 16 digits.
    return fmt::format("{:016x}", hash.h);
}

namespace {

// Proleptic Gregorian date of a day number (0 = 1970-01-01), valid for negative days.
void civil_date(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
    // Shifts the count so that years start in March and the leap day comes last; an era is 400
    // years, or 146097 days. The subtraction makes the division round down for negative days.
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = std::int64_t(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    // Months counted from March map back to 1 through 12. January and February belong to the
    // following year.
    m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2) ++y;
}

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    // C++ division truncates toward zero, so this steps down once when the signs differ:
    // floor_div(-1, 1000) is -1, not 0.
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

} // namespace

std::string format_time_ms(std::int64_t ms) {
    const std::int64_t seconds = floor_div(ms, 1000);
    const std::int64_t days = floor_div(seconds, 86400);
    // Flooring keeps sod within 0 to 86399, so ms = -1 gives 23:59 of the day before day 0.
    const std::int64_t sod = seconds - days * 86400;
    std::int64_t y;
    unsigned m, d;
    civil_date(days, y, m, d);
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02} UTC", y, m, d, sod / 3600, (sod / 60) % 60);
}

} // namespace tarvek::review
