/*
 * Reads an ODB++ EDA data file into an EdaData. read_eda_data first rewrites attribute-table lines
 * written as comments, but only when there are any, then hands the text to read_record_file. Its
 * walk callback sorts the lexed lines: attribute names and texts go straight into the output
 * tables, and records go to an EdaReader. The reader remembers the last NET, PKG, PIN or FGR
 * record as its context, and that context decides where later FID, PRP and outline records attach.
 * While a CT area is open, records feed a contour builder until CE; finish() then closes any open
 * area, reports pins without outlines and checks FID layer numbers against the LYR list.
 */
#include "odb/read/eda.h"

#include <algorithm>
#include <cstring>

#include "base/text.h"
#include "odb/read/units_setting.h"
#include "odb/text/findings.h"
#include "odb/text/numbers.h"
#include "odb/text/trim.h"

namespace tarvek::odb {

// [SECTION] Helpers

namespace {

// An optional field in a message: None, or Some("text").
std::string some_field(std::span<const RecordField> fields, std::size_t i) {
    // An index past the end reads as None, so a message can name a field that was never written;
    // for example, fields ["X"] with i = 1 gives "None".
    if (i >= fields.size()) return "None";
    return "Some(" + quote_text(fields[i].text) + ")";
}

// An absent id gives none; otherwise surrounding space is trimmed first, and parse_uint64 alone
// decides whether the text is a number.
std::optional<std::uint64_t> read_id(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    return parse_uint64(trim_space(*text));
}

inline bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Attribute tables are often written as comments ("#@0 .net_type", "#&0 text"). Returns the text with
// those lines rewritten to table lines (leading white space and '#' removed), or nothing when the
// text holds none. Line numbers do not change: only bytes within lines are removed.
std::optional<std::string> uncomment_table_lines(std::string_view text) {
    // The offset is taken within the untrimmed line, so appending from hash + 1 also drops leading
    // white space: "  #@0 .net_type" gives hash = 2 and the line "@0 .net_type".
    auto table_comment = [](std::string_view line) -> std::size_t { // position of the '#', or npos
        const std::string_view t = trim_space(line);
        if (t.size() >= 3 && t[0] == '#' && (t[1] == '@' || t[1] == '&') && is_digit(t[2]))
            return static_cast<std::size_t>(t.data() - line.data());
        return std::string_view::npos;
    };
    // Cheap first pass: most files have none, and then no copy is made.
    bool any = false;
    // This pass finds the pattern anywhere, not only at the start of a line, so a hit only means
    // the second pass may rewrite something; lines where it is not the first non-blank text are
    // copied unchanged.
    for (std::size_t pos = text.find('#'); pos != std::string_view::npos; pos = text.find('#', pos + 1)) {
        if (pos + 2 < text.size() && (text[pos + 1] == '@' || text[pos + 1] == '&') &&
            is_digit(text[pos + 2])) {
            any = true;
            break;
        }
    }
    if (!any) return std::nullopt;

    std::string out;
    out.reserve(text.size());
    std::size_t start = 0;
    // Using <= lets a text ending in '\n' yield a final empty line. Newlines are pushed only
    // between lines, so "a\n" becomes "a" + '\n' + "" and the line breaks match the input exactly.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        const bool last = end == std::string_view::npos;
        if (last) end = text.size();
        const std::string_view line = text.substr(start, end - start);
        const std::size_t hash = table_comment(line);
        if (hash == std::string_view::npos)
            out.append(line);
        else
            out.append(line.substr(hash + 1));
        if (last) break;
        out.push_back('\n');
        start = end + 1;
    }
    return out;
}

// These are the records that may follow a PKG; record() checks this for package_check_.
bool is_outline_keyword(std::string_view k) {
    return k == "RC" || k == "CR" || k == "SQ" || k == "CT";
}

// The first `n` fields as ODB++ numbers; false (dropped without a finding) when there are fewer or one
// does not read.
bool read_numbers(const RecordLine& record, std::size_t n, double* out, std::string_view path,
                  FindingSink& sink) {
    // `out` needs room for `n` values. Too few fields returns false before anything is parsed, and
    // a failure part way leaves the earlier values already written.
    if (record.fields.size() < n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        const auto v = parse_odb_number(record.fields[i].text, path, record.line, sink);
        if (!v) return false;
        out[i] = *v;
    }
    return true;
}

// One body serves both sink kinds. A FindingSink has its own error method; for Diagnostics the
// qualified call picks the namespace's own push_error.
template <class Sink>
void push_error(Sink& sink, std::string_view id, std::string_view path, std::uint32_t line,
                std::string message) {
    if constexpr (std::is_same_v<Sink, FindingSink>)
        sink.error(id, path, line, std::move(message));
    else
        tarvek::odb::push_error(sink, id, path, line, std::move(message));
}

// The first field picks the kind, and the next two are the layer and feature numbers, so "C 3 17"
// gives Copper, layer 3, feature 17. The layer is not range-checked here; check_fid_layers does
// that once the whole file is read.
template <class Sink>
std::optional<EdaFeatureRef> feature_ref(std::span<const RecordField> fields, std::string_view path,
                                         std::uint32_t line, Sink& sink) {
    EdaFeatureRef ref;
    const std::string_view type = fields.empty() ? std::string_view() : fields[0].text;
    if (type == "C")
        ref.kind = EdaRefKind::Copper;
    else if (type == "L")
        ref.kind = EdaRefKind::Laminate;
    else if (type == "H")
        ref.kind = EdaRefKind::Hole;
    else {
        push_error(sink, "eda.syntax", path, line,
                   "A feature reference has type " + some_field(fields, 0) +
                       "; expected C (copper), L (laminate) or H (hole)");
        return std::nullopt;
    }
    const auto layer = fields.size() > 1 ? parse_uint32(fields[1].text) : std::nullopt;
    const auto feature = fields.size() > 2 ? parse_uint32(fields[2].text) : std::nullopt;
    if (!layer || !feature) {
        push_error(sink, "eda.syntax", path, line,
                   "A feature reference (FID) is missing its layer or feature number");
        return std::nullopt;
    }
    ref.layer = *layer;
    ref.feature = *feature;
    return ref;
}

// The name is field 0 and the value is field 1, with a warning when the value is unquoted. Fields
// from the third on are kept as numbers only when they read, so `numbers` can be shorter than the
// remaining fields.
template <class Sink>
EdaProperty property_value(const RecordLine& record, std::string_view path, Sink& sink) {
    EdaProperty p;
    p.line = record.line;
    const auto& f = record.fields;
    if (!f.empty()) p.name.assign(f[0].text);
    if (f.size() > 1) {
        p.value.assign(f[1].text);
        if (!f[1].quoted) {
            std::string message = "The value of property " + p.name + " is not in quotes";
            if constexpr (std::is_same_v<Sink, FindingSink>)
                sink.warning("eda.property_unquoted", path, record.line, std::move(message));
            else
                push_warning(sink, "eda.property_unquoted", path, record.line, std::move(message));
        }
    }
    for (std::size_t i = 2; i < f.size(); ++i)
        if (const auto v = parse_odb_number(f[i].text, path, record.line, sink)) p.numbers.push_back(*v);
    return p;
}

} // namespace

