// The signed manifest: signature checks, strict decoding, product and package choice, address rule.

#include <gtest/gtest.h>

#include "update/checker.h"
#include "update_test_support.h"

namespace tarvek::update {
namespace {

using test::KeyPair;
using test::to_base64;

const char* const MANIFEST = R"({
  "product": "tarvekpp",
  "version": "2.2.0",
  "date": "2026-12-01",
  "notes": "Faster.",
  "notes_url": "https://example.invalid/notes",
  "min_supported": null,
  "packages": {
    "linux-x86_64-base": {"url": "https://h/p.zip", "sha256": "ab", "size": 12},
    "linux-x86_64": {"url": "https://h/q.zip", "sha256": "cd", "size": 1}
  }
})";

// Starts from the UPDATE_CONFIG defaults and replaces only the base address and the list of base64
// public keys, so every other setting, including the program's own version, stays as the defaults
// give it.
UpdateConfig config_with(const std::vector<std::string>& keys) {
    UpdateConfig c = UPDATE_CONFIG;
    c.base_url = "https://h/brevane/tarvekpp/updates";
    c.keys = keys;
    return c;
}

// Each row gives the exact manifest bytes, the signature text and the keys to try, and whether
// verification must pass; the manifest is never decoded here, only its bytes are checked.
TEST(SignatureTest, Cases) {
    const KeyPair a, b;
    const std::string m = MANIFEST;
    // good is the base64 form of the signature and raw is its undecoded bytes; the 63 and 65 byte
    // rows below show that only a signature of exactly 64 decoded bytes is accepted.
    const std::string good = a.sign(m);
    const std::string raw = a.sign_raw(m);
    std::string flipped = m;
    // Flipping the lowest bit of one byte changes a single manifest character while the signature
    // stays the same, so the check must cover every byte.
    flipped[10] ^= 1;
    std::string unpadded = good;
    // Dropping every trailing '=' makes base64 that is otherwise valid; the strict decoder refuses
    // it, so the signature is refused too.
    while (unpadded.ends_with('='))
        unpadded.pop_back();
    struct Case {
        const char* what;
        std::string manifest;
        std::string signature;
        std::vector<std::string> keys;
        bool ok;
    };
    // Blanks and line breaks around the signature are trimmed, but the manifest is checked byte
    // for byte, so even one added newline fails. Keys are tried in order, and keys that cannot be
    // read are skipped rather than ending the check.
    const Case cases[] = {
        {"plain", m, good, {a.public_base64()}, true},
        {"line break after it", m, good + "\n", {a.public_base64()}, true},
        {"blanks around it", m, "  " + good + " \r\n", {a.public_base64()}, true},
        {"63 bytes", m, to_base64(raw.substr(0, 63)), {a.public_base64()}, false},
        {"65 bytes", m, to_base64(raw + "x"), {a.public_base64()}, false},
        {"padding removed", m, unpadded, {a.public_base64()}, false},
        {"not base64", m, "!!!", {a.public_base64()}, false},
        {"one byte of the manifest changed", flipped, good, {a.public_base64()}, false},
        {"white space added to the manifest", m + "\n", good, {a.public_base64()}, false},
        {"second key verifies", m, good, {b.public_base64(), a.public_base64()}, true},
        {"bad keys skipped", m, good, {"not base64!", to_base64("short"), a.public_base64()}, true},
        {"no key verifies", m, good, {b.public_base64()}, false},
        {"no keys", m, good, {}, false},
    };
    // Every failing row, whether the signature is too short, not base64 or matches no key, must
    // give the same bad_signature error.
    for (const Case& c : cases) {
        const auto r = verify_signature(c.manifest, c.signature, c.keys);
        EXPECT_EQ(r.ok(), c.ok) << c.what;
        if (!r) {
            EXPECT_EQ(r.error(), UpdateError::bad_signature()) << c.what;
        }
    }
}

// Only canonical, padded base64 with no white space is accepted. The empty string is the one input
// with no characters that still decodes, to an empty result rather than an error.
TEST(SignatureTest, Base64IsStrict) {
    EXPECT_EQ(decode_base64("aGk="), "hi");
    EXPECT_FALSE(decode_base64("aGk"));    // padding required
    EXPECT_FALSE(decode_base64("aGl="));   // non-canonical trailing bits
    EXPECT_FALSE(decode_base64("aG k="));  // inner blank
    EXPECT_FALSE(decode_base64("aGk=="));  // extra padding
    EXPECT_FALSE(decode_base64("aGk=\n")); // callers trim
    EXPECT_EQ(decode_base64(""), "");
}

