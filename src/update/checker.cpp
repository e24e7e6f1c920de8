/*
 * Fetches an update manifest and its detached signature, checks the signature against the
 * configured libsodium public keys, decodes the manifest JSON with a strict streaming reader, and
 * picks the package for this build when the offered version is newer. The order is fixed:
 * fetch_manifest calls parse_manifest, which caps the size, verifies the signature over the raw
 * bytes, decodes them and checks the product; select_package then works on the decoded manifest.
 * ManifestReader keeps a stack of frames, one per open object, plus a depth counter for members it
 * reads over. TrackingIter shares a pointer to the last character the parser took, so every error
 * can name its line and column.
 */
#include "update/checker.h"

#include <iterator>
#include <span>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <sodium.h>

#include "base/text.h"

namespace tarvek::update {

// [SECTION] Signature

std::optional<std::string> decode_base64(std::string_view text) {
    // Every libsodium call needs a successful sodium_init first; if it fails, the text is treated
    // as undecodable.
    if (sodium_init() < 0) return std::nullopt;
    // Four characters decode to at most three bytes, and the extra three cover a length that is
    // not a multiple of four. For example, 88 characters get 66 + 3 = 69 bytes, which is room for
    // a 64-byte signature.
    std::string out(text.size() / 4 * 3 + 3, '\0');
    std::size_t len = 0;
    const char* end = nullptr;
    // The original variant demands the padding; a stray or trailing character is refused through `end`.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                          nullptr, &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size())
        return std::nullopt;
    // `len` is the count of bytes actually written, which is shorter than the buffer whenever
    // there is padding.
    out.resize(len);
    return out;
}

Result<void, UpdateError> verify_signature(std::string_view manifest, std::string_view signature,
                                           const std::vector<std::string>& keys) {
    // The signature must decode to exactly crypto_sign_BYTES. Any other length fails before any
    // key is tried.
    const auto sig = decode_base64(trim_unicode(signature));
    if (!sig || sig->size() != crypto_sign_BYTES) return err(UpdateError::bad_signature());
    // Keys are tried in order and the first one that verifies wins. A key that does not decode or
    // has the wrong length is skipped, so one bad entry does not block the rest.
    for (const std::string& key_text : keys) {
        const auto key = decode_base64(trim_unicode(key_text));
        if (!key || key->size() != crypto_sign_PUBLICKEYBYTES) continue;
        // libsodium's verification is the strict one: canonical S, small-order points refused; a key
        // that is not a curve point simply verifies nothing.
        if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(sig->data()),
                                        reinterpret_cast<const unsigned char*>(manifest.data()),
                                        manifest.size(),
                                        reinterpret_cast<const unsigned char*>(key->data())) == 0)
            return {};
    }
    // Reached when no key verified, including when `keys` is empty or every key was unusable.
    return err(UpdateError::bad_signature());
}

// [SECTION] Manifest decoding

namespace {

// Remembers the last character the JSON reader took, so errors can name their line and column.
struct TrackingIter {
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;
    // `last` points at a slot shared by every copy of the iterator, including the end iterator, so
    // all of them report into the same place.
    const char* p = nullptr;
    const char** last = nullptr;
    // Each dereference records the current position before the character is handed to the parser.
    reference operator*() const {
        *last = p;
        return *p;
    }
    TrackingIter& operator++() {
        ++p;
        return *this;
    }
    TrackingIter operator++(int) {
        TrackingIter t = *this;
        ++p;
        return t;
    }
    // Equality compares only the position. The shared slot takes no part in it.
    bool operator==(const TrackingIter& o) const { return p == o.p; }
    bool operator!=(const TrackingIter& o) const { return p != o.p; }
};

using json = nlohmann::json;

// Names the member the next value belongs to. None means no key is pending, and Ignored means an
// unknown key whose value is read over.
enum class Field : std::uint8_t {
    None,
    Ignored,
    Product,
    Version,
    Date,
    Notes,
    NotesUrl,
    MinSupported,
    Packages,
    PackageEntry,
    Url,
    Sha256,
    Size,
};

// One per open object: the manifest, its packages map, or a single package.
struct Frame {
    enum Kind : std::uint8_t { InManifest, InPackages, InPackage };
    explicit Frame(Kind k) : kind(k) {}
    Kind kind;
    // Bit i stands for entry i of the member table that key() uses for this frame's kind.
    std::uint32_t seen = 0; // bit per member already given
    Field field = Field::None;
    std::string entry_key; // packages: the key of the entry being read
    Package package;
};

// Every callback returns false on an error, which stops the parse, and `fail` leaves the message
// in `error`.
class ManifestReader : public nlohmann::json_sax<json> {
public:
    ManifestReader(std::string_view text, const char** last) : text_(text), last_(last) {}

