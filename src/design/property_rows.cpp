/*
 * Builds the property view of a clicked shape: its kind, polarity, bounds, standing component pin
 * and net from the loaded board, then, for shapes that came from a feature record, that record's
 * source lines, value rows and checked attributes read back from the layer's features file.
 * cached_features reads and parses each layer's features file once and keeps it in the
 * PropertyCache, whose mutex-guarded map hands out entries that nothing here replaces or erases.
 * list_feature_properties drives the rest: feature_value_rows formats the parsed feature by kind,
 * record_text_at cuts its lines from the file text and feature_attribute_rows resolves its
 * attributes against the definitions.
 */
#include "design/property_rows.h"

#include <mutex>

#include <algorithm>
#include <cstring>
#include <string>
#include <variant>

#include <fmt/format.h>

#include "base/plural.h"
#include "base/text.h"
#include "design/design.h"
#include "odb/attr/attr_check.h"
#include "odb/text/trim.h"

namespace tarvek::design {
namespace {

constexpr std::size_t kMaxRecordLines = 400; // a surface's record text stops here, then "…"

std::string_view str_of(const odb::FeatureFile& file, odb::PoolText t) {
    // A text beyond the pool would be a reader fault; show nothing rather than read past it.
    if (std::size_t(t.offset) + t.size > file.chars.size()) return {};
    return file.str(t);
}

// Linear search of the file's symbol table, first match wins; an unknown number shows as "#" and
// the number, e.g. symbol 7 missing gives "#7".
std::string symbol_name(const odb::FeatureFile& file, std::uint32_t number) {
    for (const auto& s : file.symbols)
        if (s.number == number) return s.name;
    return fmt::format("#{}", number);
}

std::string point_text(double x, double y, std::string_view unit) {
    return fmt::format("{}, {} {}", number_text(x), number_text(y), unit);
}

// The angle, a degree sign and ", mirrored" when mirrored, e.g. 90 mirrored gives "90°, mirrored".
std::string rotation_text(const odb::Orientation& o) {
    return fmt::format("{}\u00B0{}", number_text(o.angle), o.mirror ? ", mirrored" : "");
}

// Removes trailing white space (the line end included).
std::string_view trim_end(std::string_view s) {
    while (!s.empty() && odb::is_ascii_white(s.back()))
        s.remove_suffix(1);
    // Only a last byte of 0x80 or above can end a multi-byte white space character, so the Unicode
    // trim runs only then.
    if (!s.empty() && static_cast<unsigned char>(s.back()) >= 0x80) {
        // Trailing Unicode white space: trim_unicode trims both ends, so keep the start as it was.
        const std::string_view both = trim_unicode(s);
        if (!both.empty())
            s = s.substr(0, std::size_t(both.data() - s.data()) + both.size());
        else
            s = {};
    }
    return s;
}

// The line starting at `pos` (without its line feed) and where the next one starts (npos at the end).
std::pair<std::string_view, std::size_t> line_at(std::string_view text, std::size_t pos) {
    const std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) return {text.substr(pos), std::string_view::npos};
    // The next start is one past the line feed, so a text ending in '\n' returns the text's size
    // rather than npos; callers test for both.
    return {text.substr(pos, end - pos), end + 1};
}

// One display string per attribute alternative; an unnamed choice shows its number, e.g. "option
// 3", and a raw value without text shows as empty.
std::string value_text(const odb::AttrValue& v) {
    struct Visit {
        std::string operator()(const odb::AttrBoolean& b) const { return b.value ? "true" : "false"; }
        std::string operator()(const odb::AttrInteger& i) const { return std::to_string(i.value); }
        std::string operator()(const odb::AttrFloat& f) const { return number_text(f.value); }
        std::string operator()(const odb::AttrText& t) const { return t.value; }
        std::string operator()(const odb::AttrChoice& c) const {
            return c.name ? *c.name : fmt::format("option {}", c.number);
        }
        std::string operator()(const odb::AttrRaw& r) const { return r.text.value_or(std::string()); }
    };
    return std::visit(Visit{}, v);
}

// Copies each numbered text, in order, into the entry form the AttrTable constructor takes, with
// the last field zero.
std::vector<odb::TableEntry> table_entries(const std::vector<odb::NumberedText>& rows) {
    std::vector<odb::TableEntry> out;
    out.reserve(rows.size());
    for (const auto& r : rows)
        out.push_back(odb::TableEntry{r.number, r.text, 0});
    return out;
}

// The component pin of a pad: the first pin, in component and pin order, whose pad it is; else the
// first pin standing on it when it is a small positive pad or surface of an outer copper layer (a
// pin of a component on that layer's side that lies in the shape's box and hits the shape).
std::optional<ComponentPinRef> component_pin_on(const Design& design, std::uint64_t layer,
                                                std::uint64_t index, const board::FeatureGeometry& shape,
                                                const board::BoundingBox& box) {
    // An exact pad match wins over any geometric one, searched in component order, then pin order.
    for (std::size_t i = 0; i < design.components.size(); ++i)
        for (const ComponentPin& pin : design.components[i].pins)
            if (pin.pad == ShapeAt{layer, index})
                return ComponentPinRef{design.components[i].designator, pin.name, i};
    const bool top = design.top_copper && design.top_copper->layer == layer;
    const bool bottom = design.bottom_copper && design.bottom_copper->layer == layer;
    if (!top && !bottom) return std::nullopt;
    // Negative shapes and lines, arcs, texts, barcodes and plane fills never get a standing pin.
    if (shape.negative ||
        (shape.kind != board::FeatureKind::Pad && shape.kind != board::FeatureKind::Surface))
        return std::nullopt;
    if (box.is_empty()) return std::nullopt;
    // Larger pads and surfaces are pours, not pin pads (the copper cell indexes skip them too).
    // Differences of a non-empty box fit an unsigned 64-bit number whatever the coordinates.
    const std::uint64_t width = std::uint64_t(box.max_x) - std::uint64_t(box.min_x);
    const std::uint64_t height = std::uint64_t(box.max_y) - std::uint64_t(box.min_y);
    // Uses the same extent limit as CopperCellIndex so the same shapes count as pin pads in both
    // places.
    if (std::max(width, height) > std::uint64_t(CopperCellIndex::kMaxExtent)) return std::nullopt;

    for (std::size_t i = 0; i < design.components.size(); ++i) {
        const PlacedComponent& c = design.components[i];
        // With a single copper layer it is both the top and the bottom one: either side stands on it.
        if (c.bottom ? !bottom : !top) continue;
        for (const ComponentPin& pin : c.pins) {
            // The box test is a cheap rejection before the exact hit test, which uses zero
            // tolerance, so the pin point must lie on the copper itself.
            if (pin.x < box.min_x || pin.x > box.max_x || pin.y < box.min_y || pin.y > box.max_y) continue;
            if (shape.hit_test(pin.x, pin.y, 0)) return ComponentPinRef{c.designator, pin.name, i};
        }
    }
    return std::nullopt;
}

} // namespace