// min_supported given as JSON null decodes to an empty optional; a package compares equal when its
// url, sha256 and size all match.
TEST(ManifestTest, DecodesAllMembers) {
    const auto m = decode_manifest(MANIFEST);
    ASSERT_TRUE(m) << m.error().detail;
    EXPECT_EQ(m->product, "tarvekpp");
    EXPECT_EQ(m->version, "2.2.0");
    EXPECT_EQ(m->date, "2026-12-01");
    EXPECT_EQ(m->notes, "Faster.");
    EXPECT_EQ(m->notes_url, "https://example.invalid/notes");
    EXPECT_FALSE(m->min_supported);
    ASSERT_EQ(m->packages.size(), 2u);
    EXPECT_EQ(m->packages.at("linux-x86_64-base"), (Package{"https://h/p.zip", "ab", 12}));
}

// Expected details follow a fixed wording that ends in a line and column. Where a field is
// missing, the column is that of the closing brace. For example, the object without date is 43
// characters long, so the error points at column 43.
TEST(ManifestTest, StrictReading) {
    const std::string head = R"({"product":"p","version":"1","date":"d",)";
    struct Case {
        std::string json;
        const char* error; // nullptr: reads
    };
    // The first row shows that unknown members such as extra are ignored even when nested, that
    // notes_url may be null and that notes may be absent. size must be a whole number that is not
    // negative, and duplicate struct fields are errors.
    const Case cases[] = {
        {head + R"("packages":{},"extra":{"a":[1,{"b":null}]},"notes_url":null})", nullptr},
        {R"({"product":"p","version":"1","version":"2","date":"d","packages":{}})",
         "duplicate field `version` at line 1 column 38"},
        {R"({"product":"p","version":"1","packages":{}})", "missing field `date` at line 1 column 43"},
        {R"({"product":"p","version":"1","date":"d"})", "missing field `packages` at line 1 column 40"},
        {head + R"("packages":{"k":{"url":"u","sha256":"s","size":12.5}}})",
         "invalid type: floating point `12.5`, expected u64 at line 1 column 91"},
        {head + R"("packages":{"k":{"url":"u","sha256":"s","size":-1}}})",
         "invalid value: integer `-1`, expected u64 at line 1 column 89"},
        {head + R"("packages":{"k":{"url":"u","size":1}}})", "missing field `sha256` at line 1 column 76"},
        {head + R"("packages":{"k":{"url":"u","url":"v","sha256":"s","size":1}}})",
         "duplicate field `url` at line 1 column 72"},
        {R"({"product":1,"version":"1","date":"d","packages":{}})",
         "invalid type: integer `1`, expected a string at line 1 column 12"},
        {head + R"("packages":[]})", "invalid type: sequence, expected a map at line 1 column 52"},
        {head + R"("packages":{"k":"x"}})",
         "invalid type: string \"x\", expected struct Package at line 1 column 59"},
        {"[]", "invalid type: sequence, expected struct Manifest at line 1 column 1"},
    };
    // Every failure must be of kind Unreadable. The detail is compared only when the row expects a
    // failure, because a row meant to succeed has no text to compare.
    for (const Case& c : cases) {
        const auto m = decode_manifest(c.json);
        EXPECT_EQ(m.ok(), c.error == nullptr) << c.json;
        if (!m) {
            EXPECT_EQ(m.error().kind, UpdateError::Kind::Unreadable);
            if (c.error) {
                EXPECT_EQ(m.error().detail, c.error) << c.json;
            }
        }
    }
    // The JSON reader's own errors keep a place too, without the library's prefix.
    for (const char* bad :
         {"{\n  \"product\": \"p\",\n  \"version\": tru\n}",
          R"({"product":"p","version":"1","date":"d","packages":{}} x)", "", "{\"a\":\"\xff\"}"}) {
        // The four inputs are an unfinished literal, text after the object, empty input and a
        // string holding a raw high byte. The JSON reader rejects each one, not the field checks.
        const auto m = decode_manifest(bad);
        ASSERT_FALSE(m) << bad;
        EXPECT_NE(m.error().detail.find(" at line "), std::string::npos) << m.error().detail;
        EXPECT_EQ(m.error().detail.find("json.exception"), std::string::npos) << m.error().detail;
    }
    EXPECT_NE(decode_manifest("{\n  \"product\": \"p\",\n  \"version\": tru\n}")
                  .error()
                  .detail.find("at line 3 column"),
              std::string::npos);
}

// Repeated keys inside packages are not an error, unlike repeated struct fields: the later entry
// replaces the earlier one, so k has url b.
TEST(ManifestTest, LaterPackageOfOneKeyWins) {
    const auto m = decode_manifest(
        R"({"product":"p","version":"1","date":"d","packages":{"k":{"url":"a","sha256":"s","size":1},"k":{"url":"b","sha256":"s","size":2}}})");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->packages.at("k").url, "b");
}