    Manifest manifest;
    std::optional<std::string> error;
    // Set when the top-level object closes with all required members present. After that, another
    // top-level object is refused.
    bool complete = false;

    bool null() override { return scalar("null", Kind::Null); }
    bool boolean(bool v) override { return scalar(fmt::format("boolean `{}`", v), Kind::Other); }
    bool number_integer(number_integer_t v) override {
        return as_number([&] {
            // Negative integers arrive here. For `size` they are refused, because it must be a
            // non-negative integer.
            if (skip_ > 0 || !expecting(Field::Size))
                return scalar(fmt::format("integer `{}`", v), Kind::Other);
            return fail(fmt::format("invalid value: integer `{}`, expected u64", v));
        });
    }
    bool number_unsigned(number_unsigned_t v) override {
        return as_number([&] {
            if (skip_ > 0 || !expecting(Field::Size))
                return scalar(fmt::format("integer `{}`", v), Kind::Other);
            // top() is the package frame while `size` is expected.
            top().package.size = v;
            return done_value();
        });
    }
    // A floating-point value is never accepted. For `size`, scalar reports that a u64 was
    // expected.
    bool number_float(number_float_t v, const string_t&) override {
        return as_number(
            [&] { return scalar(fmt::format("floating point `{}`", number_text(v)), Kind::Other); });
    }
    bool string(string_t& v) override {
        if (skip_ > 0) return true;
        return scalar(fmt::format("string {}", quote_text(v)), Kind::String, &v);
    }
    bool binary(binary_t&) override { return scalar("bytes", Kind::Other); }

    bool start_object(std::size_t) override {
        // Inside a member that is read over, an object only deepens the skip.
        if (skip_ > 0) return ++skip_, true;
        if (stack_.empty()) {
            if (complete) return fail("trailing value");
            stack_.emplace_back(Frame::InManifest);
            return true;
        }
        switch (top().field) {
        // An unknown member's object value is read over until its matching close.
        case Field::Ignored:
            skip_ = 1;
            return true;
        case Field::Packages:
            stack_.emplace_back(Frame::InPackages);
            return true;
        case Field::PackageEntry:
            stack_.emplace_back(Frame::InPackage);
            return true;
        default:
            return wrong_type("map");
        }
    }
    bool start_array(std::size_t) override {
        if (skip_ > 0) return ++skip_, true;
        // Arrays are accepted only as values of unknown members, and anywhere else they are a type
        // error.
        if (!stack_.empty() && top().field == Field::Ignored) {
            skip_ = 1;
            return true;
        }
        return wrong_type("sequence");
    }
    bool end_array() override {
        // Only reached while skipping, because any other array already stopped the parse in
        // start_array.
        --skip_;
        if (skip_ == 0) return done_value();
        return true;
    }
    bool key(string_t& k) override {
        if (skip_ > 0) return true;
        Frame& f = top();
        // In the packages map every key names a package, and its value must be an object.
        if (f.kind == Frame::InPackages) {
            f.entry_key = k;
            f.field = Field::PackageEntry;
            return true;
        }
        static constexpr std::pair<std::string_view, Field> manifest_members[] = {
            {"product", Field::Product},    {"version", Field::Version},
            {"date", Field::Date},          {"notes", Field::Notes},
            {"notes_url", Field::NotesUrl}, {"min_supported", Field::MinSupported},
            {"packages", Field::Packages},
        };
        static constexpr std::pair<std::string_view, Field> package_members[] = {
            {"url", Field::Url}, {"sha256", Field::Sha256}, {"size", Field::Size}};
        const std::span<const std::pair<std::string_view, Field>> members =
            f.kind == Frame::InManifest
                ? std::span<const std::pair<std::string_view, Field>>(manifest_members)
                : std::span<const std::pair<std::string_view, Field>>(package_members);
        // Unknown keys default to Ignored. Unknown keys given twice are not checked for
        // duplicates.
        f.field = Field::Ignored;
        for (std::size_t i = 0; i < members.size(); ++i) {
            if (members[i].first != k) continue;
            // A known member given twice fails, e.g. two `version` keys in the manifest.
            if (f.seen & (1u << i)) return fail(fmt::format("duplicate field `{}`", k));
            f.seen |= 1u << i;
            f.field = members[i].second;
        }
        return true;
    }
    bool end_object() override {
        if (skip_ > 0) {
            if (--skip_ == 0) return done_value();
            return true;
        }
        // The frame is moved out before pop_back destroys it.
        Frame f = std::move(top());
        stack_.pop_back();
        if (f.kind == Frame::InManifest) {
            // The bit numbers are indices into manifest_members: product 0, version 1, date 2,
            // packages 6. The notes, notes_url and min_supported members are optional.
            static constexpr std::pair<std::string_view, int> required[] = {
                {"product", 0}, {"version", 1}, {"date", 2}, {"packages", 6}};
            for (const auto& [name, bit] : required)
                if (!(f.seen & (1u << bit))) return fail(fmt::format("missing field `{}`", name));
            complete = true;
            return true;
        }
        if (f.kind == Frame::InPackage) {
            static constexpr std::pair<std::string_view, int> required[] = {
                {"url", 0}, {"sha256", 1}, {"size", 2}};
            for (const auto& [name, bit] : required)
                if (!(f.seen & (1u << bit))) return fail(fmt::format("missing field `{}`", name));
            // After the pop, the top frame is the packages map, whose entry_key names this
            // package.
            Frame& packages = top();
            // A package name given twice is not refused: the later entry replaces the earlier one.
            manifest.packages.insert_or_assign(packages.entry_key, std::move(f.package));
            return done_value();
        }
        // Closing the packages map resets the manifest frame so it waits for its next key.
        return done_value(); // packages
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
        // Drop the library's own prefix and place; ours follows the description.
        std::string what = ex.what();
        if (const std::size_t col = what.find("column "); col != std::string::npos) {
            if (const std::size_t colon = what.find(": ", col); colon != std::string::npos)
                what = what.substr(colon + 2);
        } else if (const std::size_t br = what.find("] "); br != std::string::npos) {
            what = what.substr(br + 2);
        }
        return fail(what);
    }

private:
    enum class Kind : std::uint8_t { Null, String, Other };

