/*
 * Builds the updater's identity and addresses from the build settings, and reads, orders and
 * prints release versions. parse_version trims the text, drops one leading 'v', splits off the
 * pre-release text at the first '-', then requires exactly three dot-separated decimal numbers.
 * compare_versions orders by those numbers and then by the pre-release text through compare_pre.
 * The key and address helpers join the platform, flavour, product, version and channel folder into
 * the strings the checker and the HTTP client send.
 */
#include "update/config.h"

#include <fmt/format.h>

#include "base/text.h"
#include "update/build_settings.h"

namespace tarvek::update {

// The key list from the build settings is spliced into a brace list, so an empty setting leaves
// `keys` empty and updates_set_up false.
const UpdateConfig UPDATE_CONFIG{
    "tarvekpp", "Tarvek++", TARVEK_UPDATE_VERSION, "base", TARVEK_UPDATE_BASE_URL, {TARVEK_UPDATE_KEY_LIST},
};

bool updates_set_up(const UpdateConfig& config) {
    return !config.base_url.empty() && !config.keys.empty();
}

std::string_view channel_folder(Channel channel) {
    return channel == Channel::Beta ? "beta" : "stable";
}

namespace {

// Compares two pre-release texts piece by piece at each '.'. Two pieces that both read as decimal
// numbers compare as numbers, so "rc.2" is less than "rc.10". Any other pair compares by bytes.
std::strong_ordering compare_pre(std::string_view a, std::string_view b) {
    for (;;) {
        const std::size_t ea = a.find('.');
        const std::size_t eb = b.find('.');
        const std::string_view pa = a.substr(0, ea);
        const std::string_view pb = b.substr(0, eb);
        const auto na = parse_unsigned_decimal(pa, UINT64_MAX);
        const auto nb = parse_unsigned_decimal(pb, UINT64_MAX);
        std::strong_ordering o = std::strong_ordering::equal;
        if (na && nb)
            o = *na <=> *nb;
        else
            o = pa.compare(pb) <=> 0; // byte order; a prefix is less
        if (o != 0) return o;
        const bool more_a = ea != std::string_view::npos;
        const bool more_b = eb != std::string_view::npos;
        // Once either text has no pieces left, the one with more pieces is greater: "rc" against
        // "rc.1" gives false <=> true, less. Both ending together gives equal.
        if (!more_a || !more_b) return more_a <=> more_b;
        a.remove_prefix(ea + 1);
        b.remove_prefix(eb + 1);
    }
}

} // namespace

std::optional<Version> parse_version(std::string_view text) {
    std::string_view s = trim_unicode(text);
    if (!s.empty() && s.front() == 'v') s.remove_prefix(1);
    Version v;
    // Only the first '-' splits, so any later dashes stay inside `pre`. A text ending in '-' is
    // rejected instead of giving an empty pre-release.
    if (const std::size_t dash = s.find('-'); dash != std::string_view::npos) {
        if (dash + 1 == s.size()) return std::nullopt;
        v.pre = std::string(s.substr(dash + 1));
        s = s.substr(0, dash);
    }
    std::uint32_t* parts[3] = {&v.major, &v.minor, &v.patch};
    for (int i = 0; i < 3; ++i) {
        const std::size_t dot = s.find('.');
        if ((i < 2) != (dot != std::string_view::npos)) return std::nullopt;
        // Each number must fit 32 bits, because the reader is given UINT32_MAX as its limit.
        const auto n = parse_unsigned_decimal(s.substr(0, dot), UINT32_MAX);
        if (!n) return std::nullopt;
        *parts[i] = std::uint32_t(*n);
        s = i < 2 ? s.substr(dot + 1) : std::string_view{};
    }
    return v;
}

std::strong_ordering compare_versions(const Version& a, const Version& b) {
    if (auto o = a.major <=> b.major; o != 0) return o;
    if (auto o = a.minor <=> b.minor; o != 0) return o;
    if (auto o = a.patch <=> b.patch; o != 0) return o;
    // A missing pre-release ranks above a present one. For 2.1.3 against 2.1.3-rc.1, b.pre is set
    // and a.pre is not, so true <=> false gives greater. Two plain releases give false <=> false,
    // equal.
    if (!a.pre || !b.pre) return bool(b.pre) <=> bool(a.pre); // a plain release is greater
    return compare_pre(*a.pre, *b.pre);
}

std::string version_text(const Version& v) {
    std::string s = fmt::format("{}.{}.{}", v.major, v.minor, v.patch);
    if (v.pre) s += fmt::format("-{}", *v.pre);
    return s;
}

// Both parts are fixed at compile time; a system or processor not listed gives "unknown" in its
// part.
std::string platform_key() {
#if defined(__linux__)
    const char* os = "linux";
#elif defined(__APPLE__)
    const char* os = "macos";
#else
    const char* os = "unknown";
#endif
#if defined(__x86_64__)
    const char* arch = "x86_64";
#elif defined(__aarch64__)
    const char* arch = "aarch64";
#else
    const char* arch = "unknown";
#endif
    return fmt::format("{}-{}", os, arch);
}

std::string package_key(const UpdateConfig& config) {
    if (config.flavour.empty()) return platform_key();
    return fmt::format("{}-{}", platform_key(), config.flavour);
}

std::string user_agent(const UpdateConfig& config) {
    return fmt::format("{}/{} ({})", config.product, config.version, platform_key());
}

std::string manifest_url(const UpdateConfig& config, Channel channel) {
    std::string_view base = config.base_url;
    while (!base.empty() && base.back() == '/')
        base.remove_suffix(1);
    return fmt::format("{}/{}/latest.json", base, channel_folder(channel));
}

std::string signature_url(const std::string& manifest_address) {
    return fmt::format("{}.sig", manifest_address);
}

} // namespace tarvek::update