// Each numbered row is copied in order, with the third member set to zero.
std::vector<TableEntry> table_entries(const NumberedTexts& rows) {
    std::vector<TableEntry> out;
    out.reserve(rows.size());
    for (const auto& [number, text] : rows)
        out.push_back(TableEntry{number, text, 0});
    return out;
}

// Both overloads forward to one template, so findings are worded alike whichever sink is used.
std::optional<EdaFeatureRef> parse_feature_ref(std::span<const RecordField> fields, std::string_view path,
                                               std::uint32_t line, FindingSink& findings) {
    return feature_ref(fields, path, line, findings);
}
std::optional<EdaFeatureRef> parse_feature_ref(std::span<const RecordField> fields, std::string_view path,
                                               std::uint32_t line, Diagnostics& findings) {
    return feature_ref(fields, path, line, findings);
}

EdaProperty parse_property_value(const RecordLine& record, std::string_view path, FindingSink& findings) {
    return property_value(record, path, findings);
}
EdaProperty parse_property_value(const RecordLine& record, std::string_view path, Diagnostics& findings) {
    return property_value(record, path, findings);
}

// `net` and `subnet` are plain indices into nets and their connections, and either out of range
// gives nullptr. Because unreadable SNT records still take a slot, subnet numbers follow line
// order.
const EdaConnection* eda_connection(const EdaData& eda, std::uint32_t net, std::uint32_t subnet) {
    if (net >= eda.nets.size()) return nullptr;
    const auto& c = eda.nets[net].connections;
    return subnet < c.size() ? &c[subnet] : nullptr;
}

