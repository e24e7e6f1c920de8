// The check, the download and a whole install against an HTTPS server on 127.0.0.1 started here.

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "support/test_support.h"
#include "update/download.h"
#include "update/install.h"
#include "update/state.h"
#include "update_test_support.h"

namespace tarvek::update {
namespace {

namespace fs = std::filesystem;
using test::read_bytes;
using test::unix_file;
using test::write_bytes;

// This path under the server root is used both by publish and by the configured base address.
const char* const UPDATES = "brevane/tarvekpp/updates";

// The server serves files from dir/server over HTTPS. The config points at it with a trailing
// slash and trusts only key, and the server's CA file is passed so certificate checks pass. Every
// timeout is 15 seconds.
struct Net {
    tarvek::test::ScratchDir dir;
    test::HttpsServer server{dir.path() / "server"};
    test::KeyPair key;
    UpdateConfig config = UPDATE_CONFIG;
    NetOptions net;
    Net() {
        config.base_url = server.url(UPDATES) + "/";
        config.keys = {key.public_base64()};
        net.ca_file = server.ca_file();
        net.connect_timeout = std::chrono::milliseconds(15000);
        net.head_timeout = std::chrono::milliseconds(15000);
        net.body_timeout = std::chrono::milliseconds(15000);
    }
    // version and packages are pasted in raw with no escaping, so callers pass ready JSON
    // fragments.
    std::string manifest(const std::string& version, const std::string& packages) const {
        return R"({"product":"tarvekpp","version":")" + version + R"(","date":"2026-12-01","notes":"n",)" +
               R"("packages":{)" + packages + "}}";
    }
    std::string package_entry(const std::string& url, const std::string& data) const {
        // The digest and size are computed from data, so an entry matches exactly the bytes
        // served.
        return R"("linux-x86_64-base":{"url":")" + url + R"(","sha256":")" + test::sha256_hex(data) +
               R"(","size":)" + std::to_string(data.size()) + "}";
    }
    void publish(Channel channel, const std::string& manifest_text,
                 std::optional<std::string> sig = {}) const {
        // The manifest goes to UPDATES/<channel folder>/latest.json and its signature to the same
        // name plus .sig. The signature defaults to one made with the test key and is sent with a
        // trailing newline, which verification trims.
        const std::string base =
            std::string(UPDATES) + "/" + std::string(channel_folder(channel)) + "/latest.json";
        server.put(base, manifest_text);
        server.put(base + ".sig", sig.value_or(key.sign(manifest_text)) + "\n");
    }
    CheckOutcome check(Channel channel = Channel::Stable) const {
        UpdateChannel ch = make_update_channel();
        int wakes = 0;
        // check_thread runs on this thread and has returned before the checks below. It must wake
        // exactly once, send one message and then close the channel.
        check_thread(
            std::move(ch.sender), config, channel, [&wakes] { ++wakes; }, net);
        EXPECT_EQ(wakes, 1);
        UpdateMessage m;
        EXPECT_EQ(ch.receiver.try_receive(m), UpdateReceiver::Poll::Message);
        UpdateMessage after;
        EXPECT_EQ(ch.receiver.try_receive(after), UpdateReceiver::Poll::Closed);
        return std::get<MessageCheckOutcome>(m).outcome;
    }
};

// Returns a placeholder text when the outcome is not an error, so a failed comparison still prints
// something readable.
std::string error_detail(const CheckOutcome& o) {
    const auto* e = std::get_if<UpdateError>(&o);
    return e ? e->detail : "(no error)";
}