TEST(ManifestTest, ParseOrderSignatureThenJsonThenProduct) {
    const KeyPair a;
    const UpdateConfig c = config_with({a.public_base64()});
    // A bad signature wins over bad JSON.
    EXPECT_EQ(parse_manifest("not json", a.sign("other"), c).error(), UpdateError::bad_signature());
    // A signature that matches text which is not JSON passes the first stage, so the error turns
    // from bad_signature to Unreadable.
    EXPECT_EQ(parse_manifest("not json", a.sign("not json"), c).error().kind, UpdateError::Kind::Unreadable);
    const std::string other = R"({"product":"other","version":"0.1.0","date":"d","packages":{}})";
    // The manifest is signed and decodes, but its product differs from this program's, and the
    // error names the product it found.
    EXPECT_EQ(parse_manifest(other, a.sign(other), c).error(), UpdateError::wrong_product("other"));
    const std::string big(MAX_RESPONSE_BYTES + 1, ' ');
    // A signed body one byte over MAX_RESPONSE_BYTES is refused as unreadable with the reason too
    // large, however valid its signature.
    EXPECT_EQ(parse_manifest(big, a.sign(big), c).error(), UpdateError::unreadable("too large"));
    EXPECT_TRUE(parse_manifest(MANIFEST, a.sign(MANIFEST), c));
}

// Builds a Manifest directly, skipping signature and decoding, so select_package can be tested
// alone; the product is fixed and min_supported is empty unless given.
Manifest manifest(std::string version, std::map<std::string, Package> packages = {},
                  std::optional<std::string> min = {}) {
    Manifest m;
    m.product = "tarvekpp";
    m.version = std::move(version);
    m.date = "d";
    m.packages = std::move(packages);
    m.min_supported = std::move(min);
    return m;
}

// From these outcomes the configured version is at least 2.1.3 and below 2.2.0. Versions are
// compared before any package is looked up, since 2.1.3 and 2.2 have no packages yet give
// NoNewerRelease and unreadable. A leading v is accepted, as v2.0.0 shows.
TEST(SelectPackageTest, Outcomes) {
    const UpdateConfig c = config_with({"k"});
    const Package p{"https://h/p.zip", "ab", 5};
    EXPECT_TRUE(std::holds_alternative<NoNewerRelease>(select_package(manifest("2.1.3"), c)));
    EXPECT_TRUE(std::holds_alternative<NoNewerRelease>(select_package(manifest("v2.0.0"), c)));
    EXPECT_EQ(std::get<UpdateError>(select_package(manifest("2.2.0", {{"linux-x86_64", p}}), c)),
              UpdateError::no_package("linux-x86_64-base"));
    EXPECT_EQ(std::get<UpdateError>(select_package(manifest("2.2"), c)),
              UpdateError::unreadable("version 2.2"));
    UpdateConfig broken = c;
    broken.version = "x";
    EXPECT_EQ(std::get<UpdateError>(select_package(manifest("2.2.0"), broken)),
              UpdateError::unreadable("this program's version x is not readable"));

    // The offer takes url and size from the linux-x86_64-base package, and the leading v of the
    // version is gone in its text form.
    const auto offer =
        std::get<UpdateOffer>(select_package(manifest("v2.2.0", {{"linux-x86_64-base", p}}), c));
    EXPECT_EQ(version_text(offer.version), "2.2.0");
    EXPECT_EQ(offer.url, p.url);
    EXPECT_EQ(offer.size, 5u);
    EXPECT_FALSE(offer.below_min_supported);
    // A readable min_supported above this program's version marks the offer, but junk is ignored
    // and marks nothing rather than failing the choice.
    EXPECT_TRUE(
        std::get<UpdateOffer>(select_package(manifest("2.2.0", {{"linux-x86_64-base", p}}, "9.9.9"), c))
            .below_min_supported);
    EXPECT_FALSE(
        std::get<UpdateOffer>(select_package(manifest("2.2.0", {{"linux-x86_64-base", p}}, "junk"), c))
            .below_min_supported);
}

TEST(CheckUrlTest, AddressRule) {
    const std::pair<const char*, bool> cases[] = {
        {"https://updates.example/x", true},
        {"http://localhost:8080/x", true},
        {"http://127.0.0.1/x/latest.json", true},
        {"http://localhost", true},
        {"http://localhost.evil/x", false},
        {"http://localhost:80@evil.example/x", false},
        {"https://user:pw@updates.example/x", false},
        {"HTTPS://updates.example/x", false},
        {"http://example.com/x", false},
        {"ftp://x/y", false},
        {"file:///etc/passwd", false},
        {"", false},
    };
    // Every refused address gives the same network error, which quotes the address whatever the
    // reason.
    for (const auto& [url, ok] : cases) {
        const auto r = check_url(url);
        EXPECT_EQ(r.ok(), ok) << url;
        if (!r) {
            EXPECT_EQ(r.error(), UpdateError::network(std::string(url) + " is not an https address"));
        }
    }
}

} // namespace
} // namespace tarvek::update