// Display name of a board shape kind; a PlaneFill shows as "Plane", and a value outside the
// enumerators falls through to "Line".
std::string_view feature_kind_text(board::FeatureKind kind) {
    switch (kind) {
    case board::FeatureKind::Line:
        return "Line";
    case board::FeatureKind::Pad:
        return "Pad";
    case board::FeatureKind::Arc:
        return "Arc";
    case board::FeatureKind::Text:
        return "Text";
    case board::FeatureKind::Barcode:
        return "Barcode";
    case board::FeatureKind::Surface:
        return "Surface";
    case board::FeatureKind::PlaneFill:
        return "Plane";
    }
    return "Line";
}

// Coordinates stay in the file's own units, labelled mm or in. An Unreadable feature gets no rows.
// An arc, text or barcode whose index lies outside its table skips the geometry rows but still
// gets the polarity and ID rows.
std::vector<TextRow> feature_value_rows(const odb::FeatureFile& file, const odb::Feature& f) {
    const std::string_view unit = file.units == odb::FileUnits::Mm ? "mm" : "in";
    std::vector<TextRow> rows;
    switch (f.kind) {
    case odb::FeatureKind::Line: {
        const odb::LineGeom l = f.as_line();
        rows.emplace_back("Symbol", symbol_name(file, l.symbol));
        rows.emplace_back("Start", point_text(l.start_x, l.start_y, unit));
        rows.emplace_back("End", point_text(l.end_x, l.end_y, unit));
        break;
    }
    case odb::FeatureKind::Pad: {
        const odb::PadGeom p = f.as_pad();
        rows.emplace_back("Symbol", symbol_name(file, p.symbol));
        rows.emplace_back("Position", point_text(p.x, p.y, unit));
        rows.emplace_back("Rotation", rotation_text(p.orientation));
        if (p.resize) rows.emplace_back("Resize", number_text(*p.resize));
        break;
    }
    case odb::FeatureKind::Arc: {
        if (f.aux >= file.arc_centres.size()) break;
        const odb::ArcGeom a = file.arc(f);
        rows.emplace_back("Symbol", symbol_name(file, a.symbol));
        rows.emplace_back("Start", point_text(a.start_x, a.start_y, unit));
        rows.emplace_back("End", point_text(a.end_x, a.end_y, unit));
        rows.emplace_back("Centre", point_text(a.centre_x, a.centre_y, unit));
        rows.emplace_back("Direction", a.clockwise ? "clockwise" : "counter-clockwise");
        break;
    }
    case odb::FeatureKind::Text: {
        if (f.ref >= file.texts.size()) break;
        const odb::TextData& t = file.text(f);
        rows.emplace_back("Text", std::string(str_of(file, t.text)));
        rows.emplace_back("Position", point_text(t.x, t.y, unit));
        rows.emplace_back("Size",
                          fmt::format("{} \u00D7 {} {}", number_text(t.x_size), number_text(t.y_size), unit));
        rows.emplace_back("Font", std::string(str_of(file, t.font)));
        rows.emplace_back("Rotation", rotation_text(t.orientation));
        break;
    }
    case odb::FeatureKind::Barcode: {
        if (f.ref >= file.barcodes.size()) break;
        const odb::BarcodeData& b = file.barcode(f);
        rows.emplace_back("Barcode", std::string(str_of(file, b.name)));
        rows.emplace_back("Text", std::string(str_of(file, b.text)));
        rows.emplace_back("Position", point_text(b.x, b.y, unit));
        break;
    }
    case odb::FeatureKind::Surface: {
        std::size_t islands = 0, holes = 0;
        // The surface's contours are `aux` entries from `ref` in the pool; when that span overruns
        // the pool both counts stay zero and the row reads "0 islands, 0 holes".
        if (std::size_t(f.ref) + f.aux <= file.contours.contours.size())
            for (const odb::PooledContour& c : file.surface(f))
                ++(c.hole ? holes : islands);
        rows.emplace_back("Contours",
                          fmt::format("{} {}, {} {}", islands, count_noun(islands, "island", "islands"),
                                      holes, count_noun(holes, "hole", "holes")));
        break;
    }
    case odb::FeatureKind::Unreadable:
        return rows;
    }
    rows.emplace_back("Polarity", f.polarity == odb::Polarity::Negative ? "negative" : "positive");
    if (const auto id = f.id()) rows.emplace_back("ID", std::to_string(*id));
    return rows;
}

