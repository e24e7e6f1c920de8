#include "base/file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <random>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/pages.h"

namespace tarvek {

// [SECTION] Reading

std::string FileError::text() const {
    switch (kind) {
    case Kind::System:
        return std::strerror(code);
    case Kind::NotAFile:
        return std::string(what);
    case Kind::TooLarge:
        return "file too large";
    case Kind::Cancelled:
        return "cancelled";
    }
    return {};
}

std::string_view special_file_kind(unsigned mode) {
    if (S_ISREG(mode) || S_ISDIR(mode)) return {};
    if (S_ISFIFO(mode)) return "a named pipe";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

namespace {

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

FileError system_error(int code) {
    return FileError{FileError::Kind::System, code, {}};
}

} // namespace

Result<std::string, FileError> read_file(const std::string& path, std::uint64_t limit,
                                         const StopToken& stop) {
    // Not blocking: a pipe put in the file's place must not hang the read before it is told apart.
    const Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0) return err(system_error(errno));
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) return err(system_error(errno));
    if (!S_ISREG(st.st_mode)) {
        const std::string_view kind = S_ISDIR(st.st_mode) ? "a folder" : special_file_kind(st.st_mode);
        return err(FileError{FileError::Kind::NotAFile, 0, kind});
    }
    const std::uint64_t reported = st.st_size > 0 ? std::uint64_t(st.st_size) : 0;
    if (reported > limit) return err(FileError{FileError::Kind::TooLarge, 0, {}});

    // One byte more than reported, so that reading to the end needs no second allocation; never more
    // than one byte past the limit, whatever the file system says.
    const std::uint64_t cap = limit == UINT64_MAX ? limit : limit + 1;
    std::string out;
    out.reserve(std::size_t(std::min(cap, reported + 1)));
    advise_huge_pages(out.data(), out.capacity());
    out.resize(std::size_t(std::min(cap, reported + 1)));
    std::uint64_t filled = 0;
    for (;;) {
        if (filled == out.size()) {
            // The file grew since fstat: read on, still within the cap.
            if (filled >= cap) break;
            out.resize(
                std::size_t(std::min<std::uint64_t>(cap, std::max<std::uint64_t>(filled * 2, 64 * 1024))));
        }
        if (stop.stop_requested()) return err(FileError{FileError::Kind::Cancelled, 0, {}});
        constexpr std::uint64_t kPiece = std::uint64_t(8) << 20; // between two looks at the stop
        const ssize_t n =
            ::read(fd.get(), out.data() + filled, std::size_t(std::min(kPiece, out.size() - filled)));
        if (n < 0) {
            if (errno == EINTR) continue;
            return err(system_error(errno));
        }
        if (n == 0) break;
        filled += std::uint64_t(n);
    }
    if (filled > limit) return err(FileError{FileError::Kind::TooLarge, 0, {}});
    out.resize(std::size_t(filled));
    return out;
}

Result<std::string, FileError> read_file_head(const std::string& path, std::size_t count) {
    const Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0) return err(system_error(errno));
    std::string out(count, '\0');
    std::size_t got = 0;
    while (got < out.size()) {
        const ssize_t n = ::read(fd.get(), out.data() + got, out.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            // A pipe with nothing in it yet: what came so far is the head.
            if (errno == EAGAIN) break;
            return err(system_error(errno));
        }
        if (n == 0) break;
        got += std::size_t(n);
    }
    out.resize(got);
    return out;
}

// [SECTION] Writing

namespace {

// Our temporary files are named ".{file name}.~tarvekpp.{process id}.{6 letters}", the file name cut
// short so that the whole fits NAME_MAX: a kill during a write leaves one behind, which the next write
// of the same file removes once its process has gone.
constexpr std::string_view kTempTag = ".~tarvekpp.";
constexpr std::size_t kNameMax = 255;

// The file a write replaces: the final target of a symbolic link (the link itself stays a link), else
// the path.
std::string write_target(const std::string& path) {
    std::string at = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
        std::string link(4096, '\0');
        const ssize_t n = ::readlink(at.c_str(), link.data(), link.size());
        if (n <= 0 || std::size_t(n) >= link.size()) return at;
        link.resize(std::size_t(n));
        if (link.front() != '/')
            if (const auto slash = at.find_last_of('/'); slash != std::string::npos)
                link = at.substr(0, slash + 1) + link;
        at = std::move(link);
    }
    return at;
}