// The same lookup by index for pins. Placeholder pins keep their slot, so pin numbers stay aligned
// with the file.
const EdaPin* eda_pin(const EdaData& eda, std::uint32_t package, std::uint32_t pin) {
    if (package >= eda.packages.size()) return nullptr;
    const auto& p = eda.packages[package].pins;
    return pin < p.size() ? &p[pin] : nullptr;
}

// [SECTION] Reader

namespace {

// Which of the last NET, PKG, PIN or FGR records is open; it stays None until the first of them.
enum class Context : std::uint8_t { None, Net, Package, Pin, FeatureGroup };

class EdaReader {
public:
    EdaReader(std::string_view path, EdaData& out, FindingSink& sink) : path_(path), out_(out), sink_(sink) {}

    // While an area is open, read_contour sees the record first. Consumed means it was a contour
    // line. Foreign means a non-contour record came before CE: the open contour is closed, the
    // area ends and the record is then handled as usual. AreaEnd is the CE itself, which is not
    // dispatched.
    void record(const RecordLine& r) {
        if (area_open_) {
            const ContourStep step = read_contour(builder_, r, path_, sink_);
            if (step == ContourStep::Consumed) return;
            if (step == ContourStep::Foreign) builder_.close_open();
            end_area();
            if (step == ContourStep::AreaEnd) return;
        }
        // The check runs after the area step, so PKG followed by CT counts as outlined. The
        // warning names the PKG's line, not this record's.
        if (package_check_) {
            if (!is_outline_keyword(r.keyword))
                sink_.warning("eda.package_outline", path_, package_check_line_,
                              "A package (PKG) has no outline directly after it");
            package_check_ = false;
        }
        const std::string_view k = r.keyword;
        if (k == "FID")
            fid(r);
        else if (k == "SNT")
            snt(r);
        else if (k == "NET")
            net(r);
        else if (k == "PIN")
            pin(r);
        else if (k == "PKG")
            pkg(r);
        else if (k == "RC" || k == "CR" || k == "SQ")
            simple_outline(r);
        else if (k == "CT")
            start_area(r);
        else if (k == "PRP")
            prp(r);
        else if (k == "FGR")
            fgr(r);
        else if (k == "LYR") {
            // Every field adds a layer name, so repeated LYR records extend one list, and FID
            // layer numbers index into all of it.
            for (const auto& f : r.fields)
                out_.layers.emplace_back(f.text);
        } else if (k == "HDR") {
            // The source is whatever follows the first three characters, trimmed; "HDR  tool name"
            // gives "tool name".
            out_.source = std::string(trim_space(r.text.size() > 3 ? r.text.substr(3) : std::string_view()));
        } else {
            // An unknown record leaves the context unchanged, so later records still attach where
            // they did before it.
            sink_.warning("eda.unknown_record", path_, r.line,
                          "Unknown line type " + quote_text(k) + "; it was ignored");
        }
    }