    Frame& top() { return stack_.back(); }
    bool expecting(Field f) const { return !stack_.empty() && stack_.back().field == f; }

    bool scalar(const std::string& described, Kind kind, string_t* s = nullptr) {
        if (skip_ > 0) return true;
        // A scalar at the top level means the document is not an object.
        if (stack_.empty()) return fail(fmt::format("invalid type: {}, expected struct Manifest", described));
        Frame& f = top();
        switch (f.field) {
        case Field::Ignored:
            return done_value();
        case Field::Product:
        case Field::Version:
        case Field::Date:
        case Field::Notes:
        case Field::Url:
        case Field::Sha256:
            // These string members refuse null and every other type.
            if (kind != Kind::String)
                return fail(fmt::format("invalid type: {}, expected a string", described));
            store_string(f, std::move(*s));
            return done_value();
        case Field::NotesUrl:
        case Field::MinSupported:
            // A null leaves the optional member unset.
            if (kind == Kind::Null) return done_value();
            if (kind != Kind::String)
                return fail(fmt::format("invalid type: {}, expected a string", described));
            store_string(f, std::move(*s));
            return done_value();
        // An integer for `size` never reaches here, so what arrives is some other type.
        case Field::Size:
            return fail(fmt::format("invalid type: {}, expected u64", described));
        case Field::Packages:
            return fail(fmt::format("invalid type: {}, expected a map", described));
        case Field::PackageEntry:
            return fail(fmt::format("invalid type: {}, expected struct Package", described));
        // A value with no pending key falls through to the generic message.
        case Field::None:
            break;
        }
        return fail("unexpected value");
    }
    bool wrong_type(std::string_view found) {
        if (stack_.empty()) return fail(fmt::format("invalid type: {}, expected struct Manifest", found));
        switch (top().field) {
        case Field::Size:
            return fail(fmt::format("invalid type: {}, expected u64", found));
        case Field::Packages:
            return fail(fmt::format("invalid type: {}, expected a map", found));
        case Field::PackageEntry:
            return fail(fmt::format("invalid type: {}, expected struct Package", found));
        default:
            return fail(fmt::format("invalid type: {}, expected a string", found));
        }
    }
    // Members that do not take a string are left untouched.
    void store_string(Frame& f, std::string&& s) {
        switch (f.field) {
        case Field::Product:
            manifest.product = std::move(s);
            break;
        case Field::Version:
            manifest.version = std::move(s);
            break;
        case Field::Date:
            manifest.date = std::move(s);
            break;
        case Field::Notes:
            manifest.notes = std::move(s);
            break;
        case Field::NotesUrl:
            manifest.notes_url = std::move(s);
            break;
        case Field::MinSupported:
            manifest.min_supported = std::move(s);
            break;
        case Field::Url:
            f.package.url = std::move(s);
            break;
        case Field::Sha256:
            f.package.sha256 = std::move(s);
            break;
        default:
            break;
        }
    }
    // Clearing the field makes the frame wait for its next key, so a second value without a key
    // falls into the Field::None case.
    bool done_value() {
        if (!stack_.empty()) top().field = Field::None;
        return true;
    }
    bool fail(std::string description) {
        // Line and column (1-based) of the last character of the value or token read. Numbers end
        // where the reader looked one character past them.
        std::size_t line = 1, column = 0;
        if (*last_) {
            std::size_t at = std::size_t(*last_ - text_.data());
            // The parser has already looked one character past a number. In `"size": 12,` it
            // points at the comma, and stepping back gives the `2`.
            if (number_ && at > 0) --at;
            std::size_t line_start = 0;
            // Lines are counted by the newlines before the error position.
            for (std::size_t i = 0; i < at; ++i) {
                if (text_[i] == '\n') {
                    ++line;
                    line_start = i + 1;
                }
            }
            // Columns are 1-based from the character after the last newline.
            column = at - line_start + 1;
        }
        error = fmt::format("{} at line {} column {}", description, line, column);
        return false;
    }
    // Runs a number's handler with the reader's look-ahead accounted for.
    template <class F> bool as_number(F&& f) {
        // The flag is raised only while the number's handler runs, so only failures inside it get
        // the one-character step back.
        number_ = true;
        const bool ok = f();
        number_ = false;
        return ok;
    }

