/*
 * Turns a symbol number into placed geometry. Standard symbols get their outline from a per-layer
 * cache keyed on every field and the scale. User-defined symbols have their features file read
 * once per build through SymbolFiles, then are converted feature by feature, one level deeper.
 * Each level enters the expansion chain through ChainGuard and spends from the budget of the
 * layer-level use. A layer-level use collects its pieces apart, so it can be dropped whole when
 * the budget runs out.
 */
#include "board/symbols.h"

#include <algorithm>
#include <bit>
#include <utility>

#include "base/text.h"
#include "board/convert.h"
#include "board/shapes/outline.h"
#include "board/surface.h"
#include "odb/read/design.h"

namespace tarvek::board {

std::string symbol_cache_key(std::string_view name) {
    return to_ascii_lower(name);
}

// The mutex is held only to find or create the slot; unique_ptr keeps each Entry at a fixed
// address when the map rehashes. The read runs outside the lock, so a slow read of one key never
// blocks lookups of others.
const odb::FeatureFile* SymbolFiles::lookup(const odb::OdbDesign* design, const std::string& key) {
    Entry* entry = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto& slot = entries_[key];
        if (!slot) slot = std::make_unique<Entry>();
        entry = slot.get();
    }
    // call_once also completes when there is no design or the read fails, so that outcome is
    // final: later lookups of the key, even with a design, get nothing and no second read is
    // tried.
    std::call_once(entry->read, [&] {
        if (!design) return;
        reads_.fetch_add(1, std::memory_order_relaxed);
        auto read = design->read_custom_symbol(key);
        // Its findings belong to the readers, which report missing and broken symbols already.
        if (read) entry->file = std::move(read->features);
    });
    return entry->file ? &*entry->file : nullptr;
}

std::size_t SymbolFiles::size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_.size();
}

bool SymbolFiles::contains(const std::string& key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_.count(key) != 0;
}

bool SymbolCache::on_chain(std::string_view key) const {
    return std::find(chain_.begin(), chain_.end(), key) != chain_.end();
}

const odb::SymbolEntry* find_symbol_entry(const odb::FeatureFile& file, std::uint32_t number) {
    for (const auto& entry : file.symbols) {
        if (entry.number == number) return &entry;
    }
    return nullptr;
}

std::size_t StandardOutlineCache::KeyHash::operator()(const Key& k) const {
    // Each word is mixed in turn, and the high bits are folded down at the end, so keys differing
    // only in high bits (as bit_cast doubles do) still spread.
    std::uint64_t h = 0x9E3779B97F4A7C15ull;
    for (std::uint64_t w : k.words)
        h = (h ^ w) * 0xBF58476D1CE4E5B9ull;
    return std::size_t(h ^ (h >> 31));
}

const std::vector<LocalPrimitive>& StandardOutlineCache::outline(const odb::StandardSymbol& symbol,
                                                                 double scale) {
    Key key;
    for (std::size_t i = 0; i < symbol.values.size(); ++i)
        key.words[i] = std::bit_cast<std::uint64_t>(symbol.values[i]);
    key.words[7] = std::bit_cast<std::uint64_t>(symbol.corner.size);
    key.words[8] = std::bit_cast<std::uint64_t>(scale);
    // One bit per corner flag from bit 0, then style, kind, value count, end and plating in their
    // own bit ranges. Keys are equal only when every field matches.
    std::uint64_t corners = 0;
    for (std::size_t i = 0; i < symbol.corner.corners.size(); ++i)
        corners |= std::uint64_t(symbol.corner.corners[i]) << i;
    key.words[9] = corners | std::uint64_t(symbol.corner.style) << 8 | std::uint64_t(symbol.kind) << 16 |
                   std::uint64_t(symbol.value_count) << 24 | std::uint64_t(symbol.end) << 32 |
                   std::uint64_t(std::uint8_t(symbol.plating)) << 40;
    key.words[10] = std::uint64_t(symbol.count) | std::uint64_t(symbol.rows) << 32;
    // A hit returns the stored outline; equal symbols at equal scale always yield the same
    // primitives.
    if (auto found = outlines_.find(key); found != outlines_.end()) return found->second;
    std::vector<LocalPrimitive> made = standard_symbol_outline(symbol, scale);
    std::size_t points = 0;
    // Polygon contours count their points, and any other primitive counts as 2 (its two ends).
    for (const LocalPrimitive& p : made) {
        if (const auto* poly = std::get_if<LocalPolygon>(&p)) {
            for (const LocalContour& c : poly->contours)
                points += c.size();
        } else {
            points += 2;
        }
    }
    // Written as a subtraction so it cannot overflow: points_ only grows when the new outline
    // fits, so it never exceeds kMaxPoints. With 999,990 points cached, a 20-point outline gives
    // 20 > 10 and stays uncached. It is held in uncached_, which the next call overwrites.
    if (points > kMaxPoints - points_) {
        uncached_ = std::move(made);
        return uncached_;
    }
    points_ += points;
    return outlines_.emplace(key, std::move(made)).first->second;
}

