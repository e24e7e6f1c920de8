// Update identity, addresses, release versions and the texts of every update failure.

#include <gtest/gtest.h>

#include "update/config.h"
#include "update/error.h"

namespace tarvek::update {
namespace {

// The build's identity fields are fixed here, and updates_set_up needs both a non-empty base_url
// and at least one key; the copy `c` is changed so that UPDATE_CONFIG itself stays as built.
TEST(UpdateConfigTest, DefaultBuildIsNotSetUp) {
    EXPECT_EQ(UPDATE_CONFIG.product, "tarvekpp");
    EXPECT_EQ(UPDATE_CONFIG.name, "Tarvek++");
    EXPECT_EQ(UPDATE_CONFIG.version, "2.1.3");
    EXPECT_EQ(UPDATE_CONFIG.flavour, "base");
    // The build's address and keys are empty unless the build sets them.
    EXPECT_EQ(updates_set_up(UPDATE_CONFIG), !UPDATE_CONFIG.base_url.empty() && !UPDATE_CONFIG.keys.empty());
    UpdateConfig c = UPDATE_CONFIG;
    c.base_url = "https://u.example/brevane/tarvekpp/updates";
    c.keys = {};
    // An address alone is not enough: with an empty key list updates stay off.
    EXPECT_FALSE(updates_set_up(c));
    c.keys = {"k"};
    // One key of any value, together with an address, is enough to turn updates on.
    EXPECT_TRUE(updates_set_up(c));
    c.base_url.clear();
    // Keys without an address turn updates off again, so each of the two is required.
    EXPECT_FALSE(updates_set_up(c));
}

// package_key joins the platform key and the flavour with a hyphen, or is the platform key alone
// when the flavour is empty; the user agent is product/version followed by the platform key in
// parentheses.
TEST(UpdateConfigTest, KeysAgentAndAddresses) {
    UpdateConfig c = UPDATE_CONFIG;
    EXPECT_EQ(platform_key(), "linux-x86_64");
    EXPECT_EQ(package_key(c), "linux-x86_64-base");
    EXPECT_EQ(user_agent(c), "tarvekpp/2.1.3 (linux-x86_64)");
    c.flavour.clear();
    EXPECT_EQ(package_key(c), "linux-x86_64");
    // Trailing slashes of base_url are dropped before the channel folder and latest.json are
    // added, so "updates//" and "updates" give the same manifest address; the signature sits
    // beside it with ".sig" appended.
    c.base_url = "https://h/brevane/tarvekpp/updates//";
    EXPECT_EQ(manifest_url(c, Channel::Beta), "https://h/brevane/tarvekpp/updates/beta/latest.json");
    EXPECT_EQ(signature_url(manifest_url(c, Channel::Beta)),
              "https://h/brevane/tarvekpp/updates/beta/latest.json.sig");
    c.base_url = "https://h/brevane/tarvekpp/updates";
    EXPECT_EQ(manifest_url(c, Channel::Stable), "https://h/brevane/tarvekpp/updates/stable/latest.json");
}

// Each case gives whether parse_version accepts the text and, if it does, the text version_text
// writes back. Surrounding whitespace, including a non-breaking space, a lowercase v and a leading
// '+' or zero on the first number are dropped. Exactly three numbers are needed, each fitting 32
// bits (4294967295 reads, 4294967296 does not). A '-' must be followed by a pre-release, and build
// metadata after '+' is refused.
TEST(VersionTest, Reading) {
    struct Case {
        const char* text;
        bool reads;
        const char* shown;
    };
    const Case cases[] = {
        {"2.1.3", true, "2.1.3"},
        {" \tv2.1.3\u00a0 ", true, "2.1.3"},
        {"02.1.3", true, "2.1.3"},
        {"+2.1.3", true, "2.1.3"},
        {"2.1.3-rc.1-x", true, "2.1.3-rc.1-x"},
        {"4294967295.0.0", true, "4294967295.0.0"},
        {"V2.1.3", false, ""},
        {"vv2.1.3", false, ""},
        {"2.1", false, ""},
        {"2.1.3.0", false, ""},
        {"2.1.3-", false, ""},
        {"2.1.3+7", false, ""},
        {"2..3", false, ""},
        {"4294967296.0.0", false, ""},
        {"", false, ""},
        {"2.1.-3", false, ""},
        {"2.+.3", false, ""},
    };
    for (const Case& c : cases) {
        const auto v = parse_version(c.text);
        EXPECT_EQ(v.has_value(), c.reads) << c.text;
        if (v) {
            // Only accepted texts are compared, so each case's `shown` matters only when `reads`
            // is true.
            EXPECT_EQ(version_text(*v), c.shown) << c.text;
        }
    }
}

TEST(VersionTest, Order) {
    struct Case {
        const char* a;
        const char* b;
        int order; // sign of a relative to b
    };
    const Case cases[] = {
        {"2.1.3", "2.1.3-rc.1", 1},
        {"2.1.3-rc.2", "2.1.3-rc.10", -1},
        {"2.1.3-alpha", "2.1.3-alpha.1", -1},
        {"2.1.3-beta", "2.1.3-alpha", 1},
        {"2.1.3-rc.01", "2.1.3-rc.1", 0},
        {"2.1.3-1", "2.1.3-a", -1},
        {"2.1.3-10", "2.1.3-9a", -1},
        {"3.0.0", "2.99.99", 1},
        {"2.10.0", "2.9.0", 1},
        {"02.1.3", "2.1.3", 0},
        {"2.1.3-rc.1.1", "2.1.3-rc.1", 1},
        {"2.1.3-x.18446744073709551616", "2.1.3-x.2", -1},
    };
    for (const Case& c : cases) {
        const auto a = parse_version(c.a), b = parse_version(c.b);
        ASSERT_TRUE(a && b) << c.a << " " << c.b;
        const auto o = compare_versions(*a, *b);
        // Only the sign of compare_versions is checked, so any negative or positive magnitude
        // passes.
        const int sign = o < 0 ? -1 : o > 0 ? 1 : 0;
        EXPECT_EQ(sign, c.order) << c.a << " vs " << c.b;
        // Swapping the arguments must flip the sign, and equal pairs must stay 0 both ways.
        const auto r = compare_versions(*b, *a);
        EXPECT_EQ(r < 0 ? -1 : r > 0 ? 1 : 0, -c.order) << c.b << " vs " << c.a;
    }
}

// Each factory's detail goes into its text unchanged, inside parentheses where the text has them,
// even when the detail holds parentheses and a full stop itself. file() writes the path, a colon
// and the system message for the error number.
TEST(UpdateErrorTest, Texts) {
    using E = UpdateError;
    const std::pair<E, const char*> cases[] = {
        {E::network("https://x is not an https address"),
         "Could not reach the update server (https://x is not an https address). Check the internet "
         "connection "
         "and try again later."},
        {E::bad_signature(),
         "The update could not be verified: its signature does not match. Nothing was changed."},
        {E::unreadable("too large"), "The update information is not readable (too large). Try again later."},
        {E::wrong_product("other"),
         "The update information is for other, not for this program. Nothing was changed."},
        {E::no_package("linux-x86_64-base"), "There is no update for this computer (linux-x86_64-base) yet."},
        {E::checksum(), "The download is damaged: its checksum does not match. Try again."},
        {E::too_large(), "The download is larger than announced. Nothing was changed."},
        {E::outside_folder("../x"),
         "The update contains a file outside the program folder (../x). Nothing was changed."},
        {E::not_writable("/opt/t"),
         "The program folder /opt/t cannot be written. Download the update from the "
         "website, or move the program to a folder you can write to."},
        {E::install_failed("a (b). c"),
         "Could not install the update (a (b). c). The program was left as it was."},
        {E::file("/p/f", ENOENT),
         "Could not install the update (/p/f: No such file or directory). The program was left as it was."},
    };
    for (const auto& [e, text] : cases)
        EXPECT_EQ(e.text(), text);
}

} // namespace
} // namespace tarvek::update