TEST(NetCheckTest, OutcomesFromTheService) {
    Net n;
    // Available on beta, up to date on stable.
    n.publish(Channel::Beta, n.manifest("2.2.0", n.package_entry(n.server.url("p.zip"), "zip")));
    n.publish(Channel::Stable, n.manifest("2.1.3", ""));
    const auto offer = std::get<UpdateOffer>(n.check(Channel::Beta));
    EXPECT_EQ(version_text(offer.version), "2.2.0");
    EXPECT_EQ(offer.size, 3u);
    EXPECT_TRUE(std::holds_alternative<NoNewerRelease>(n.check(Channel::Stable)));

    // No package for this computer.
    n.publish(Channel::Stable, n.manifest("2.2.0", R"("linux-x86_64":{"url":"u","sha256":"s","size":1})"));
    EXPECT_EQ(std::get<UpdateError>(n.check()), UpdateError::no_package("linux-x86_64-base"));

    // Signed by nobody we know.
    const test::KeyPair stranger;
    const std::string m = n.manifest("2.2.0", "");
    n.publish(Channel::Stable, m, stranger.sign(m));
    EXPECT_EQ(std::get<UpdateError>(n.check()), UpdateError::bad_signature());
    // A signature that is not text.
    n.publish(Channel::Stable, m, "\xff\xfe");
    EXPECT_EQ(std::get<UpdateError>(n.check()), UpdateError::bad_signature());

    // Missing signature, missing manifest.
    fs::remove(n.server.root() / UPDATES / "stable" / "latest.json.sig");
    EXPECT_EQ(error_detail(n.check()), "http status: 404");
    fs::remove(n.server.root() / UPDATES / "stable" / "latest.json");
    EXPECT_EQ(error_detail(n.check()), "http status: 404");

    // One byte over the limit fails before the signature is fetched.
    n.publish(Channel::Stable, std::string(MAX_RESPONSE_BYTES + 1, ' '));
    fs::remove(n.server.root() / UPDATES / "stable" / "latest.json.sig");
    EXPECT_EQ(error_detail(n.check()), "the response body is larger than request limit: 262144");
}

TEST(NetCheckTest, TransportRefusals) {
    Net n;
    n.publish(Channel::Stable, n.manifest("2.2.0", ""));
    // Verification stays on: without the test's authority the server is not trusted.
    NetOptions untrusted = n.net;
    // With no CA file the system trust is used, which does not know the test server, so the error
    // detail starts with tls.
    untrusted.ca_file.clear();
    auto r = fetch_manifest(n.config, Channel::Stable, untrusted);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().detail.starts_with("tls: ")) << r.error().detail;

    // A redirect to plain http is not followed.
    const WebAgent agent = web_agent(n.config, n.net);
    // The test server's redirect-http route answers with a redirect to plain http, and the request
    // fails with a Network error instead of following it.
    auto got = web_get(agent, n.server.url("redirect-http/" + std::string(UPDATES) + "/stable/latest.json"));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, UpdateError::Kind::Network);

    // A body that stops coming ends at the body time limit.
    NetOptions quick = n.net;
    quick.body_timeout = std::chrono::milliseconds(300);
    const auto start = std::chrono::steady_clock::now();
    // The stall route sends headers but never the body. With a 300 ms body limit the request must
    // fail by timeout well inside 3 seconds.
    got = web_get(web_agent(n.config, quick), n.server.url("stall/x"));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), UpdateError::network("timeout: receive body"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));

    // Nothing listens: the client's description.
    got = web_get(agent, "http://127.0.0.1:1/x");
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), UpdateError::network("connection failed"));
}

// An empty error means the download must succeed.
struct DownloadCase {
    const char* what;
    std::string served;
    std::uint64_t size;
    std::string digest;
    std::optional<UpdateError> error;
};

