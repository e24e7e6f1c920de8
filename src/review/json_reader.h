#pragma once
// A strict pull reader of JSON text for the program's own records (the project manifest and the
// review inside it). It reads straight from the text without building a tree, so a large manifest
// costs no more memory than the records it holds, and it reports every failure with the place where
// it stopped: "{message} at line {line} column {column}".
//
//   JsonReader r(text);
//   read_record(r, spec, [&](std::size_t field) { return read_i64(r, out.x); })  // objects (or arrays)
//   r.finish()                                                                  // only white space left
//
// Nesting deeper than kMaxDepth containers fails with "recursion limit exceeded" instead of running
// the stack out.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace tarvek::review {

struct JsonError {
    std::string message;
    std::uint64_t line = 1;
    std::uint64_t column = 0;
    // "{message} at line {line} column {column}"
    std::string text() const;
};

template <class T> using JsonResult = Result<T, JsonError>;

// A number as read: an integer that fits 64 bits (signed or not), or a floating-point value.
struct JsonNumber {
    enum class Kind : std::uint8_t { Unsigned, Negative, Float };
    Kind kind = Kind::Unsigned;
    std::uint64_t u = 0; // Unsigned
    std::int64_t i = 0;  // Negative
    double f = 0.0;      // Float
};

class JsonReader {
public:
    static constexpr unsigned kMaxDepth = 128;

    explicit JsonReader(std::string_view text) : text_(text) {}

    // The next significant character (0 at the end), white space skipped.
    char peek();
    std::size_t offset() const { return pos_; }
    void rewind(std::size_t offset) { pos_ = offset; }
    // The whole reading state, to read a part of the text twice.
    struct State {
        std::size_t pos;
        unsigned depth;
        bool first;
    };
    State save() const { return {pos_, depth_, first_}; }
    void restore(const State& s) {
        pos_ = s.pos;
        depth_ = s.depth;
        first_ = s.first;
    }

    // An error at the current place.
    JsonError error(std::string message) const;
    JsonError error_at(std::string message, std::size_t offset) const;

    // Scalars; each fails with a syntax error when the text does not hold that token.
    JsonResult<std::string> read_string();
    JsonResult<JsonNumber> read_number();
    JsonResult<bool> read_bool();
    JsonResult<void> read_null();

    // Containers: enter with begin_*, then ask next_* until it gives false (which consumes the end).
    JsonResult<void> begin_object();
    // The next key (the reader then stands at its value), or none at the end of the object.
    JsonResult<std::optional<std::string>> next_key();
    JsonResult<void> begin_array();
    // Whether another element follows (the reader then stands at it).
    JsonResult<bool> next_element();

    // Skips one value of any kind.
    JsonResult<void> skip_value();
    // Reads one value of any kind into a JSON value (objects with sorted keys; a repeated key keeps
    // the later value).
    JsonResult<nlohmann::json> read_any();

    // "invalid type: {what was found}, expected {expected}", consuming the value found (a container
    // only up to its opening character).
    JsonError invalid_type(std::string_view expected);

    // Only white space may follow ("trailing characters").
    JsonResult<void> finish();

private:
    JsonResult<void> enter();
    void skip_ws();
    JsonResult<void> expect_literal(std::string_view word);

    std::string_view text_;
    std::size_t pos_ = 0;
    unsigned depth_ = 0;
    bool first_ = false; // the container just entered has had no member yet
};

// Readers of typed values; each names what it expected in its type errors.
JsonResult<std::string> read_string_value(JsonReader& r);
JsonResult<std::uint32_t> read_u32(JsonReader& r);
JsonResult<std::uint64_t> read_u64(JsonReader& r);
JsonResult<std::int64_t> read_i64(JsonReader& r);
JsonResult<double> read_f64(JsonReader& r);
// True when the value is null (consumed); false leaves the reader at the value.
JsonResult<bool> take_null(JsonReader& r);

// A record: its name for type errors ("struct Review"), its keys in declaration order, and how many
// of its leading keys a positional array must hold at least.
struct RecordSpec {
    std::string_view name;
    std::span<const std::string_view> keys;
};

// Which keys a record gave: bit i for key i; for the positional form also the array's length.
struct RecordRead {
    std::uint64_t seen = 0;
    bool positional = false;
    std::size_t length = 0;
};

// Reads an object (keys in any order; unknown keys skipped; a repeated key fails with "duplicate field
// `{}`") or a positional array of the values in key order, calling `field(i)` with the reader at the
// value of key i.
JsonResult<RecordRead> read_record(JsonReader& r, const RecordSpec& spec,
                                   const std::function<JsonResult<void>(std::size_t)>& field);

// For the first key of `required` (indexes in declaration order) that the record did not give:
// "missing field `{}`", or for a short positional array "invalid length {}, expected {name} with {n}
// elements"; at the current place. None when all are there.
std::optional<JsonError> missing_field(const JsonReader& r, const RecordSpec& spec, const RecordRead& read,
                                       std::initializer_list<std::size_t> required);

} // namespace tarvek::review
