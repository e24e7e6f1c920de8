#pragma once
// Feature property rows: what the design says about one clicked shape, for the inspector panel: its
// layer, kind, net, the component pin standing on it, the values of its record as written in the
// features file, its attributes and the record's own text.
//
// The board keeps only converted shapes in nanometres, so the values as written come from the
// layer's features file, read a second time on first use and kept per layer in the Design's
// property cache (a broken file is cached too, so it is read once).
//
// Call flow of list_feature_properties:
//   base record (layer, kind, bounds, polarity, feature number) -> component pin (outer copper pads)
//   -> net (Design::net_at_feature) -> cached re-read of the features file (read_features)
//   -> record text (its line; a surface up to its SE line) -> value rows by kind -> attributes
//   (check_attributes)

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "board/geometry.h"
#include "odb/attr/attr_definitions.h"
#include "odb/read/features.h"

namespace tarvek::design {

struct Design;

// A shape picked on the board: the clicked point and the shape it hit.
struct FeatureHit {
    std::int64_t x = 0;      // nm
    std::int64_t y = 0;      // nm
    std::uint64_t layer = 0; // index into the board's layers
    std::uint64_t shape = 0; // index into that layer's shapes

    bool operator==(const FeatureHit&) const = default;
};

using TextRow = std::pair<std::string, std::string>; // (label or name, value)

// The component pin standing on a pad of an outer copper layer.
struct ComponentPinRef {
    std::string designator;
    std::string pin;
    std::size_t component = 0; // index into the Design's components

    bool operator==(const ComponentPinRef&) const = default;
};

struct NetRef {
    std::uint32_t index = 0;
    std::string name;

    bool operator==(const NetRef&) const = default;
};

struct FeatureProperties {
    std::string layer;                      // the board layer's name
    std::vector<TextRow> rows;              // the record's values as written, by kind
    std::vector<TextRow> attributes;        // the record's attribute settings, in order
    std::optional<std::string> path;        // the features file, as the container names it
    std::uint32_t line = 0;                 // 1-based line of the record (with `path`)
    std::optional<std::string> record_text; // the record's line(s)
    std::optional<ComponentPinRef> component_pin;
    std::optional<NetRef> net;
    std::optional<std::uint32_t> feature; // feature number; none for a plane fill
    std::string kind;                     // "Line", "Pad", ... "Plane"
    FeatureHit hit;
    board::BoundingBox bounds; // of the shape
    bool negative = false;     // the shape's own polarity
};

// A layer's features file as read again for the property rows.
struct PropertyCacheEntry {
    std::optional<odb::FeatureFile> file; // none: the file could not be read or was empty
    std::string path;                     // the container's name of the file, else the path asked for
    std::string text;                     // the whole text, for the record lines
};

// Layer index -> its re-read features file; grows by one entry per inspected layer. Filled on use
// from any thread: the read happens outside the lock and the first entry stored for a layer wins.
// Entries never move or change once stored. Movable (its state lives behind a pointer).
class PropertyCache {
public:
    PropertyCache();
    PropertyCache(PropertyCache&&) noexcept;
    PropertyCache& operator=(PropertyCache&&) noexcept;
    ~PropertyCache();

    // The stored entry of a layer, or null.
    const PropertyCacheEntry* find(std::uint64_t layer) const;
    // Stores `entry` unless the layer has one already; returns the stored one.
    const PropertyCacheEntry& insert(std::uint64_t layer, PropertyCacheEntry entry) const;
    std::size_t size() const;
    bool empty() const { return size() == 0; }

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The properties of one shape; none when the layer or shape index is out of range. Fills the
// design's property cache on the first request for a layer (the only change it makes).
std::optional<FeatureProperties> list_feature_properties(const Design& design, const FeatureHit& hit);

// The pieces, exposed for tools and tests.

// "Line", "Pad", "Arc", "Text", "Barcode", "Surface"; "Plane" for a plane fill.
std::string_view feature_kind_text(board::FeatureKind kind);

// The value rows of a readable record as written ("Symbol", "Position", ...), then "Polarity" and,
// with an ID, "ID".
std::vector<TextRow> feature_value_rows(const odb::FeatureFile& file, const odb::Feature& feature);

// The record's text: line `line` (1-based; 0 reads the first) without its line end and trailing white
// space; for a surface also the following lines up to its SE line, at most 400 lines and then "…".
std::string record_text_at(std::string_view text, std::uint32_t line, bool surface);

// The attribute settings of feature `number` that the attribute check accepts, with their values
// as text.
std::vector<TextRow> feature_attribute_rows(const odb::AttrDefinitions& definitions,
                                            const odb::FeatureFile& file, std::size_t number,
                                            std::string_view path, std::uint32_t line);

// The cached re-read of a layer's features file, read now when the cache has none. The layer index
// must be below the number of board layers.
const PropertyCacheEntry& cached_features(const Design& design, std::uint64_t layer);

} // namespace tarvek::design
