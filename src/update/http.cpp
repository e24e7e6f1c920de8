#include "update/http.h"

#include <memory>
#include <mutex>

#include <curl/curl.h>
#include <fmt/format.h>

namespace tarvek::update {

namespace {

using Clock = std::chrono::steady_clock;

struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

// call_once runs curl_global_init exactly once, whichever thread arrives first, before any handle
// is made.
void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Returns the part as an owned string, or none when curl reports it absent or fails; curl's copy
// is freed here.
std::optional<std::string> url_part(CURLU* u, CURLUPart part) {
    char* s = nullptr;
    if (curl_url_get(u, part, &s, 0) != CURLUE_OK || !s) return std::nullopt;
    std::string out(s);
    curl_free(s);
    return out;
}

// The checked address parsed once, so the request goes exactly where the check looked.
Result<UrlHandle, UpdateError> parse_checked_url(std::string_view url) {
    const UpdateError refused = UpdateError::network(fmt::format("{} is not an https address", url));
    const bool https = url.starts_with("https://");
    const bool http = url.starts_with("http://");
    if (!https && !http) return err(refused);
    // An embedded NUL would make the text curl parses shorter than the text checked here.
    if (url.find('\0') != std::string_view::npos) return err(refused);
    if (http) {
        const std::string_view rest = url.substr(7);
        const std::string_view host = rest.substr(0, rest.find_first_of(":/"));
        if (host != "localhost" && host != "127.0.0.1") return err(refused);
    }
    global_init();
    UrlHandle u(curl_url());
    if (!u || curl_url_set(u.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK)
        return err(refused);
    const auto scheme = url_part(u.get(), CURLUPART_SCHEME);
    const auto host = url_part(u.get(), CURLUPART_HOST);
    // The scheme curl parsed must match the prefix checked above, and a host must be present.
    if (!scheme || *scheme != (https ? "https" : "http") || !host) return err(refused);
    // "http://localhost:80@elsewhere/" passes the text rule above but goes elsewhere.
    if (url_part(u.get(), CURLUPART_USER) || url_part(u.get(), CURLUPART_PASSWORD)) return err(refused);
    // The local-host rule is checked again on curl's own parse, which is what the request uses.
    if (http && *host != "localhost" && *host != "127.0.0.1") return err(refused);
    return u;
}

// State shared by the callbacks and the polling loop of one web_stream call; `sink` points at the
// caller's sink only for that call.
struct Transfer {
    const BodySink* sink = nullptr;
    std::uint64_t limit = 0;
    std::uint64_t received = 0;
    std::optional<UpdateError> stop; // why a callback ended the transfer
    bool head_done = false;
    Clock::time_point head_at{};
};

std::size_t on_header(char* data, std::size_t size, std::size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::string_view line(data, size * n);
    // A status line starts a new header block and puts the loop back on the head deadline. The
    // blank line that ends a block starts the body timer.
    if (line.starts_with("HTTP/")) {
        t->head_done = false; // a new response (after a redirect or an interim reply)
    } else if (line == "\r\n" || line == "\n") {
        t->head_done = true;
        t->head_at = Clock::now();
    }
    return size * n;
}

std::size_t on_body(char* data, std::size_t size, std::size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t len = size * n;
    // The remaining room is limit minus received, clamped at zero. With limit 100 and 90 received,
    // an 11-byte chunk is refused. Returning fewer bytes than given makes curl abort the transfer.
    if (len > t->limit - std::min(t->limit, t->received)) {
        t->stop =
            UpdateError::network(fmt::format("the response body is larger than request limit: {}", t->limit));
        return 0;
    }
    t->received += len;
    // An error from the sink becomes the reason the transfer ended, reported instead of curl's
    // write error.
    if (auto e = (*t->sink)(std::string_view(data, len))) {
        t->stop = std::move(*e);
        return 0;
    }
    return len;
}

// Common curl codes get short fixed words. Other codes use the error buffer, or curl's generic
// text when the buffer is empty, with trailing line breaks removed and TLS failures prefixed with
// "tls:".
std::string describe(CURLcode code, CURL* h, const char* errbuf) {
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
        return "host not found";
    case CURLE_COULDNT_CONNECT:
        return "connection failed";
    case CURLE_OPERATION_TIMEDOUT:
        return "timeout: connect";
    case CURLE_HTTP_RETURNED_ERROR: {
        long status = 0;
        // With CURLOPT_FAILONERROR set, a status of 400 or above ends the transfer with this code,
        // and the status number is read back from the handle.
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        return fmt::format("http status: {}", status);
    }
    case CURLE_TOO_MANY_REDIRECTS:
        return "too many redirects";
    case CURLE_UNSUPPORTED_PROTOCOL:
        return "redirected to an address that is not https";
    default:
        break;
    }
    std::string text = errbuf[0] ? errbuf : curl_easy_strerror(code);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    if (code == CURLE_PEER_FAILED_VERIFICATION || code == CURLE_SSL_CONNECT_ERROR ||
        code == CURLE_SSL_CACERT_BADFILE)
        return fmt::format("tls: {}", text);
    return text;
}

struct EasyDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct MultiDeleter {
    void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};

} // namespace

WebAgent web_agent(const UpdateConfig& config, const NetOptions& options) {
    return {user_agent(config), options};
}

// Makes the same check web_stream makes and drops the parsed handle, so an address can be refused
// before any other work.
Result<void, UpdateError> check_url(std::string_view url) {
    auto u = parse_checked_url(url);
    if (!u) return err(std::move(u).error());
    return {};
}

Result<void, UpdateError> web_stream(const WebAgent& agent, const std::string& url, std::uint64_t limit,
                                     const BodySink& sink) {
    auto parsed = parse_checked_url(url);
    if (!parsed) return err(std::move(parsed).error());
    const bool plain = url.starts_with("http://");

    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    if (!easy || !multi) return err(UpdateError::network("the HTTPS client could not be set up"));
    CURL* h = easy.get();
    Transfer t;
    t.sink = &sink;
    t.limit = limit;
    char errbuf[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(h, CURLOPT_CURLU, parsed->get());
    // Plain http is allowed only for the first request to the checked local address; every
    // redirect must be https.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, plain ? "http,https" : "https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!agent.options.ca_file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, agent.options.ca_file.c_str());
    curl_easy_setopt(h, CURLOPT_USERAGENT, agent.user_agent.c_str());
    curl_easy_setopt(h, CURLOPT_HTTP_CONTENT_DECODING, 0L); // the signature covers the bytes as sent
    curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, 65536L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, long(agent.options.connect_timeout.count()));
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    curl_multi_add_handle(multi.get(), h);

    // Our own loop, so the head and body time limits are kept to the millisecond.
    const Clock::time_point start = Clock::now();
    // The head deadline counts from the start and covers connecting plus the response head. Once a
    // head is complete, the body has body_timeout from that moment.
    const Clock::time_point head_deadline =
        start + agent.options.connect_timeout + agent.options.head_timeout;
    std::optional<UpdateError> failure;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
            failure = UpdateError::network("the HTTPS client failed");
            break;
        }
        // A callback's stop or the end of the transfer leaves the loop; curl's result is read from
        // its messages afterwards.
        if (t.stop || running == 0) break;
        const Clock::time_point now = Clock::now();
        const Clock::time_point deadline =
            t.head_done ? t.head_at + agent.options.body_timeout : head_deadline;
        if (now >= deadline) {
            failure = UpdateError::network(t.head_done ? "timeout: receive body" : "timeout: receive head");
            break;
        }
        // Waits until the deadline, plus one millisecond for truncation, but at most 100 ms. With
        // 250 ms left it polls 100 ms; with 3.4 ms left, 3 + 1 = 4 ms.
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
        curl_multi_poll(multi.get(), nullptr, 0, int(std::min<long long>(wait, 100)), nullptr);
    }
    CURLcode code = CURLE_OK;
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi.get(), &left))
        if (msg->msg == CURLMSG_DONE) code = msg->data.result;
    // Detaches the easy handle from the multi handle before the owners clean both up.
    curl_multi_remove_handle(multi.get(), h);
    // A callback's reason takes precedence, because curl would only report the aborted write.
    if (t.stop) return err(std::move(*t.stop));
    if (failure) return err(std::move(*failure));
    if (code != CURLE_OK) return err(UpdateError::network(describe(code, h, errbuf)));
    return {};
}

Result<std::string, UpdateError> web_get(const WebAgent& agent, const std::string& url) {
    std::string body;
    const BodySink sink = [&body](std::string_view chunk) -> std::optional<UpdateError> {
        body.append(chunk);
        return std::nullopt;
    };
    // The limit caps the whole body; a larger response fails as Network with the limit in its
    // text.
    auto r = web_stream(agent, url, MAX_RESPONSE_BYTES, sink);
    if (!r) return err(std::move(r).error());
    return body;
}

} // namespace tarvek::update