    // Call once, after the last record. The area is closed first so its outline attaches before
    // the pin check, and the layer check needs every LYR to have been read.
    void finish() {
        if (area_open_) {
            sink_.error("contour.unterminated", path_, std::nullopt,
                        "The file ends in the middle of an area (no closing CE)");
            builder_.close_open();
            end_area();
        }
        if (package_check_) {
            sink_.warning("eda.package_outline", path_, package_check_line_,
                          "A package (PKG) has no outline directly after it");
            package_check_ = false;
        }
        for (std::size_t n = 0; n < out_.packages.size(); ++n) {
            const EdaPackage& pkg = out_.packages[n];
            for (const EdaPin& pin : pkg.pins) {
                // An unreadable PIN record was reported already.
                if (!pin.outlines.empty() || pin.placeholder) continue;
                sink_.warning("eda.pin_outline", path_, pin.line,
                              "Pin " + pin.name + " of package " + pkg.name + " (number " +
                                  std::to_string(n) + ") has no outline, so its pad shape is unknown");
            }
        }
        // This runs last because FID and LYR records may come in any order within the file.
        check_fid_layers();
    }

private:
    // Inside a feature group the reference goes to the last group. In any other context, Package
    // and Pin included, it goes to the last connection of the last net, if there is one.
    void fid(const RecordLine& r) {
        const auto ref = parse_feature_ref(r.fields, path_, r.line, sink_);
        if (!ref) return;
        std::vector<EdaFeatureRef>* target = nullptr;
        if (context_ == Context::FeatureGroup) {
            if (!out_.feature_groups.empty()) target = &out_.feature_groups.back().feature_refs;
        } else if (!out_.nets.empty() && !out_.nets.back().connections.empty()) {
            target = &out_.nets.back().connections.back().feature_refs;
        }
        if (!target) {
            sink_.error(
                "eda.orphan", path_, r.line,
                "A feature reference (FID) appears outside any net connection or feature group; it was "
                "ignored");
            return;
        }
        target->push_back(*ref);
    }

    // Each SNT appends exactly one connection to the last net and leaves the context as it was.
    void snt(const RecordLine& r) {
        if (out_.nets.empty()) {
            sink_.error("eda.orphan", path_, r.line,
                        "A net connection (SNT) appears before any net (NET); it was ignored");
            return;
        }
        const auto& f = r.fields;
        EdaConnection c;
        c.line = r.line;
        const std::string_view type = f.empty() ? std::string_view() : f[0].text;
        if (!f.empty() && type == "TOP") {
            const std::string_view side = f.size() > 1 ? f[1].text : std::string_view();
            const auto component = f.size() > 2 ? parse_uint32(f[2].text) : std::nullopt;
            const auto pin = f.size() > 3 ? parse_uint32(f[3].text) : std::nullopt;
            // The side is checked before the numbers. T maps to 0 and B to 1.
            if (f.size() < 2 || (side != "T" && side != "B")) {
                sink_.error("eda.syntax", path_, r.line,
                            "A pin connection gives side " + some_field(f, 1) +
                                "; expected T (top) or B (bottom)");
                c.kind = EdaConnectionKind::Unreadable;
            } else if (!component || !pin) {
                sink_.error("eda.syntax", path_, r.line,
                            "A pin connection (SNT TOP) is missing its component or pin number");
                c.kind = EdaConnectionKind::Unreadable;
            } else {
                c.kind = EdaConnectionKind::Top;
                c.side = side == "T" ? 0 : 1;
                c.component = *component;
                c.pin = *pin;
            }
        } else if (!f.empty() && type == "VIA") {
            c.kind = EdaConnectionKind::Via;
        } else if (!f.empty() && type == "TRC") {
            c.kind = EdaConnectionKind::Trc;
        } else if (!f.empty() && type == "PLN") {
            c.kind = EdaConnectionKind::Pln;
            // A missing or empty fill or cutout type defaults to 'S'. fill_size is set only when
            // the fourth field reads as a number.
            c.fill_type = f.size() > 1 && !f[1].text.empty() ? f[1].text[0] : 'S';
            c.cutout_type = f.size() > 2 && !f[2].text.empty() ? f[2].text[0] : 'S';
            if (f.size() > 3)
                if (const auto v = parse_odb_number(f[3].text, path_, r.line, sink_)) c.fill_size = *v;
        } else {
            sink_.error("eda.syntax", path_, r.line, "Unknown net connection type " + some_field(f, 0));
            c.kind = EdaConnectionKind::Unreadable;
        }
        // An unreadable connection keeps its place: later subnet numbers and the FID records that
        // follow it must not move to another connection.
        out_.nets.back().connections.push_back(std::move(c));
    }

