/*
 * Unpacks a downloaded zip into a staging folder inside the program folder, then moves each
 * extracted file over its counterpart, renaming whatever stood there to a ".tarvek-old" name so
 * that a failure can undo the moves in reverse order. install_thread drives the sequence: download
 * into a prepared folder, take the folder lock, stage, install, then delete the download and send
 * one MessageInstalled. Entry names are normalised and refused when they would escape the staging
 * folder, and links, duplicate names and totals past MAX_UNPACKED_BYTES also stop the extraction.
 * Moves and rollbacks share one process-wide mutex whose destructor waits at exit.
 */
#include "update/install.h"

#include <cerrno>
#include <mutex>
#include <set>
#include <system_error>

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <sys/stat.h>

#include "base/text.h"
#include "update/download.h"
#include "update/log.h"
#include "update/zip_reader.h"

namespace tarvek::update {

namespace {

namespace fs = std::filesystem;

// Moving files in and rolling back hold this; at exit the program waits for it, so closing the window
// during an install never leaves a half-replaced program.
struct MoveGate {
    std::mutex mutex;
    // Function-local statics are destroyed in reverse order of construction, so building the log
    // slot here, before the gate exists, means the slot is destroyed after the gate.
    MoveGate() { keep_log_alive(); } // a rollback during exit still logs
    ~MoveGate() { std::lock_guard wait(mutex); }
};
MoveGate& move_gate() {
    static MoveGate gate;
    return gate;
}

// Errors are ignored: a missing tree or entries that cannot be deleted give no failure.
void remove_tree(const fs::path& p) {
    std::error_code ec;
    fs::remove_all(p, ec);
}

// Turns a raw entry name into printable text for an error message, refusing nothing. Backslashes
// become slashes, trailing slashes are dropped, invalid UTF-8 goes through utf8_lossy, and each
// NUL byte becomes the UTF-8 bytes of U+FFFD.
std::string shown_name(std::string_view raw) {
    std::string s;
    for (char c : raw)
        s += c == '\\' ? '/' : c;
    while (!s.empty() && s.back() == '/')
        s.pop_back();
    std::string out;
    for (char c : utf8_lossy(s)) {
        if (c == '\0')
            out += "\xEF\xBF\xBD";
        else
            out += c;
    }
    return out;
}

// lstat does not follow links, so a dangling link still counts as existing, and a link at a
// destination is itself set aside.
bool path_exists(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0;
}

// Where a replaced file waits: name.tarvek-old, else name.N.tarvek-old, else one named by the clock.
fs::path set_aside_path(const fs::path& dst) {
    // A candidate is taken when nothing is there, or when a leftover there can be unlinked. A
    // folder at that name fails the unlink, so with "app.tarvek-old" a folder, "app.1.tarvek-old"
    // is tried next.
    auto usable = [](const fs::path& c) { return !path_exists(c) || ::unlink(c.c_str()) == 0; };
    fs::path c = dst.string() + ".tarvek-old";
    if (usable(c)) return c;
    for (int n = 1; n <= 999; ++n) {
        c = fmt::format("{}.{}.tarvek-old", dst.string(), n);
        if (usable(c)) return c;
    }
    return fmt::format("{}.{}.tarvek-old", dst.string(), unix_seconds_now());
}

} // namespace

// A NUL byte is refused before any rewriting. Trailing slashes are dropped first, so "dir/" yields
// "dir". The leading-slash test runs before splitting, so "/a" is refused rather than read as "a".
// Empty parts from doubled slashes are skipped, so "a//b" yields "a/b".
std::optional<std::string> package_entry_name(std::string_view raw) {
    if (raw.find('\0') != std::string_view::npos) return std::nullopt;
    std::string name(raw);
    for (char& c : name)
        if (c == '\\') c = '/';
    while (!name.empty() && name.back() == '/')
        name.pop_back();
    if (name.find(':') != std::string::npos || name.empty() || name.front() == '/') return std::nullopt;
    std::string out;
    std::string_view rest = name;
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
        if (part.empty()) continue;
        if (part == "." || part == "..") return std::nullopt;
        if (!out.empty()) out += '/';
        out += part;
    }
    if (out.empty()) return std::nullopt;
    return out;
}

