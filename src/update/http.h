#pragma once
// The HTTPS client of the check and the download: one new connection per request, peer and host
// verified against the system's certificate authorities, no content decoding, redirects followed to
// https addresses only, plain http only to the loopback host names.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "update/config.h"
#include "update/error.h"

namespace tarvek::update {

// Settings of the transfers. The program uses the defaults; tests shorten the limits and trust the
// certificate of their own local server through `ca_file` (verification itself is never switched off).
struct NetOptions {
    std::string ca_file; // a PEM bundle used instead of the system's authorities
    std::chrono::milliseconds connect_timeout{10'000};
    std::chrono::milliseconds head_timeout{60'000}; // from the start until the response head
    std::chrono::milliseconds body_timeout{60'000}; // from the response head until the body's end
};

struct WebAgent {
    std::string user_agent;
    NetOptions options;
};

inline constexpr std::uint64_t MAX_RESPONSE_BYTES = 262'144;

WebAgent web_agent(const UpdateConfig& config, const NetOptions& options = {});

// Accepts https addresses and http ones whose host is exactly "localhost" or "127.0.0.1"; refuses
// addresses carrying a user name or password. Else Network "{} is not an https address".
Result<void, UpdateError> check_url(std::string_view url);

// The whole body of a GET, at most MAX_RESPONSE_BYTES; failures are Network with the client's text.
Result<std::string, UpdateError> web_get(const WebAgent& agent, const std::string& url);

// Called with each piece of the body as it arrives; an error stops the transfer with that error.
using BodySink = std::function<std::optional<UpdateError>(std::string_view chunk)>;

// Streams the body of a GET into `sink` in pieces of at most 64 KiB. More than `limit` bytes fails with
// Network "the response body is larger than request limit: {limit}".
Result<void, UpdateError> web_stream(const WebAgent& agent, const std::string& url, std::uint64_t limit,
                                     const BodySink& sink);

} // namespace tarvek::update
