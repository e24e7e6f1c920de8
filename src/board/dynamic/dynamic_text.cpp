/*
 * Replaces `$$` fields in a text with values from a DynamicTextSource and the record's anchor.
 * expand_dynamic_text finds each `$$`, takes the first name in kFields that the rest begins with,
 * and calls append_field to write the value. Dated fields need a present clock. A value that would
 * push the output past the size limit is rolled back and the `$$` copied instead. Coordinates go
 * through dynamic_number_text, and date parts through the zero-padding helpers and the calendar
 * functions of load_time.
 */
#include "board/dynamic/dynamic_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>

#include "board/numeric.h"

namespace tarvek::board {

namespace {

enum class Field : std::uint8_t {
    DateMmDdYyyy,
    DateDdMmYyyy,
    DateMmDdYy,
    DateDdMmYy,
    WeekDay,
    XMm,
    YMm,
    Layer,
    Yyyy,
    Time,
    Step,
    Job,
    Dd,
    Mm,
    Yy,
    Ww,
    XInch,
    YInch,
};

struct FieldName {
    std::string_view name;
    Field field;
    // Set for fields read from the load time; these are left as written when the clock is absent.
    bool dated;
};

// Tried in this order; the first name that matches wins, so a name that begins another comes later.
constexpr std::array<FieldName, 18> kFields{{
    {"DATE-MMDDYYYY", Field::DateMmDdYyyy, true},
    {"DATE-DDMMYYYY", Field::DateDdMmYyyy, true},
    {"DATE-MMDDYY", Field::DateMmDdYy, true},
    {"DATE-DDMMYY", Field::DateDdMmYy, true},
    {"WEEK-DAY", Field::WeekDay, true},
    {"X_MM", Field::XMm, false},
    {"Y_MM", Field::YMm, false},
    {"LAYER", Field::Layer, false},
    {"YYYY", Field::Yyyy, true},
    {"TIME", Field::Time, true},
    {"STEP", Field::Step, false},
    {"JOB", Field::Job, false},
    {"DD", Field::Dd, true},
    {"MM", Field::Mm, true},
    {"YY", Field::Yy, true},
    {"WW", Field::Ww, true},
    {"X", Field::XInch, false},
    {"Y", Field::YInch, false},
}};

// Field values never grow a text past this size (or its own size, when larger): a text of many $$JOB
// with a long job name must not take gigabytes. Fields beyond it stay as written.
constexpr std::size_t kMaxExpandedSize = std::size_t(64) << 10;

constexpr std::array<std::string_view, 7> kDayNames{"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                    "Thursday", "Friday", "Saturday"};

void append_int(std::string& out, std::int64_t v) {
    // 24 characters hold any 64-bit value with its sign.
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

// Zero-padded to at least two digits.
void append_two(std::string& out, std::uint64_t v) {
    // This only pads: 7 gives "07", while 123 keeps all three digits.
    if (v < 10) out.push_back('0');
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

void append_year2(std::string& out, std::int64_t year) {
    // floor_mod keeps negative years in 0-99: year -1 prints "99" and year 5 prints "05".
    append_two(out, std::uint64_t(floor_mod(year, 100)));
}

void append_field(std::string& out, Field f, const DynamicTextSource& src, TextAnchor anchor) {
    const LoadTime& t = src.time;
    switch (f) {
    case Field::DateMmDdYyyy:
    case Field::DateDdMmYyyy:
    case Field::DateMmDdYy:
    case Field::DateDdMmYy: {
        // The two flags pick the order (month or day first) and the year width; the separators are
        // always `/`.
        const bool month_first = f == Field::DateMmDdYyyy || f == Field::DateMmDdYy;
        const bool long_year = f == Field::DateMmDdYyyy || f == Field::DateDdMmYyyy;
        append_two(out, month_first ? t.month : t.day);
        out.push_back('/');
        append_two(out, month_first ? t.day : t.month);
        out.push_back('/');
        if (long_year)
            append_int(out, t.year);
        else
            append_year2(out, t.year);
        return;
    }
    case Field::WeekDay:
        // week_day counts from 0 for Sunday, matching the order of kDayNames.
        out += kDayNames[week_day(t.year, t.month, t.day)];
        return;
    case Field::XMm:
        out += dynamic_number_text(anchor.x_mm);
        return;
    case Field::YMm:
        out += dynamic_number_text(anchor.y_mm);
        return;
    case Field::Layer:
        out += src.layer_name;
        return;
    case Field::Yyyy:
        append_int(out, t.year);
        return;
    case Field::Time:
        append_two(out, t.hour);
        out.push_back(':');
        append_two(out, t.minute);
        return;
    case Field::Step:
        out += src.step_name;
        return;
    case Field::Job:
        out += src.job_name;
        return;
    case Field::Dd:
        append_two(out, t.day);
        return;
    case Field::Mm:
        append_two(out, t.month);
        return;
    case Field::Yy:
        append_year2(out, t.year);
        return;
    case Field::Ww:
        append_two(out, iso_week(t.year, t.month, t.day));
        return;
    case Field::XInch:
        // Anchors are held in millimetres at 25.4 per inch, so 12.7 mm prints "0.5".
        out += dynamic_number_text(anchor.x_mm / 25.4);
        return;
    case Field::YInch:
        out += dynamic_number_text(anchor.y_mm / 25.4);
        return;
    }
}

} // namespace

std::string dynamic_number_text(double v) {
    // The largest double printed in fixed point has 309 digits; 7 decimals, a sign and a point more.
    char buf[352];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 7);
    // A failed conversion gives an empty string.
    std::string s(buf, r.ec == std::errc() ? r.ptr : buf);
    // Zeros are stripped only after a point, so text without one, such as "inf" or "nan", stays
    // whole.
    if (s.find('.') != std::string::npos) {
        while (!s.empty() && s.back() == '0')
            s.pop_back();
        if (!s.empty() && s.back() == '.') s.pop_back();
    }
    // A tiny negative such as -0.00000001 rounds to "-0.0000000", is stripped to "-0" and printed
    // as "0".
    if (s == "-0") s = "0";
    return s;
}

std::string expand_dynamic_text(std::string_view text, const DynamicTextSource& source, TextAnchor anchor) {
    std::size_t at = text.find("$$");
    if (at == std::string_view::npos) return std::string(text);
    // The limit never falls below the input size, so a long text can always be copied as written.
    const std::size_t limit = std::max(kMaxExpandedSize, text.size());
    std::string out;
    out.reserve(text.size() + 16);
    std::size_t pos = 0;
    while (at != std::string_view::npos) {
        out.append(text.substr(pos, at - pos));
        const std::string_view rest = text.substr(at + 2);
        const FieldName* match = nullptr;
        for (const FieldName& f : kFields) {
            if (rest.starts_with(f.name)) {
                match = &f;
                break;
            }
        }
        bool replaced = false;
        // With no clock, "$$TIME" stays as written while "$$JOB" is still replaced.
        if (match != nullptr && (!match->dated || source.time.present)) {
            const std::size_t before = out.size();
            append_field(out, match->field, source, anchor);
            // The value is appended first and measured afterwards; on overflow the output is cut
            // back to where it was.
            replaced = out.size() <= limit;
            if (replaced)
                pos = at + 2 + match->name.size();
            else
                out.resize(before);
        }
        if (!replaced) {
            out.append("$$");
            // Scanning resumes after the two dollars: in "$$$JOB" the search from position 2 finds
            // no further `$$`, so the whole text is kept.
            pos = at + 2;
        }
        at = text.find("$$", pos);
    }
    out.append(text.substr(pos));
    return out;
}

} // namespace tarvek::board
