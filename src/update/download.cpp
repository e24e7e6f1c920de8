/*
 * Downloads a release package to disk and picks the folder it goes in. download_package checks the
 * address, then streams the body through web_stream into a sink. The sink creates a partial file
 * at the first chunk, counts bytes against the announced size, feeds a SHA-256 state and writes
 * the chunk. After the transfer it compares the count and the hex digest, renames the partial file
 * to the target, and rewinds the still-open descriptor for the caller. prepare_download_folder
 * chooses a shared folder or a freshly made private one under the temporary directory.
 */
#include "update/download.h"

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <system_error>

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>

#include "base/text.h"

namespace tarvek::update {

std::filesystem::path partial_path(const std::filesystem::path& target) {
    std::filesystem::path p = target;
    return p.replace_extension("partial");
}

namespace {

// Lowercase hex with the high nibble first, so byte 0xa5 becomes "a5".
std::string hex_digest(const unsigned char* d, std::size_t n) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        s += digits[d[i] >> 4];
        s += digits[d[i] & 15];
    }
    return s;
}

} // namespace

Result<UniqueFd, UpdateError> download_package(const UpdateConfig& config, const NetOptions& options,
                                               const std::string& url, const std::string& sha256,
                                               std::uint64_t size, const std::filesystem::path& target,
                                               const ProgressReporter& progress) {
    if (auto ok = check_url(url); !ok) return err(std::move(ok).error());
    // sodium_init must succeed before the hash functions are used; this check runs before any file
    // exists.
    if (sodium_init() < 0) return err(UpdateError::install_failed("the digest library could not start"));
    const std::string target_text = target.string();
    const std::filesystem::path partial = partial_path(target);

    UniqueFd file;
    bool created = false;
    crypto_hash_sha256_state sha;
    crypto_hash_sha256_init(&sha);
    std::uint64_t received = 0;

    // The file appears only once the server answers with a body to keep.
    auto create = [&]() -> std::optional<UpdateError> {
        std::error_code ec;
        std::filesystem::create_directories(target.parent_path(), ec);
        if (ec) return UpdateError::file(target_text, ec.message());
        // O_TRUNC empties any file already at the partial name, O_NOFOLLOW refuses a symbolic link
        // there, and mode 0600 limits the file to its owner.
        const int fd = ::open(partial.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) return UpdateError::file(target_text, errno);
        file = UniqueFd(fd);
        created = true;
        return std::nullopt;
    };
    // Closes the descriptor before unlinking. It removes the file only when this call created it,
    // so a failure before the first chunk deletes nothing.
    auto fail = [&](UpdateError e) -> Result<UniqueFd, UpdateError> {
        file.reset();
        if (created) ::unlink(partial.c_str());
        return err(std::move(e));
    };

    const BodySink sink = [&](std::string_view chunk) -> std::optional<UpdateError> {
        if (!file)
            if (auto e = create()) return e;
        // Saturates at UINT64_MAX instead of wrapping, so an enormous count still exceeds `size`
        // and ends as TooLarge.
        received = chunk.size() > UINT64_MAX - received ? UINT64_MAX : received + chunk.size();
        // Checked before hashing and writing, so no byte past the announced size reaches the file
        // or the digest.
        if (received > size) return UpdateError::too_large();
        crypto_hash_sha256_update(&sha, reinterpret_cast<const unsigned char*>(chunk.data()), chunk.size());
        if (const int e = write_all(file.get(), chunk); e != 0)
            return UpdateError::file(target_text, e == EIO ? std::string("failed to write whole buffer")
                                                           : os_error_text(e));
        // The progress callback runs on the transfer's thread after each chunk that was written.
        if (progress) progress(received, size);
        return std::nullopt;
    };
    // The size check above is the limit: a longer body is TooLarge, not a client failure.
    if (auto r = web_stream(web_agent(config, options), url, UINT64_MAX, sink); !r)
        return fail(std::move(r).error());
    // An empty body never calls the sink, so the file is created here. A zero-size package can
    // then still end at the target with the empty digest.
    if (!file)
        if (auto e = create()) return fail(std::move(*e));
    // A body shorter than announced is reported as Checksum.
    if (received != size) return fail(UpdateError::checksum());

    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&sha, digest);
    // The announced digest is compared ignoring case, after surrounding spaces are trimmed.
    if (!eq_ignore_case(hex_digest(digest, sizeof digest), trim_unicode(sha256)))
        return fail(UpdateError::checksum());
    if (::rename(partial.c_str(), target.c_str()) != 0) return fail(UpdateError::file(target_text, errno));
    created = false; // the name is the target's now
    // The caller reads the package through this descriptor from its start. If rewinding fails, the
    // target itself is unlinked, because `created` no longer covers it.
    if (::lseek(file.get(), 0, SEEK_SET) != 0) {
        const int e = errno;
        ::unlink(target.c_str());
        return err(UpdateError::file(target_text, e));
    }
    return file;
}

std::filesystem::path system_temp_dir() {
    const char* t = std::getenv("TMPDIR");
    return (t && *t) ? std::filesystem::path(t) : std::filesystem::path("/tmp");
}

Result<DownloadFolder, UpdateError> prepare_download_folder(const std::filesystem::path& temp_dir) {
    const std::filesystem::path base = temp_dir.empty() ? system_temp_dir() : temp_dir;
    const std::filesystem::path shared = base / "tarvek-update";
    ::mkdir(shared.c_str(), 0700);
    // lstat is used, not stat, so a symbolic link at the name is never taken for the folder. The
    // folder must belong to the effective user and have no group or other write bits (mode & 022).
    struct stat st {};
    // Anyone may create this name in a shared temporary folder first: trust only a real folder of ours.
    if (::lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
        (st.st_mode & 022) == 0)
        return DownloadFolder{shared, false};
    // mkdtemp replaces XXXXXX with a unique suffix and creates the folder for this user alone;
    // private_folder tells the caller to remove it afterwards.
    std::string tmpl = (base / "tarvek-update-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) return err(UpdateError::file(base.string(), errno));
    return DownloadFolder{tmpl, true};
}

} // namespace tarvek::update
