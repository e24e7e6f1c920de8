#pragma once
// Who the updater is and where it looks: the build's update identity (`UpdateConfig`), the release
// channels, the user's update preferences, and release versions with their text form and order.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvek::update {

struct UpdateConfig {
    std::string product;           // product id; must equal the manifest's `product`
    std::string name;              // product name shown by the update window
    std::string version;           // the running version
    std::string flavour;           // build flavour, appended to the package key
    std::string base_url;          // root of the update service; empty: updates not set up
    std::vector<std::string> keys; // base64 Ed25519 public keys, tried in order; empty: not set up
};

// The build's identity; base address and keys come from the build settings (empty by default).
extern const UpdateConfig UPDATE_CONFIG;

// Updates are set up when the build has both an address and at least one key.
bool updates_set_up(const UpdateConfig& config);

enum class Channel : std::uint8_t { Stable, Beta };
// "stable" or "beta": the channel's folder in the addresses.
std::string_view channel_folder(Channel channel);

// The updater's part of the user preferences; owned and stored by the application.
struct UpdatePrefs {
    bool auto_check = true;                      // check at start, at most once a day
    Channel channel = Channel::Stable;           // release channel followed
    std::uint64_t last_check = 0;                // seconds since 1970 of the last finished check; 0 never
    std::optional<std::string> skipped;          // version text the user chose to skip
    std::optional<std::string> last_run_version; // version that ran last
    bool operator==(const UpdatePrefs&) const = default;
};

struct Version {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t patch = 0;
    std::optional<std::string> pre; // pre-release text; none for a plain release
    bool operator==(const Version&) const = default;
};

// Reads "2.1.3", " v2.1.3-rc.1 "; no message on failure (each caller words its own).
std::optional<Version> parse_version(std::string_view text);
// The order of a relative to b (pre-releases below their release, numeric pieces compared as numbers).
std::strong_ordering compare_versions(const Version& a, const Version& b);
// "2.1.3" or "2.1.3-rc.1": what the window shows and the install names its files with.
std::string version_text(const Version& v);

// "linux-x86_64" on this build.
std::string platform_key();
// The platform key, "-" and the flavour (the bare platform key when the flavour is empty).
std::string package_key(const UpdateConfig& config);
// "tarvekpp/2.1.3 (linux-x86_64)".
std::string user_agent(const UpdateConfig& config);
// "<base>/<channel>/latest.json", trailing "/" of the base removed.
std::string manifest_url(const UpdateConfig& config, Channel channel);
// The manifest address followed by ".sig".
std::string signature_url(const std::string& manifest_address);

} // namespace tarvek::update