    // Each NET sets the Net context, so the SNT, FID and PRP records after it attach to this net.
    void net(const RecordLine& r) {
        EdaNet n;
        n.line = r.line;
        // The name is everything before the attribute part: some tools write names with blanks.
        const std::string_view name = record_text_from(r, 0);
        if (name.empty())
            sink_.error("eda.net_name", path_, r.line, "A net has no name");
        else
            n.name.assign(name);
        n.attributes = parse_attribute_settings(r, path_, sink_);
        n.id = read_id(r.id);
        out_.nets.push_back(std::move(n));
        context_ = Context::Net;
    }

    // A readable PKG arms package_check_. A failed one becomes a placeholder, but the context
    // still turns to Package, so the outlines that follow go to it.
    void pkg(const RecordLine& r) {
        const auto& f = r.fields;
        EdaPackage p;
        p.line = r.line;
        // The five numbers follow the name; a name written with blanks takes the fields before the
        // last five when those are all numbers.
        std::size_t first = 1;
        // With more than six fields whose last five all read as floats, the name runs up to them.
        // For "PKG SO 8 0.05 -0.1 -0.1 0.1 0.1" that gives seven fields, first = 2 and the name
        // "SO 8"; with exactly six fields, first stays 1.
        if (f.size() > 6 && std::all_of(f.end() - 5, f.end(), [](const RecordField& x) {
                return parse_finite_float(x.text).has_value();
            }))
            first = f.size() - 5;
        double v[5] = {};
        // At least six fields are needed, yet the loop still parses whatever numbers are present,
        // so their findings appear even when the line is too short.
        bool ok = f.size() >= 6;
        for (std::size_t i = 0; i < 5 && i + first < f.size(); ++i) {
            const auto n = parse_odb_number(f[i + first].text, path_, r.line, sink_);
            if (n)
                v[i] = *n;
            else
                ok = false;
        }
        p.name.assign(record_text_from(r, 0, first));
        if (ok) {
            p.id = read_id(r.id);
            p.attributes = parse_attribute_settings(r, path_, sink_);
            p.pitch = v[0], p.xmin = v[1], p.ymin = v[2], p.xmax = v[3], p.ymax = v[4];
            package_check_ = true;
            package_check_line_ = r.line;
        } else {
            sink_.error("eda.syntax", path_, r.line,
                        "Could not read this package line (PKG): " + quote_text(r.text));
            p.placeholder = true;
        }
        out_.packages.push_back(std::move(p));
        context_ = Context::Package;
    }