    std::string_view text_;
    const char** last_;
    std::vector<Frame> stack_;
    // Zero when not skipping. It counts the open objects and arrays of the member being read over.
    int skip_ = 0; // depth inside a member that is read over
    bool number_ = false;
};

} // namespace

Result<Manifest, UpdateError> decode_manifest(std::string_view bytes) {
    const char* last = nullptr;
    ManifestReader reader(bytes, &last);
    TrackingIter first{bytes.data(), &last};
    TrackingIter end{bytes.data() + bytes.size(), &last};
    // The final argument asks for strict parsing, so text after the top-level value is a parse
    // error.
    const bool ok = json::sax_parse(first, end, &reader, nlohmann::detail::input_format_t::json, true);
    // The fallback message applies only when no callback recorded one.
    if (!ok || !reader.complete)
        return err(UpdateError::unreadable(reader.error.value_or("the manifest is not a JSON object")));
    return std::move(reader.manifest);
}

Result<Manifest, UpdateError> parse_manifest(std::string_view bytes, std::string_view signature,
                                             const UpdateConfig& config) {
    // The size cap is checked before any crypto or parsing work.
    if (bytes.size() > MAX_RESPONSE_BYTES) return err(UpdateError::unreadable("too large"));
    // The signature covers the raw bytes and is checked before decoding, so bytes that fail it
    // never reach the JSON reader.
    if (auto v = verify_signature(bytes, signature, config.keys); !v) return err(std::move(v).error());
    auto manifest = decode_manifest(bytes);
    if (!manifest) return manifest;
    // The product must equal the configured one exactly.
    if (manifest->product != config.product) return err(UpdateError::wrong_product(manifest->product));
    return manifest;
}

// [SECTION] Choosing the package

CheckOutcome select_package(const Manifest& manifest, const UpdateConfig& config) {
    // Both versions must parse before anything is compared.
    const auto running = parse_version(config.version);
    if (!running)
        return UpdateError::unreadable(
            fmt::format("this program's version {} is not readable", config.version));
    const auto offered = parse_version(manifest.version);
    if (!offered) return UpdateError::unreadable(fmt::format("version {}", manifest.version));
    // An offered version equal to or older than the running one is not an update.
    if (compare_versions(*offered, *running) <= 0) return NoNewerRelease{};
    // The package is looked up by the key package_key derives from the config. A missing entry is
    // reported with that key.
    const std::string key = package_key(config);
    const auto it = manifest.packages.find(key);
    if (it == manifest.packages.end()) return UpdateError::no_package(key);
    UpdateOffer offer;
    offer.date = manifest.date;
    offer.notes = manifest.notes;
    offer.url = it->second.url;
    offer.sha256 = it->second.sha256;
    offer.size = it->second.size;
    offer.version = *offered;
    offer.notes_url = manifest.notes_url;
    // An unreadable min_supported is ignored, and below_min_supported keeps its default.
    if (manifest.min_supported)
        if (const auto min = parse_version(*manifest.min_supported))
            offer.below_min_supported = compare_versions(*running, *min) < 0;
    return offer;
}

Result<Manifest, UpdateError> fetch_manifest(const UpdateConfig& config, Channel channel,
                                             const NetOptions& options) {
    // One agent serves both requests. The signature is fetched from an address derived from the
    // manifest's address.
    const WebAgent agent = web_agent(config, options);
    const std::string address = manifest_url(config, channel);
    auto body = web_get(agent, address);
    if (!body) return err(std::move(body).error());
    auto signature = web_get(agent, signature_url(address));
    if (!signature) return err(std::move(signature).error());
    // A signature that is not valid UTF-8 is refused as a bad signature before any trimming or
    // decoding.
    if (!is_valid_utf8(*signature)) return err(UpdateError::bad_signature());
    return parse_manifest(*body, *signature, config);
}

} // namespace tarvek::update
