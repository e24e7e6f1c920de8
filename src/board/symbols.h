#pragma once
// Symbol resolution: a symbol number of a features file turned into placed geometry. A standard
// symbol becomes its outline; a user-defined symbol (symbols/<name>/features) is converted like a
// layer's features, one level deeper, and may use user-defined symbols again.
//
//   resolve_symbol -> find_symbol_entry (first entry with the number)
//     standard     -> StandardOutlineCache (standard_symbol_outline(unit x scale), once per symbol and
//                     size) -> place_primitive -> push_piece
//     user-defined -> refused on the expansion chain or at depth >= kMaxSymbolDepth (board.symbol_depth)
//                  -> SymbolCache::lookup (read once per build, shared by its layers)
//                  -> convert_feature per feature
//
// A symbol that is already being expanded further up (it uses itself, directly or through others) is
// refused like one nested too deeply: without that, k self-references would cost k^8 expansions. A
// use at layer level whose symbols would convert more than kMaxSymbolExpansion features is refused
// the same way, as a whole.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "board/geometry.h"
#include "odb/diagnostic.h"
#include "odb/read/features.h"

namespace tarvek::odb {
struct OdbDesign;
}

namespace tarvek::board {

struct ConversionContext;

// User-defined symbols met at this depth or deeper are refused (8 levels are drawn).
inline constexpr std::uint64_t kMaxSymbolDepth = 8;
// Most features of user-defined symbols that one use at layer level may convert, all levels together.
// Without cycles, k uses per level still multiply to k^8; a use past this is refused as a whole.
inline constexpr std::uint64_t kMaxSymbolExpansion = 1'000'000;

inline constexpr std::string_view kSymbolDepthId = "board.symbol_depth";
inline constexpr std::string_view kSymbolDepthMessage =
    "Custom shapes are nested too deeply; this one is not drawn";

// The cache key of a user-defined symbol name: ASCII A-Z lower-cased, every other byte unchanged.
std::string symbol_cache_key(std::string_view name);

// The features files of the user-defined symbols of one board build, each read at most once (a missing
// or unreadable one is remembered as unavailable). Safe to use from the threads that convert layers
// side by side: the first to need a symbol reads it while later ones wait for that read.
class SymbolFiles {
public:
    // The features of the symbol under `key`, read from `design` at its first use; nothing when the
    // symbol is missing, unreadable or there is no design. Valid and unchanged while this lives.
    const odb::FeatureFile* lookup(const odb::OdbDesign* design, const std::string& key);
    std::size_t size() const;
    std::size_t reads() const { return reads_.load(std::memory_order_relaxed); }
    bool contains(const std::string& key) const;

private:
    struct Entry {
        std::once_flag read;
        std::optional<odb::FeatureFile> file;
    };
    mutable std::mutex mutex_; // guards the map, not the entries (their once_flag does)
    std::unordered_map<std::string, std::unique_ptr<Entry>> entries_;
    std::atomic<std::size_t> reads_{0};
};

// One conversion's view of the build's user-defined symbols: the files (shared by every layer of the
// build) and the chain of symbols being expanded right now with the expansion budget (its own).
class SymbolCache {
public:
    SymbolCache() : files_(std::make_shared<SymbolFiles>()) {}
    // A cache for another layer of the same build: the same files, an empty chain and budget.
    SymbolCache sharing_files() const {
        SymbolCache other;
        other.files_ = files_;
        return other;
    }

    // The features of the symbol under `key` (see symbol_cache_key), read from `design` at its first
    // use in the build; see SymbolFiles::lookup.
    const odb::FeatureFile* lookup(const odb::OdbDesign* design, const std::string& key) {
        return files_->lookup(design, key);
    }

    // Number of symbols looked up (available or not) and of reads done, over the whole build.
    std::size_t size() const { return files_->size(); }
    std::size_t reads() const { return files_->reads(); }
    bool contains(const std::string& key) const { return files_->contains(key); }

    // The expansion chain: keys of the user-defined symbols whose features are being converted.
    bool on_chain(std::string_view key) const;
    void enter(std::string key) { chain_.push_back(std::move(key)); }
    void leave() {
        if (!chain_.empty()) chain_.pop_back();
    }
    std::size_t chain_depth() const { return chain_.size(); }

    // Counts one feature converted inside a user-defined symbol; false once the budget of the current
    // layer-level use is spent.
    bool spend() {
        if (spent_ >= kMaxSymbolExpansion) {
            exhausted_ = true;
            return false;
        }
        ++spent_;
        return true;
    }
    // Starts the budget of a layer-level use (those never nest).
    void start_budget() {
        spent_ = 0;
        exhausted_ = false;
    }
    // True when a feature was refused since start_budget.
    bool budget_exhausted() const { return exhausted_; }

private:
    std::shared_ptr<SymbolFiles> files_;
    std::vector<std::string> chain_;
    std::uint64_t spent_ = 0;
    bool exhausted_ = false;
};

// Outlines of standard symbols by symbol and size, each worked out once per layer: pads of one symbol
// differ only in where they are placed. Bounded: past kMaxPoints cached points the others are worked
// out at every use.
class StandardOutlineCache {
public:
    static constexpr std::size_t kMaxPoints = 1'000'000;

    // standard_symbol_outline(symbol, scale); valid until the next call.
    const std::vector<LocalPrimitive>& outline(const odb::StandardSymbol& symbol, double scale);
    std::size_t size() const { return outlines_.size(); }

private:
    // The symbol's every field and the scale, bit for bit.
    struct Key {
        std::array<std::uint64_t, 11> words{};
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const;
    };
    std::unordered_map<Key, std::vector<LocalPrimitive>, KeyHash> outlines_;
    std::vector<LocalPrimitive> uncached_;
    std::size_t points_ = 0; // over all cached outlines
};

// The first entry of the file's symbol table with this number, or nothing.
const odb::SymbolEntry* find_symbol_entry(const odb::FeatureFile& file, std::uint32_t number);

// Appends the geometry of symbol `number` of `file`, placed by `transform`, to `pieces` with polarity
// `negative`. `unit` is nm per size unit of a standard symbol (25,400 per mil, 1,000 per micrometre);
// `depth` the number of user-defined symbol levels above. A number without entry draws nothing; a
// refused user-defined symbol adds one Warning `board.symbol_depth` to `diagnostics` (one per
// refused use; a layer-level use over the expansion budget gives one). Never fails.
void resolve_symbol(ConversionContext& context, const odb::FeatureFile& file, std::uint32_t number,
                    const Transform& transform, std::uint64_t depth, bool negative, double unit,
                    std::vector<GeometryPiece>& pieces, odb::Diagnostics& diagnostics);

} // namespace tarvek::board
