/*
 * Supplies the updater tests with libsodium helpers: base64, Ed25519 key pairs made per run for
 * signing, and SHA-256 as hex. build_zip writes ZIP archives in memory from ZipItem entries,
 * stored or raw-deflated, with an optional wrong CRC. HttpsServer makes a self-signed loopback
 * certificate with openssl, starts the embedded Python server on a free port and reads that port
 * from its first output line. The Python server stalls under /stall/, redirects to plain HTTP
 * under /redirect-http/, and otherwise serves files or 404. Construct the server first, then put()
 * files and hand url() and ca_file() to the client.
 */
#pragma once
// Helpers of the updater's tests: signing keys made at run time, ZIP packages built in memory, and a
// local HTTPS server (python3 with a certificate made by openssl for this run).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <sodium.h>
#include <zlib.h>

#include "update/config.h"

// The current environment, passed to posix_spawnp for the server process.
extern char** environ;

namespace tarvek::update::test {

inline std::string to_base64(std::string_view bytes) {
    // The encoded length from libsodium includes a terminating NUL.
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1); // the terminating NUL
    return out;
}

// An Ed25519 key pair made for this test run.
struct KeyPair {
    std::string public_key;
    std::string secret_key;
    // sodium_init must succeed before any other libsodium call; it returns 0 or 1 on success.
    KeyPair() {
        EXPECT_GE(sodium_init(), 0);
        public_key.resize(crypto_sign_PUBLICKEYBYTES);
        secret_key.resize(crypto_sign_SECRETKEYBYTES);
        crypto_sign_keypair(reinterpret_cast<unsigned char*>(public_key.data()),
                            reinterpret_cast<unsigned char*>(secret_key.data()));
    }
    std::string public_base64() const { return to_base64(public_key); }
    // Returns the raw detached signature of crypto_sign_BYTES bytes; sign() wraps it in base64.
    std::string sign_raw(std::string_view message) const {
        std::string sig(crypto_sign_BYTES, '\0');
        crypto_sign_detached(reinterpret_cast<unsigned char*>(sig.data()), nullptr,
                             reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                             reinterpret_cast<const unsigned char*>(secret_key.data()));
        return sig;
    }
    std::string sign(std::string_view message) const { return to_base64(sign_raw(message)); }
};

// Lowercase hex, two digits per byte, high nibble first: a byte 0xa5 becomes "a5".
inline std::string sha256_hex(std::string_view data) {
    unsigned char d[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(d, reinterpret_cast<const unsigned char*>(data.data()), data.size());
    static constexpr char digits[] = "0123456789abcdef";
    std::string s;
    for (unsigned char c : d) {
        s += digits[c >> 4];
        s += digits[c & 15];
    }
    return s;
}

// [SECTION] ZIP packages

struct ZipItem {
    std::string name;
    std::string data;
    std::uint32_t external = 0;     // external attributes
    std::uint16_t made_by = 0x031e; // Unix, spec 3.0
    // Selects raw deflate (method 8) instead of stored data (method 0).
    bool deflate = false;
    std::optional<std::uint32_t> crc; // a wrong CRC-32 on purpose
};

// The Unix mode goes into the upper 16 bits of the external attributes. The default 0100644 is a
// regular file readable by all and writable by its owner.
inline ZipItem unix_file(std::string name, std::string data, std::uint32_t mode = 0100644) {
    return {std::move(name), std::move(data), mode << 16, 0x031e, false, std::nullopt};
}

// Each item's local header and data are appended in order, while its central directory entry
// collects separately. The central directory and the end record come last. All sizes and offsets
// use the 32-bit fields, with no ZIP64 records.
inline std::string build_zip(const std::vector<ZipItem>& items) {
    // ZIP fields are little-endian: low byte first.
    auto put16 = [](std::string& s, std::uint32_t v) {
        s += char(v & 0xff);
        s += char((v >> 8) & 0xff);
    };
    auto put32 = [&](std::string& s, std::uint32_t v) {
        put16(s, v & 0xffff);
        put16(s, v >> 16);
    };
    std::string out, central;
    for (const ZipItem& it : items) {
        std::string payload = it.data;
        if (it.deflate) {
            z_stream z{};
            // Negative window bits give a raw deflate stream without the zlib header, as ZIP
            // entries carry it.
            deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
            // One Z_FINISH call must fit the whole output, hence deflateBound plus slack.
            std::string buf(deflateBound(&z, uLong(it.data.size())) + 16, '\0');
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(it.data.data()));
            z.avail_in = uInt(it.data.size());
            z.next_out = reinterpret_cast<Bytef*>(buf.data());
            z.avail_out = uInt(buf.size());
            deflate(&z, Z_FINISH);
            buf.resize(z.total_out);
            deflateEnd(&z);
            payload = buf;
        }
        // The CRC covers the uncompressed data unless the item overrides it.
        const std::uint32_t crc = it.crc.value_or(
            std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(it.data.data()), uInt(it.data.size()))));
        // The central entry needs this header's offset from the archive start.
        const std::uint32_t offset = std::uint32_t(out.size());
        // Local header: version needed 20, no flags, method, zero time and date, CRC, compressed
        // and uncompressed sizes, name length, no extra field.
        put32(out, 0x04034b50);
        put16(out, 20);
        put16(out, 0);
        put16(out, it.deflate ? 8 : 0);
        put32(out, 0);
        put32(out, crc);
        put32(out, std::uint32_t(payload.size()));
        put32(out, std::uint32_t(it.data.size()));
        put16(out, std::uint32_t(it.name.size()));
        put16(out, 0);
        out += it.name;
        out += payload;
        // Central entry: made-by, version needed, flags, method, time and date, CRC, sizes, then
        // name, extra and comment lengths. Disk number and internal attributes follow, then
        // external attributes and the local header's offset.
        put32(central, 0x02014b50);
        put16(central, it.made_by);
        put16(central, 20);
        put16(central, 0);
        put16(central, it.deflate ? 8 : 0);
        put32(central, 0);
        put32(central, crc);
        put32(central, std::uint32_t(payload.size()));
        put32(central, std::uint32_t(it.data.size()));
        put16(central, std::uint32_t(it.name.size()));
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put32(central, it.external);
        put32(central, offset);
        central += it.name;
    }
    const std::uint32_t dir_at = std::uint32_t(out.size());
    out += central;
    // End record: disk numbers 0, the entry count twice, the central directory's size and offset,
    // no comment.
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, std::uint32_t(items.size()));
    put16(out, std::uint32_t(items.size()));
    put32(out, std::uint32_t(central.size()));
    put32(out, dir_at);
    put16(out, 0);
    return out;
}