    void pin(const RecordLine& r) {
        if (out_.packages.empty()) {
            sink_.error("eda.orphan", path_, r.line,
                        "A pin (PIN) appears before any package (PKG); it was ignored");
            return;
        }
        std::span<const RecordField> f = r.fields;
        EdaPin p;
        p.line = r.line;
        p.id = read_id(r.id);
        // A trailing "ID=n" field overrides the record's id and is dropped before the fields are
        // counted. Without it, name, type, x and y must be present.
        if (!f.empty() && f.back().text.size() >= 3 && f.back().text.substr(0, 3) == "ID=") {
            p.id = read_id(f.back().text.substr(3));
            f = f.first(f.size() - 1);
        }
        if (!f.empty()) p.name.assign(f[0].text);
        bool ok = f.size() >= 4;
        if (ok) {
            const auto x = parse_odb_number(f[2].text, path_, r.line, sink_);
            // y is parsed only once x has read, so a bad x gives no second number finding for y.
            const auto y = x ? parse_odb_number(f[3].text, path_, r.line, sink_) : std::nullopt;
            ok = x && y;
            if (ok) p.x = *x, p.y = *y;
        }
        if (!ok) {
            sink_.error("eda.syntax", path_, r.line,
                        "Could not read this pin line (PIN): " + quote_text(r.text));
            // The pin keeps its place (components refer to pins by number) and takes the outlines
            // written for it, which would otherwise go to the pin before it.
            p.placeholder = true;
        } else {
            // An empty pin type defaults to 'S'. The hole size, electrical type and mount type are
            // set only when their fields are present.
            p.pin_type = f[1].text.empty() ? 'S' : f[1].text[0];
            if (f.size() > 4)
                if (const auto v = parse_odb_number(f[4].text, path_, r.line, sink_))
                    p.finished_hole_size = *v;
            if (f.size() > 5 && !f[5].text.empty()) p.electrical_type = f[5].text[0];
            if (f.size() > 6 && !f[6].text.empty()) p.mount_type = f[6].text[0];
        }
        out_.packages.back().pins.push_back(std::move(p));
        context_ = Context::Pin;
    }

    // RC reads x, y, size and height; CR and SQ read x, y and size. An unreadable outline is
    // dropped here without an error of its own.
    void simple_outline(const RecordLine& r) {
        EdaOutline o;
        double v[4] = {};
        if (r.keyword == "RC") {
            if (!read_numbers(r, 4, v, path_, sink_)) return;
            o.kind = EdaOutlineKind::Rect;
            o.height = v[3];
        } else {
            if (!read_numbers(r, 3, v, path_, sink_)) return;
            o.kind = r.keyword == "CR" ? EdaOutlineKind::Circle : EdaOutlineKind::Square;
        }
        o.x = v[0], o.y = v[1], o.size = v[2];
        attach_outline(std::move(o), r.keyword, r.line);
    }

    // The pool is cleared for each area because end_area converts only this area's contours.
    void start_area(const RecordLine& r) {
        pool_.contours.clear();
        pool_.segments.clear();
        builder_.start_area();
        area_open_ = true;
        area_keyword_ = r.keyword;
        area_line_ = r.line;
    }

    // end_area is reached on CE, on a foreign record or at file end. It turns the builder's
    // contours from area_begin into one Contours outline, attached with the CT's keyword and line
    // for messages.
    void end_area() {
        area_open_ = false;
        EdaOutline o;
        o.kind = EdaOutlineKind::Contours;
        o.contours = pool_.to_contours(builder_.area_begin, builder_.area_count());
        attach_outline(std::move(o), area_keyword_, area_line_);
    }

    // Package and Pin contexts are only set after a package or pin was pushed. Any other context
    // reports the outline as orphaned and drops it.
    void attach_outline(EdaOutline o, std::string_view keyword, std::uint32_t line) {
        if (context_ == Context::Package) {
            out_.packages.back().outlines.push_back(std::move(o));
        } else if (context_ == Context::Pin) {
            auto& pins = out_.packages.back().pins;
            if (!pins.empty()) pins.back().outlines.push_back(std::move(o));
        } else {
            sink_.error("eda.orphan", path_, line,
                        "An outline (" + std::string(keyword) +
                            ") appears outside a package or pin; it was ignored");
        }
    }