// ".{name}.~tarvekpp." with the name cut (at a character boundary) so that a process id and six letters
// still fit NAME_MAX.
std::string temp_prefix(std::string_view name) {
    const std::size_t room = kNameMax - 1 - kTempTag.size() - 10 - 1 - 6;
    if (name.size() > room) {
        std::size_t cut = room;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
            --cut;
        name = name.substr(0, cut);
    }
    return fmt::format(".{}{}", name, kTempTag);
}

// Removes the temporary files of earlier writes of the same file whose process is gone.
void remove_stale_temps(const std::string& folder, const std::string& prefix) {
    DIR* d = ::opendir(folder.c_str());
    if (!d) return;
    const int dfd = ::dirfd(d);
    while (const dirent* ent = ::readdir(d)) {
        const std::string_view name = ent->d_name;
        if (!name.starts_with(prefix)) continue;
        const std::string_view rest = name.substr(prefix.size());
        const std::size_t dot = rest.find('.');
        if (dot == 0 || dot == std::string_view::npos || rest.size() - dot - 1 != 6) continue;
        long pid = 0;
        bool digits = dot <= 10;
        for (std::size_t i = 0; i < dot && digits; ++i) {
            digits = rest[i] >= '0' && rest[i] <= '9';
            pid = pid * 10 + (rest[i] - '0');
        }
        if (!digits || pid <= 0 || pid == long(::getpid())) continue;
        if (::kill(pid_t(pid), 0) == 0 || errno != ESRCH) continue;
        ::unlinkat(dfd, ent->d_name, 0);
    }
    ::closedir(d);
}

} // namespace

Result<void, std::string> write_file_atomically(const std::string& path_in, std::string_view bytes,
                                                const std::function<bool(std::uint64_t)>& keep_going) {
    // Through a symbolic link to the file it names, which keeps its place.
    const std::string path = write_target(path_in);
    const auto slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const std::string prefix = temp_prefix(slash == std::string::npos ? path : path.substr(slash + 1));
    remove_stale_temps(folder, prefix);
    // The old file's permissions are kept; a new file gets those the umask leaves of rw-rw-rw-.
    struct stat old;
    const bool replacing = ::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device entropy;
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        std::string letters(6, 'a');
        for (char& c : letters)
            c = kLetters[entropy() % (sizeof kLetters - 1)];
        temp = fmt::format("{}/{}{}.{}", folder, prefix, ::getpid(), letters);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return err(std::string(std::strerror(errno)));
    }
    if (fd < 0) return err(std::string(std::strerror(EEXIST)));
    auto fail = [&](std::string text) -> Result<void, std::string> {
        ::close(fd);
        ::unlink(temp.c_str());
        return err(std::move(text));
    };
    if (replacing) {
        // The old file's group where the user may give it (a shared project folder); else ours.
        if (old.st_gid != ::getegid() && ::fchown(fd, uid_t(-1), old.st_gid) != 0) errno = 0;
        ::fchmod(fd, old.st_mode & 07777);
    }
    const std::size_t chunk = keep_going ? std::max<std::size_t>(bytes.size() / 4, 1) : std::size_t(1) << 30;
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, std::min(bytes.size() - done, chunk));
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(std::strerror(errno));
        }
        done += std::size_t(n);
        if (keep_going && !keep_going(done)) return fail("interrupted");
    }
    if (::fsync(fd) != 0) return fail(std::strerror(errno));
    if (::close(fd) != 0) {
        const int e = errno;
        ::unlink(temp.c_str());
        return err(std::string(std::strerror(e)));
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int e = errno;
        ::unlink(temp.c_str());
        return err(std::string(std::strerror(e)));
    }
    // The rename itself reaches the disk with the folder.
    if (const int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return {};
}

} // namespace tarvek
