#pragma once
// The signed update check: fetch the channel's manifest and its detached signature, accept the
// manifest only when a configured key signed exactly the received bytes, decode it strictly, and pick
// the package of this build when the release is newer.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"
#include "update/config.h"
#include "update/error.h"
#include "update/http.h"

namespace tarvek::update {

struct Package {
    std::string url;
    std::string sha256;
    std::uint64_t size = 0;
    bool operator==(const Package&) const = default;
};

struct Manifest {
    std::string product;
    std::string version;
    std::string date;
    std::string notes;
    std::optional<std::string> notes_url;
    std::optional<std::string> min_supported;
    std::map<std::string, Package> packages;
};

// A newer release with its package for this computer.
struct UpdateOffer {
    std::string date;
    std::string notes;
    std::string url;
    std::string sha256;
    std::uint64_t size = 0;
    Version version;
    std::optional<std::string> notes_url;
    bool below_min_supported = false;
    bool operator==(const UpdateOffer&) const = default;
};

struct NoNewerRelease {
    bool operator==(const NoNewerRelease&) const = default;
};
using CheckOutcome = std::variant<NoNewerRelease, UpdateOffer, UpdateError>;

// Standard base64 with required, canonical padding; nothing else allowed.
std::optional<std::string> decode_base64(std::string_view text);

// Success when one of `keys` (tried in order; unreadable keys skipped) signed exactly `manifest`.
Result<void, UpdateError> verify_signature(std::string_view manifest, std::string_view signature,
                                           const std::vector<std::string>& keys);

// Decodes manifest JSON that was already verified: Unreadable with the reader's description and place
// ("missing field `date` at line 3 column 1", "duplicate field `version` at ...").
Result<Manifest, UpdateError> decode_manifest(std::string_view bytes);

// Size limit, signature, decoding and product check, in that order.
Result<Manifest, UpdateError> parse_manifest(std::string_view bytes, std::string_view signature,
                                             const UpdateConfig& config);

// No newer release, an offer, or NoPackage / Unreadable.
CheckOutcome select_package(const Manifest& manifest, const UpdateConfig& config);

Result<Manifest, UpdateError> fetch_manifest(const UpdateConfig& config, Channel channel,
                                             const NetOptions& options = {});

} // namespace tarvek::update
