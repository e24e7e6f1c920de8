#pragma once
// ISO 10303-21 exchange files: one forward pass over the bytes into a compact entity table.
//
//   parse_exchange_file(bytes, progress)
//     -> header check -> statement loop (HEADER: FILE_SCHEMA; DATA: parse_entity per '#')
//     -> parameters go to one flat array (lists hold a range of it), kept texts to one arena,
//        type names are interned, instances sit in one array with a number -> index map built once
//
// Readers reach instances by number (`find`), ask for a type's parameters (`find_by_type`) and walk
// the numbers in ascending order (`ascending_numbers`). A `Param` is a small value that points into
// the file's arrays; `ParamValue` is a deep, owning copy for callers that keep parameters.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/result.h"
#include "base/stop.h"

namespace tarvek::step {

enum class ParamKind : std::uint8_t { Integer, Real, String, Enum, Ref, List, Typed, Unset, Derived };

// One parameter value. Lists and typed values refer to the file's parameter array; texts to its
// text arena. 16 bytes.
struct Param {
    ParamKind kind = ParamKind::Unset;
    std::uint32_t a = 0; // List: element count; Typed: type-name id; String/Enum: text length
    union {
        std::int64_t integer;
        double real;
        std::uint64_t ref;
        std::uint64_t first; // List/Typed: index of the first element (Typed: its one inner value)
        std::uint64_t text;  // String/Enum: offset into the text arena
    };
    Param() : integer(0) {}
};
static_assert(sizeof(Param) == 16);

// A parameter list: a range of the file's parameter array.
using Params = std::span<const Param>;

// One part of a complex instance, or the whole of a simple one.
struct EntityPart {
    std::uint32_t type = 0;  // interned upper-case type name
    std::uint32_t count = 0; // parameters
    std::uint64_t first = 0; // index of the first parameter
};

struct EntityInstance {
    std::uint64_t number = 0;
    std::uint32_t first_part = 0; // index into the part array
    std::uint32_t part_count = 0; // 1 for a simple instance
    bool complex = false;
};

enum class StepError { NotStep, TooManyEntities, Cancelled };
std::string_view step_error_text(StepError e);

inline constexpr std::size_t kMaxEntities = 50'000'000;
inline constexpr unsigned kMaxParamDepth = 64;

// The parsed file. Built once by the parser, then only read.
class ExchangeFile {
public:
    std::vector<std::string> schema_names;
    std::uint64_t unreadable = 0; // instances of DATA sections that failed to parse

    // The instance with this number, or null.
    const EntityInstance* find(std::uint64_t number) const;
    std::size_t size() const { return instances_.size(); }
    // Every entity number, ascending (computed once).
    const std::vector<std::uint64_t>& ascending_numbers() const { return ascending_; }

    std::string_view type_name(std::uint32_t id) const { return names_[id]; }

    std::span<const EntityPart> parts(const EntityInstance& e) const {
        return {parts_.data() + e.first_part, e.part_count};
    }
    // A simple instance's type name (empty for a complex one).
    std::string_view simple_name(const EntityInstance& e) const {
        return e.complex ? std::string_view{} : names_[parts_[e.first_part].type];
    }
    Params params(const EntityPart& p) const { return {params_.data() + p.first, p.count}; }
    // The parameters the instance holds for `type` (the simple instance of that name, or the first
    // part of that name of a complex one).
    std::optional<Params> find_by_type(const EntityInstance& e, std::string_view type) const;
    bool has_type(const EntityInstance& e, std::string_view type) const {
        return find_by_type(e, type).has_value();
    }

    Params list(const Param& p) const { return {params_.data() + p.first, p.a}; }
    const Param& inner(const Param& p) const { return params_[p.first]; }
    std::string_view text(const Param& p) const { return {texts_.data() + p.text, p.a}; }
    std::string_view typed_name(const Param& p) const { return names_[p.a]; }

    // Memory the table holds, in bytes (for benchmarks).
    std::size_t memory_bytes() const;

private:
    friend class Parser;
    friend Result<std::unique_ptr<ExchangeFile>, StepError>
    parse_exchange_file(std::string_view, const std::function<void(float)>&, const StopToken&);
    std::deque<std::string> names_; // deque: the map keys view into these strings
    std::unordered_map<std::string_view, std::uint32_t> name_ids_; // views into names_ (stable strings)
    std::vector<Param> params_;
    std::vector<EntityPart> parts_;
    std::string texts_;
    std::vector<EntityInstance> instances_;
    std::vector<std::uint64_t> ascending_;
    // number -> instance index + 1 (0: none); dense when the numbers allow, else sorted pairs.
    std::vector<std::uint32_t> dense_;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> sorted_;
    void finish_index();
};

// Deep copy of a parameter, owning its texts and elements.
struct ParamValue {
    ParamKind kind = ParamKind::Unset;
    std::int64_t integer = 0;
    double real = 0;
    std::uint64_t ref = 0;
    std::string text;                 // String, Enum; Typed: the type name
    std::vector<ParamValue> elements; // List; Typed: its one inner value
};
ParamValue copy_param(const ExchangeFile& file, const Param& p);

// The text of every String element of a list, in order.
std::vector<std::string> collect_strings(const ExchangeFile& file, Params list);

bool has_step_header(std::string_view bytes);

// Fraction (0..1) of the text read; returns when the receiver is ready for the next report.
using FractionSink = std::function<void(float)>;

// Gives up (Cancelled) once `stop` is asked, looked at per MiB read.
Result<std::unique_ptr<ExchangeFile>, StepError>
parse_exchange_file(std::string_view bytes, const FractionSink& progress, const StopToken& stop = {});

} // namespace tarvek::step