inline void write_bytes(const std::filesystem::path& p, std::string_view bytes) {
    // Creates missing parent folders; an existing file is truncated.
    std::filesystem::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), std::streamsize(bytes.size()));
}

// A file that cannot be opened reads as an empty string.
inline std::string read_bytes(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// [SECTION] Local HTTPS server

inline constexpr const char* SERVER_SCRIPT = R"PY(
import http.server, ssl, sys, os, time
root, cert, key = sys.argv[1:4]
class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, *args):
        pass
    def do_GET(self):
        path = self.path.split("?")[0]
        if path.startswith("/stall/"):
            self.send_response(200)
            self.send_header("Content-Length", "100000")
            self.end_headers()
            self.wfile.write(b"x" * 10)
            self.wfile.flush()
            time.sleep(10)
            return
        if path.startswith("/redirect-http/"):
            self.send_response(302)
            self.send_header("Location", "http://127.0.0.1:%d/%s" % (self.server.server_address[1], path[15:]))
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        full = os.path.join(root, path.lstrip("/"))
        if not os.path.isfile(full):
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        data = open(full, "rb").read()
        self.send_response(200)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(cert, key)
server.socket = ctx.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
)PY";

// Serves the files below `root()` over HTTPS on 127.0.0.1 for the life of the object. Its certificate
// is made for this run; `ca_file()` is what the client must trust.
class HttpsServer {
public:
    // Makes the certificate and key in the work folder, then starts the Python server with its
    // stdout on a pipe. It waits up to 60 s for the port line. Any failure is reported through
    // ADD_FAILURE and leaves port 0.
    explicit HttpsServer(const std::filesystem::path& work) : work_(work) {
        std::filesystem::create_directories(root());
        write_bytes(work_ / "server.py", SERVER_SCRIPT);
        const std::string cmd =
            "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
            "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1,DNS:localhost -keyout '" +
            (work_ / "key.pem").string() + "' -out '" + ca_file() + "' 2>/dev/null";
        if (std::system(cmd.c_str()) != 0) {
            ADD_FAILURE() << "openssl could not make a certificate";
            return;
        }
        int fds[2];
        // O_CLOEXEC keeps both pipe ends out of the child except the copy made onto its stdout.
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
        std::vector<std::string> args{"python3", (work_ / "server.py").string(), root().string(), ca_file(),
                                      (work_ / "key.pem").string()};
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        // posix_spawnp searches PATH for python3; a failed spawn leaves pid_ at -1 and skips the
        // read loop.
        if (posix_spawnp(&pid_, "python3", &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        ::close(fds[1]);
        std::string line;
        pollfd p{fds[0], POLLIN, 0};
        // Generous: a loaded machine can take long to start Python and load the key.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (pid_ > 0 && line.find('\n') == std::string::npos &&
               std::chrono::steady_clock::now() < deadline) {
            if (::poll(&p, 1, 100) > 0) {
                char buf[64];
                const ssize_t n = ::read(fds[0], buf, sizeof buf);
                // End of file or a read error stops waiting.
                if (n <= 0) break;
                line.append(buf, std::size_t(n));
            }
        }
        ::close(fds[0]);
        // atoi reads the leading digits of the line; no output gives 0.
        port_ = std::atoi(line.c_str());
        if (port_ <= 0) ADD_FAILURE() << "the test server did not start";
    }
    // SIGKILL ends the server at once; waitpid reaps it.
    ~HttpsServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    // Copies are forbidden, as each destructor would kill the same process.
    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;

    std::filesystem::path root() const { return work_ / "www"; }
    std::string ca_file() const { return (work_ / "cert.pem").string(); }
    std::string url(std::string_view path) const {
        return "https://127.0.0.1:" + std::to_string(port_) + "/" + std::string(path);
    }
    int port() const { return port_; }
    // Writes below root(), creating folders, so the file is served at that path.
    void put(std::string_view path, std::string_view bytes) const { write_bytes(root() / path, bytes); }

private:
    std::filesystem::path work_;
    // -1 until a spawn succeeds.
    pid_t pid_ = -1;
    // 0 until the server reports its port.
    int port_ = 0;
};

} // namespace tarvek::update::test