std::string record_text_at(std::string_view text, std::uint32_t line, bool surface) {
    // Find the start of the wanted line (0-based index line - 1).
    std::size_t pos = 0;
    for (std::uint32_t skip = line == 0 ? 0 : line - 1; skip > 0; --skip) {
        const void* nl = std::memchr(text.data() + pos, '\n', text.size() - pos);
        if (!nl) return {};
        pos = std::size_t(static_cast<const char*>(nl) - text.data()) + 1;
    }
    auto [first, next] = line_at(text, pos);
    std::string out(trim_end(first));
    if (!surface) return out;

    // `taken` already counts the first line, so at most 400 lines are copied, and the ellipsis is
    // added only when more text remains after them.
    std::size_t taken = 1;
    // Stopping at `next == text.size()` keeps a final line feed from adding an empty line.
    while (next != std::string_view::npos && next < text.size()) {
        if (taken == kMaxRecordLines) {
            out += "\n\u2026";
            break;
        }
        auto [l, after] = line_at(text, next);
        const std::string_view cleaned = trim_end(l);
        out += '\n';
        out += cleaned;
        ++taken;
        next = after;
        // Tested after appending, so the closing "SE" line is part of the output.
        if (odb::trim_space(cleaned) == "SE") break;
    }
    return out;
}

// Each attribute of feature `number` becomes an AttrSetting checked against the definitions with
// the file's name and text tables; settings the check rejects are dropped without a row, and its
// diagnostics are thrown away.
std::vector<TextRow> feature_attribute_rows(const odb::AttrDefinitions& definitions,
                                            const odb::FeatureFile& file, std::size_t number,
                                            std::string_view path, std::uint32_t line) {
    std::vector<TextRow> out;
    const auto settings = file.attributes(number);
    if (settings.empty()) return out;
    const std::vector<odb::TableEntry> name_rows = table_entries(file.attribute_names);
    const std::vector<odb::TableEntry> text_rows = table_entries(file.attribute_texts);
    const odb::AttrTable names(name_rows), texts(text_rows);
    odb::Diagnostics discarded;
    for (const odb::FeatureAttr& a : settings) {
        odb::AttrSetting s;
        s.number = a.number;
        // A setting with no value text keeps its default value.
        if (const auto v = file.value(a)) s.value = std::string(*v);
        auto checked = odb::check_attributes(definitions, s, names, texts, "FEATURE", path, line, discarded);
        if (!checked) continue;
        out.emplace_back(std::move(checked->name), value_text(checked->value));
    }
    return out;
}