namespace {

// Leaves the expansion chain on every way out of a symbol's conversion.
class ChainGuard {
public:
    // The key stays on the chain while this guard lives. leave runs on every exit, including the
    // early return when the budget is spent.
    ChainGuard(SymbolCache& cache, std::string key) : cache_(cache) { cache_.enter(std::move(key)); }
    ~ChainGuard() { cache_.leave(); }
    ChainGuard(const ChainGuard&) = delete;
    ChainGuard& operator=(const ChainGuard&) = delete;

private:
    SymbolCache& cache_;
};

void resolve_standard(StandardOutlineCache& outlines, const odb::StandardSymbol& symbol,
                      const Transform& transform, bool negative, double unit,
                      std::vector<GeometryPiece>& pieces) {
    // The resize factor goes into the sizes before tessellation, so the placement itself is unscaled.
    const std::vector<LocalPrimitive>& outline = outlines.outline(symbol, unit * transform.scale);
    Transform place = transform;
    place.scale = 1.0;
    std::vector<GeometryPrimitive> placed;
    placed.reserve(outline.size());
    // The outline reference is used up before any other outline call can replace uncached_.
    for (const auto& local : outline)
        placed.push_back(place_primitive(local, place));
    push_piece(pieces, negative, std::move(placed));
}

void expand_user_symbol(ConversionContext& context, const odb::FeatureFile& symbol, std::string key,
                        const Transform& transform, std::uint64_t depth, bool negative,
                        std::vector<GeometryPiece>& pieces, odb::Diagnostics& diagnostics) {
    // Coordinates inside the symbol use the symbol file's own units, not the caller's.
    const double symbol_unit = file_unit_nm(symbol.units);
    ChainGuard guard(context.symbols, std::move(key));
    for (const auto& feature : symbol.features) {
        if (!feature.readable()) continue;
        // Spent before each readable feature. Once the budget is out, this and every enclosing
        // level stop converting.
        if (!context.symbols.spend()) return;
        // Polarities combine as exclusive or: a negative feature inside a negative use draws
        // positive.
        const bool feature_negative = feature.polarity == odb::Polarity::Negative;
        convert_feature(context, symbol, feature, transform, depth + 1, negative != feature_negative,
                        symbol_unit, pieces, diagnostics);
    }
}

} // namespace

void resolve_symbol(ConversionContext& context, const odb::FeatureFile& file, std::uint32_t number,
                    const Transform& transform, std::uint64_t depth, bool negative, double unit,
                    std::vector<GeometryPiece>& pieces, odb::Diagnostics& diagnostics) {
    const odb::SymbolEntry* entry = find_symbol_entry(file, number);
    if (!entry) return;
    if (entry->symbol) {
        resolve_standard(context.outlines, *entry->symbol, transform, negative, unit, pieces);
        return;
    }
    std::string key = symbol_cache_key(entry->name);
    // A symbol already being expanded above would only repeat itself down to the depth limit, its work
    // multiplying at every level: refuse it at once.
    if (depth >= kMaxSymbolDepth || context.symbols.on_chain(key)) {
        odb::push_warning_text(diagnostics, kSymbolDepthId, entry->name, std::nullopt, kSymbolDepthMessage);
        return;
    }
    const odb::FeatureFile* symbol = context.symbols.lookup(context.design, key);
    if (!symbol) return;
    // Nested uses write straight into the parent's vector, which at the top is the layer-level
    // use's own.
    if (depth > 0) {
        expand_user_symbol(context, *symbol, std::move(key), transform, depth, negative, pieces, diagnostics);
        return;
    }
    // A use at layer level is drawn whole or not at all: collect it, and drop it when it grew too large.
    context.symbols.start_budget();
    std::vector<GeometryPiece> own;
    expand_user_symbol(context, *symbol, std::move(key), transform, depth, negative, own, diagnostics);
    if (context.symbols.budget_exhausted()) {
        odb::push_warning_text(diagnostics, kSymbolDepthId, entry->name, std::nullopt, kSymbolDepthMessage);
        return;
    }
    // Only a use that stayed within the budget reaches the caller's pieces. A refused one leaves
    // nothing behind, only its single warning.
    for (auto& piece : own)
        push_piece(pieces, piece.negative, std::move(piece.primitives));
}

} // namespace tarvek::board