TEST(NetDownloadTest, SizeAndDigest) {
    Net n;
    // 200000 bytes arrive in more than one chunk, so progress is reported several times.
    const std::string body(200'000, 'b'); // several chunks
    const std::string digest = test::sha256_hex(body);
    // The digest is compared without regard to case and with blanks trimmed. One byte more than
    // the declared size is too_large, while one byte less, a wrong digest or a digest one
    // character short are all checksum errors. An empty body of size 0 succeeds.
    const DownloadCase cases[] = {
        {"exact", body, body.size(), digest, std::nullopt},
        {"upper-case digest with a line break", body, body.size(), to_ascii_upper(digest) + "\n",
         std::nullopt},
        {"one byte over", body + "x", body.size(), digest, UpdateError::too_large()},
        {"one byte under", body.substr(1), body.size(), digest, UpdateError::checksum()},
        {"wrong digest", body, body.size(), test::sha256_hex("other"), UpdateError::checksum()},
        {"63-character digest", body, body.size(), digest.substr(1), UpdateError::checksum()},
        {"empty", "", 0, test::sha256_hex(""), std::nullopt},
    };
    for (const DownloadCase& c : cases) {
        n.server.put("pkg.bin", c.served);
        const fs::path target = n.dir.path() / "dl" / "tarvekpp-2.2.0-rc.1.zip";
        std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
        const auto fd =
            download_package(n.config, n.net, n.server.url("pkg.bin"), c.digest, c.size, target,
                             [&](std::uint64_t r, std::uint64_t t) { progress.emplace_back(r, t); });
        // The partial file is the target with its extension replaced: tarvekpp-2.2.0-rc.1.zip is
        // written as tarvekpp-2.2.0-rc.1.partial, and it is gone after success and after failure.
        EXPECT_FALSE(fs::exists(n.dir.path() / "dl" / "tarvekpp-2.2.0-rc.1.partial")) << c.what;
        if (c.error) {
            ASSERT_FALSE(fd) << c.what;
            EXPECT_EQ(fd.error(), *c.error) << c.what;
            EXPECT_FALSE(fs::exists(target)) << c.what;
            continue;
        }
        ASSERT_TRUE(fd) << c.what << ": " << fd.error().text();
        EXPECT_EQ(read_bytes(target), c.served);
        struct stat st {};
        ::fstat(fd->get(), &st);
        // The returned descriptor refers to the finished target, whose mode is only 0600.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        // No chunk comes for an empty body, so there is no progress call. Otherwise every call
        // reports the declared size as its total, and the last one reports all of it received.
        if (c.size == 0) {
            EXPECT_TRUE(progress.empty());
        } else {
            ASSERT_FALSE(progress.empty());
            EXPECT_EQ(progress.back(), std::make_pair(c.size, c.size));
            for (const auto& [r, t] : progress)
                EXPECT_EQ(t, c.size);
        }
        fs::remove(target);
    }
}

TEST(NetDownloadTest, FailuresCreateOrKeepNothing) {
    Net n;
    const fs::path target = n.dir.path() / "dl" / "p.zip";
    // An http address for a remote host is refused before any request is made.
    auto fd = download_package(n.config, n.net, "http://example.com/p.zip", "", 1, target, {});
    ASSERT_FALSE(fd);
    EXPECT_EQ(fd.error(), UpdateError::network("http://example.com/p.zip is not an https address"));
    fd = download_package(n.config, n.net, n.server.url("missing.zip"), "", 1, target, {});
    ASSERT_FALSE(fd);
    EXPECT_EQ(fd.error(), UpdateError::network("http status: 404"));
    // A 404 fails before anything is written, so not even the target's folder is created.
    EXPECT_FALSE(fs::exists(target.parent_path()));

    NetOptions quick = n.net;
    quick.body_timeout = std::chrono::milliseconds(300);
    // A stalled body leaves no partial file behind.
    fd = download_package(n.config, quick, n.server.url("stall/p.zip"), "", 100'000, target, {});
    ASSERT_FALSE(fd);
    EXPECT_EQ(fd.error(), UpdateError::network("timeout: receive body"));
    EXPECT_FALSE(fs::exists(n.dir.path() / "dl" / "p.partial"));
}

TEST(NetDownloadTest, DownloadFolderMustBeOursAlone) {
    tarvek::test::ScratchDir dir;
    // The first call makes tarvek-update in the given folder and uses it as shared. Once that
    // folder is writable by others, a private folder whose name starts with tarvek-update- is used
    // instead.
    auto f = prepare_download_folder(dir.path());
    ASSERT_TRUE(f);
    EXPECT_EQ(f->path, dir.path() / "tarvek-update");
    EXPECT_FALSE(f->private_folder);
    fs::permissions(dir.path() / "tarvek-update", fs::perms::all);
    ::chmod((dir.path() / "tarvek-update").c_str(), 0777); // writable by others: not trusted
    f = prepare_download_folder(dir.path());
    ASSERT_TRUE(f);
    EXPECT_TRUE(f->private_folder);
    EXPECT_TRUE(f->path.filename().string().starts_with("tarvek-update-"));
}

// Runs the update state's polling until the worker's channel closes.
void poll_until_done(UpdateState& s, UpdatePrefs& p) {
    // The loop stops when the state drops its receiver, and the 20 second deadline makes a stuck
    // worker fail the test instead of hanging it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (s.receiver && std::chrono::steady_clock::now() < deadline) {
        poll_update(s, p);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

TEST(NetInstallTest, CheckDownloadInstall) {
    Net n;
    const fs::path prog = n.dir.path() / "prog";
    write_bytes(prog / "tarvekpp", "old program");
    write_bytes(prog / "notes.txt", "kept");
    const std::string zip = test::build_zip(
        {unix_file("tarvekpp", "new program", 0100755), unix_file("share\\icon.txt", "icon")});
    n.server.put("pkg/tarvekpp-2.2.0.zip", zip);
    n.publish(Channel::Stable,
              n.manifest("v2.2.0", n.package_entry(n.server.url("pkg/tarvekpp-2.2.0.zip"), zip)));

    // Someone planted a link at the shared download folder's name: it is not followed.
    const fs::path temp = n.dir.path() / "tmp";
    fs::create_directories(temp / "elsewhere");
    // The shared folder's name is a link into elsewhere, which must still be empty at the end.
    fs::create_directory_symlink(temp / "elsewhere", temp / "tarvek-update");

    UpdateState s;
    s.config = n.config;
    s.net = n.net;
    s.temp_dir = temp;
    s.program = prog / "tarvekpp";
    std::atomic<int> wakes = 0;
    s.wake = [&wakes] { ++wakes; };
    UpdatePrefs p;
    start_check(s, p, false);
    poll_until_done(s, p);
    ASSERT_EQ(status_kind(s.status), UpdateStatusKind::Available);
    // start_install sets the Downloading status at once, with the total taken from the offer's
    // size.
    start_install(s);
    ASSERT_EQ(status_kind(s.status), UpdateStatusKind::Downloading);
    EXPECT_EQ(std::get<StatusDownloading>(s.status).total, zip.size());
    poll_until_done(s, p);
    // On failure the message shows the error text of StatusFailed, so the reason appears in the
    // test output.
    ASSERT_EQ(s.status, UpdateStatus(StatusInstalled{*parse_version("2.2.0")}))
        << (std::holds_alternative<StatusFailed>(s.status) ? std::get<StatusFailed>(s.status).error.text()
                                                           : "");
    EXPECT_GE(wakes.load(), 3); // the check, at least one chunk, the install

    EXPECT_EQ(read_bytes(prog / "tarvekpp"), "new program");
    EXPECT_EQ(read_bytes(prog / "tarvekpp.tarvek-old"), "old program");
    EXPECT_EQ(read_bytes(prog / "share" / "icon.txt"), "icon");
    // notes.txt is not in the package, so it is left untouched, and the backslash name is placed
    // as share/icon.txt.
    EXPECT_EQ(read_bytes(prog / "notes.txt"), "kept");
    EXPECT_FALSE(fs::exists(prog / ".update-2.2.0"));
    EXPECT_TRUE(fs::is_empty(temp / "elsewhere"));
    // The private download folder went with the download.
    std::set<fs::path> left;
    for (const auto& e : fs::directory_iterator(temp))
        left.insert(e.path().filename());
    // Only elsewhere and the planted link remain in temp, so the private folder used for the
    // download was removed with it.
    EXPECT_EQ(left, (std::set<fs::path>{"elsewhere", "tarvek-update"}));
}

TEST(NetInstallTest, DamagedDownloadLeavesProgramAsItWas) {
    Net n;
    const fs::path prog = n.dir.path() / "prog";
    write_bytes(prog / "tarvekpp", "old program");
    const std::string zip = test::build_zip({unix_file("tarvekpp", "new program")});
    n.server.put("p.zip", zip);
    UpdateState s;
    s.config = n.config;
    s.net = n.net;
    s.temp_dir = n.dir.path() / "tmp";
    fs::create_directories(s.temp_dir);
    s.program = prog / "tarvekpp";
    // The offer is built by hand with a digest that cannot match the served zip, so the download
    // fails before anything is staged.
    UpdateOffer offer;
    offer.version = *parse_version("2.2.0");
    offer.url = n.server.url("p.zip");
    offer.sha256 = test::sha256_hex("something else");
    offer.size = zip.size();
    s.status = StatusAvailable{offer};
    UpdatePrefs p;
    start_install(s);
    poll_until_done(s, p);
    EXPECT_EQ(s.status, UpdateStatus(StatusFailed{UpdateError::checksum()}));
    EXPECT_EQ(read_bytes(prog / "tarvekpp"), "old program");
    // The shared download folder exists afterwards but is empty, since the partial file is removed
    // on the checksum failure.
    EXPECT_TRUE(fs::is_empty(s.temp_dir / "tarvek-update"));
}

} // namespace
} // namespace tarvek::update