    // A property in Pin context goes to the package, not the pin. Before any NET, PKG, PIN or FGR
    // it goes to the file's own list.
    void prp(const RecordLine& r) {
        EdaProperty p = parse_property_value(r, path_, sink_);
        switch (context_) {
        case Context::None:
            out_.properties.push_back(std::move(p));
            break;
        case Context::Net:
            out_.nets.back().properties.push_back(std::move(p));
            break;
        case Context::Package:
        case Context::Pin:
            out_.packages.back().properties.push_back(std::move(p));
            break;
        case Context::FeatureGroup:
            out_.feature_groups.back().properties.push_back(std::move(p));
            break;
        }
    }

    // Later FID and PRP records go to this group until a NET, PKG or PIN record changes the
    // context.
    void fgr(const RecordLine& r) {
        EdaFeatureGroup g;
        if (!r.fields.empty()) g.group_type.assign(r.fields[0].text);
        g.line = r.line;
        out_.feature_groups.push_back(std::move(g));
        context_ = Context::FeatureGroup;
    }

    // Only the first out-of-range reference is reported, nets before groups, and with no line
    // number. For example, with two LYR names, layer 2 is reported and layer 1 is not.
    void check_fid_layers() {
        const std::size_t count = out_.layers.size();
        auto report = [&](const EdaFeatureRef& ref) {
            if (ref.layer < count) return false;
            sink_.error("eda.fid_layer", path_, std::nullopt,
                        "A feature reference points to layer number " + std::to_string(ref.layer) +
                            ", but only " + std::to_string(count) + " layers are listed (LYR)");
            return true;
        };
        for (const auto& n : out_.nets)
            for (const auto& c : n.connections)
                for (const auto& ref : c.feature_refs)
                    if (report(ref)) return;
        for (const auto& g : out_.feature_groups)
            for (const auto& ref : g.feature_refs)
                if (report(ref)) return;
    }

    // path_ is a view, and out_ and sink_ are references: the reader lives only inside
    // read_eda_data's walk, which owns them.
    std::string_view path_;
    EdaData& out_;
    FindingSink& sink_;
    Context context_ = Context::None;
    bool package_check_ = false;           // a readable PKG was the last record: the next must be an outline
    std::uint32_t package_check_line_ = 0; // that PKG's line
    ContourPool pool_;                     // outlines of the CT area being read (cleared per area)
    // Declared after pool_ because it is built on it; CE is the record that ends an area.
    ContourBuilder builder_{pool_, "CE"};
    bool area_open_ = false;        // a CT record was read and its CE not yet
    std::string_view area_keyword_; // "CT" as written
    std::uint32_t area_line_ = 0;   // the CT record's line
};

} // namespace

// `rewritten` must outlive `source`, which read_record_file reads through. The units come from
// read_record_file, which is also given the design's units.
EdaData read_eda_data(std::string_view text, std::string_view path, std::optional<FileUnits> design_units,
                      Diagnostics& findings) {
    EdaData out;
    const std::optional<std::string> rewritten = uncomment_table_lines(text);
    const std::string_view source = rewritten ? std::string_view(*rewritten) : text;

    const auto walk = [&](RecordLines& lines, FindingSink& sink) {
        EdaReader reader(path, out, sink);
        LexedLine line;
        while (lines.next(line)) {
            switch (line.kind) {
            // Settings and symbol lines are not used by this reader, so they are skipped.
            case LexKind::Setting:
            case LexKind::Symbol:
                break;
            case LexKind::AttrName:
                out.attr_names.emplace_back(line.entry.number, line.entry.text);
                break;
            case LexKind::AttrText:
                out.attr_texts.emplace_back(line.entry.number, line.entry.text);
                break;
            case LexKind::Record:
                reader.record(line.record);
                break;
            }
        }
        reader.finish();
    };
    // The walk callback runs inside read_record_file with its line source and sink; `out` is
    // filled by reference, so it holds everything once this returns.
    out.units = read_record_file(source, path, design_units, findings, walk);
    return out;
}

} // namespace tarvek::odb