// Held through a unique_ptr so PropertyCache can be moved by default even though std::mutex cannot
// be moved.
struct PropertyCache::State {
    mutable std::mutex lock; // guards entries
    std::unordered_map<std::uint64_t, std::unique_ptr<const PropertyCacheEntry>> entries;
};

PropertyCache::PropertyCache() : state_(std::make_unique<State>()) {}
PropertyCache::PropertyCache(PropertyCache&&) noexcept = default;
PropertyCache& PropertyCache::operator=(PropertyCache&&) noexcept = default;
PropertyCache::~PropertyCache() = default;

// A moved-from cache has no state: find answers null and size zero.
const PropertyCacheEntry* PropertyCache::find(std::uint64_t layer) const {
    if (!state_) return nullptr;
    std::lock_guard guard(state_->lock);
    auto it = state_->entries.find(layer);
    return it == state_->entries.end() ? nullptr : it->second.get();
}

// The first insert for a layer wins: when the layer is already present the given entry is dropped
// and the stored one returned. Entries live behind unique_ptr, so returned references do not move
// when the map rehashes.
const PropertyCacheEntry& PropertyCache::insert(std::uint64_t layer, PropertyCacheEntry entry) const {
    std::lock_guard guard(state_->lock);
    auto [it, added] = state_->entries.try_emplace(layer);
    if (added) it->second = std::make_unique<const PropertyCacheEntry>(std::move(entry));
    return *it->second;
}

std::size_t PropertyCache::size() const {
    if (!state_) return 0;
    std::lock_guard guard(state_->lock);
    return state_->entries.size();
}

// The file is read and parsed outside the lock, so two threads may both build an entry for one
// layer; insert keeps the first. The wanted path is lower-cased; `path` takes the container's own
// spelling when found. A failed or empty read leaves text and file empty, and unknown design units
// default to inch.
const PropertyCacheEntry& cached_features(const Design& design, std::uint64_t layer) {
    if (const PropertyCacheEntry* found = design.property_cache.find(layer)) return *found;

    PropertyCacheEntry entry;
    const std::string wanted =
        fmt::format("steps/{}/layers/{}/features", to_ascii_lower(design.board.step_name),
                    to_ascii_lower(design.board.layers[layer].name));
    const odb::Container& container = design.design.container;
    entry.path = container.find_entry(wanted).value_or(wanted);
    odb::Diagnostics discarded;
    auto text = container.read_text(wanted, discarded);
    if (text.ok() && !text->empty()) {
        // The text moves into the entry, where record_text_at later reads the record lines.
        entry.text = std::move(text).value();
        entry.file = odb::read_features(
            entry.text, entry.path, design.design.design_units().value_or(odb::FileUnits::Inch), discarded);
    }
    return design.property_cache.insert(layer, std::move(entry));
}

// None when the layer or shape index is out of range. Otherwise the board-side fields are always
// filled; the record fields come only when the shape has a feature number, the features file
// parses and that feature is found in it.
std::optional<FeatureProperties> list_feature_properties(const Design& design, const FeatureHit& hit) {
    if (hit.layer >= design.board.layers.size()) return std::nullopt;
    const board::BoardLayer& layer = design.board.layers[hit.layer];
    if (hit.shape >= layer.shapes.size()) return std::nullopt;
    const board::FeatureGeometry& shape = layer.shapes[hit.shape];

    FeatureProperties out;
    out.layer = layer.name;
    out.kind = std::string(feature_kind_text(shape.kind));
    out.negative = shape.negative;
    // Plane fills carry no feature record, so they never get a feature number.
    if (shape.kind != board::FeatureKind::PlaneFill && shape.feature != board::FeatureGeometry::kNoFeature)
        out.feature = shape.feature;
    out.bounds = shape.bounds();
    out.hit = hit;
    out.component_pin = component_pin_on(design, hit.layer, hit.shape, shape, out.bounds);
    // The net is kept only when its index is within the net name table.
    if (const auto net = design.net_at_feature(hit.x, hit.y, hit.layer, hit.shape);
        net && *net < design.net_tables.net_names.size())
        out.net = NetRef{*net, design.net_tables.net_names[*net]};

    if (!out.feature) return out;

    const PropertyCacheEntry& entry = cached_features(design, hit.layer);
    if (!entry.file) return out;
    const odb::Feature* f = entry.file->feature(*out.feature);
    if (!f) return out;
    out.path = entry.path;
    out.line = f->line;
    out.record_text = record_text_at(entry.text, f->line, f->kind == odb::FeatureKind::Surface);
    out.rows = feature_value_rows(*entry.file, *f);
    out.attributes = feature_attribute_rows(design.design.attr_definitions, *entry.file, *out.feature,
                                            entry.path, f->line);
    return out;
}

} // namespace tarvek::design