bool check_writable(const fs::path& folder) {
    const fs::path probe = folder / ".tarvek-write-test";
    // O_NOFOLLOW makes the open fail when the probe name is a link, instead of creating a file
    // wherever the link points. Any open failure counts as not writable.
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

Result<StagedPackage, UpdateError> stage_package(const PackageFile& package, const fs::path& program,
                                                 const std::string& version_text) {
    if (!check_writable(program)) return err(UpdateError::not_writable(program.string()));
    const fs::path staging = program / (".update-" + version_text);
    // Clears what an earlier failed attempt at the same version left behind, so extraction starts
    // from an empty folder.
    remove_tree(staging);
    std::error_code ec;
    fs::create_directories(staging, ec);
    if (ec) return err(UpdateError::file(staging.string(), ec.message()));
    auto files = extract_zip(package, staging);
    if (!files) {
        // The half-filled staging folder is deleted, so a failed extraction leaves the program
        // folder as it was.
        remove_tree(staging);
        return err(std::move(files).error());
    }
    return StagedPackage{staging, program, std::move(*files)};
}

Result<std::vector<fs::path>, UpdateError> extract_zip(const PackageFile& package, const fs::path& staging) {
    const std::string package_text = package.path.string();
    if (package.fd < 0) return err(UpdateError::file(package_text, EBADF));
    // Reading the directory stops at MAX_PACKAGE_ENTRIES. Exceeding it is reported as too_large,
    // not as a file error.
    auto entries = read_zip_directory(package.fd, MAX_PACKAGE_ENTRIES);
    if (!entries) {
        if (entries.error().too_many) return err(UpdateError::too_large());
        return err(UpdateError::file(package_text, entries.error().reason));
    }
    std::vector<fs::path> files;
    std::set<std::string> seen;
    std::uint64_t total = 0;
    std::vector<char> buf(8192);
    for (const ZipEntryInfo& entry : *entries) {
        auto stream = ZipEntryStream::open(package.fd, entry);
        if (!stream) return err(UpdateError::install_failed(std::move(stream).error()));
        const auto name = package_entry_name(entry.name);
        // A link could point anywhere: it is refused like a name that leaves the folder.
        if (!name || zip_entry_is_symlink(entry))
            return err(UpdateError::outside_folder(shown_name(entry.name)));
        const fs::path place = staging / *name;
        const std::string place_text = place.string();
        // A name ending in a slash is a folder: it is created but not listed, not counted toward
        // the size, and not checked for duplicates.
        if (entry.name.ends_with('/') || entry.name.ends_with('\\')) {
            std::error_code ec;
            fs::create_directories(place, ec);
            if (ec) return err(UpdateError::file(place_text, ec.message()));
            continue;
        }
        // A second entry of one name would overwrite the first unseen.
        if (!seen.insert(*name).second)
            return err(UpdateError::file(place_text, "the package holds this file more than once"));
        std::error_code ec;
        fs::create_directories(place.parent_path(), ec);
        if (ec) return err(UpdateError::file(place.parent_path().string(), ec.message()));
        UniqueFd out(::open(place.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (!out) return err(UpdateError::file(place_text, errno));
        // The remaining budget plus one byte, so an entry that crosses the limit copies one byte
        // past it and trips the check below. For example, with total at the limit minus 10, cap is
        // 11: a 20-byte entry copies 11, and total becomes limit + 1. With total already at the
        // limit, cap is 1.
        const std::uint64_t cap = MAX_UNPACKED_BYTES - std::min(total, MAX_UNPACKED_BYTES) + 1;
        std::uint64_t copied = 0;
        while (copied < cap) {
            const std::size_t want = std::size_t(std::min<std::uint64_t>(buf.size(), cap - copied));
            auto got = (*stream)->read(buf.data(), want);
            if (!got) return err(UpdateError::file(place_text, got.error()));
            if (*got == 0) break;
            if (const int e = write_all(out.get(), std::string_view(buf.data(), *got)); e != 0)
                return err(UpdateError::file(
                    place_text, e == EIO ? std::string("failed to write whole buffer") : os_error_text(e)));
            copied += *got;
        }
        // A saturating addition: a sum that would wrap past UINT64_MAX stays at UINT64_MAX.
        total = copied > UINT64_MAX - total ? UINT64_MAX : total + copied;
        if (total > MAX_UNPACKED_BYTES) return err(UpdateError::too_large());
        // Only the permission bits of the stored mode are applied. Without a stored mode the file
        // keeps 0666 as reduced by the umask.
        if (const auto mode = zip_entry_mode(entry))
            if (::fchmod(out.get(), mode_t(*mode & 0777)) != 0)
                return err(UpdateError::file(place_text, errno));
        // Closing is checked as well. A nonzero result from reset fails the entry.
        if (const int e = out.reset(); e != 0) return err(UpdateError::file(place_text, e));
        // The normalised relative name is recorded, in archive order, for install_package to move.
        files.emplace_back(*name);
    }
    return files;
}

Result<void, UpdateError> install_package(const StagedPackage& staged) {
    struct Moved {
        fs::path destination;
        std::optional<fs::path> aside;
    };
    std::vector<Moved> moved;
    // Held across the whole loop and the rollback, so exit waits for either to finish.
    std::lock_guard gate(move_gate().mutex);

    std::optional<UpdateError> failure;
    for (const fs::path& rel : staged.files) {
        const fs::path source = staged.staging / rel;
        const fs::path destination = staged.program / rel;
        std::error_code ec;
        fs::create_directories(destination.parent_path(), ec);
        if (ec) {
            failure = UpdateError::file(destination.parent_path().string(), ec.message());
            break;
        }
        // Whatever stands at the destination (a file, a link, a folder) is set aside as it is, never
        // followed.
        std::optional<fs::path> aside;
        if (path_exists(destination)) {
            aside = set_aside_path(destination);
            if (::rename(destination.c_str(), aside->c_str()) != 0) {
                failure = UpdateError::file(destination.string(), errno);
                break;
            }
        }
        // Moves the staged entry itself, not a copy. The staging folder lies inside the program
        // folder.
        if (::rename(source.c_str(), destination.c_str()) != 0) {
            failure = UpdateError::file(destination.string(), errno);
            // This step's own set-aside file is put back at once, because it is not yet in
            // `moved`. The result of that rename is not checked.
            if (aside) ::rename(aside->c_str(), destination.c_str());
            break;
        }
        moved.push_back({destination, std::move(aside)});
    }
    if (!failure) {
        // On success the set-aside files remain. remove_leftovers in startup.cpp deletes them at a
        // later start, once no install holds the folder lock.
        remove_tree(staged.staging);
        return {};
    }
    // Reverse order: each moved-in file is unlinked, then its set-aside file is renamed back. A
    // destination that had nothing set aside is only removed. Folders created along the way stay.
    for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
        ::unlink(it->destination.c_str());
        if (it->aside && ::rename(it->aside->c_str(), it->destination.c_str()) != 0)
            log_record(LogLevel::Warning, LOG_INSTALL,
                       fmt::format("update rollback: could not restore {}: {}", it->destination.string(),
                                   os_error_text(errno)));
    }
    return err(std::move(*failure));
}

// [SECTION] Folder lock

Result<FolderLock, UpdateError> FolderLock::acquire(const fs::path& folder) {
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return err(UpdateError::file(folder.string(), errno));
    // Blocks until the lock is free. A wait interrupted by a signal is retried, and any other
    // error fails.
    while (::flock(fd.get(), LOCK_EX) != 0)
        if (errno != EINTR) return err(UpdateError::file(folder.string(), errno));
    return FolderLock(std::move(fd));
}

std::optional<FolderLock> FolderLock::try_acquire(const fs::path& folder) {
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // LOCK_NB returns at once when another descriptor holds the lock.
    if (!fd || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return std::nullopt;
    return FolderLock(std::move(fd));
}

// [SECTION] Worker

void install_thread(UpdateSender sender, InstallJob job, std::function<void()> wake) {
    const std::string version = version_text(job.version);
    // Starts as the success value and is replaced by the first error met.
    std::variant<Version, UpdateError> result = job.version;
    auto folder = prepare_download_folder(job.temp_dir);
    if (!folder) {
        result = std::move(folder).error();
    } else {
        const fs::path download = folder->path / fmt::format("{}-{}.zip", job.config.product, version);
        auto fd = download_package(job.config, job.net, job.url, job.sha256, job.size, download,
                                   [&sender, &wake](std::uint64_t received, std::uint64_t total) {
                                       sender.send(MessageProgress{received, total});
                                       wake();
                                   });
        if (!fd) {
            result = std::move(fd).error();
        } else {
            const PackageFile package{fd->get(), download};
            // The lock lives until the end of this block, covering staging and the install, and is
            // released before the download is deleted.
            auto lock = FolderLock::acquire(job.target_folder);
            auto staged = lock ? stage_package(package, job.target_folder, version)
                               : Result<StagedPackage, UpdateError>(err(std::move(lock).error()));
            if (!staged)
                result = std::move(staged).error();
            else if (auto installed = install_package(*staged); !installed)
                result = std::move(installed).error();
        }
        ::unlink(download.c_str());
        // Only a folder made for this job is removed. rmdir fails harmlessly if anything is left
        // inside.
        if (folder->private_folder) ::rmdir(folder->path.c_str());
    }
    // Reached on every path, so exactly one MessageInstalled is sent.
    sender.send(MessageInstalled{std::move(result)});
    wake();
}

} // namespace tarvek::update
