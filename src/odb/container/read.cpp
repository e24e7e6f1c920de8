#include "odb/container/container.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <fmt/format.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "base/ascii.h"
#include "base/pages.h"
#include "base/text.h"
#include "odb/container/disk_file.h"
#include "odb/container/lzw.h"
#include "odb/container/zip.h"

// Call flow: read_entry fetches the stored bytes by the entry's source (archive slice, archive slice
// inflated again, ZIP member, file on disk), then unpacks a compressed entry by its magic; read_text takes
// those bytes over as text (ASCII and UTF-8 as they are, anything else converted from Latin-1).

namespace tarvek::odb {

namespace {

std::string system_text(int e) {
    return std::generic_category().message(e);
}

bool has_magic(const Bytes& b, unsigned char b0, unsigned char b1) {
    return b.size() >= 2 && static_cast<unsigned char>(b[0]) == b0 && static_cast<unsigned char>(b[1]) == b1;
}

// The bytes of an archive slice, checked against the entry limit and the archive's bounds.
Result<std::string_view, OdbError> slice_bytes(const ArchiveSlice& slice, const std::string& stored,
                                               std::uint64_t limit) {
    if (slice.size > limit) return err(OdbError::too_large(fmt::format("{}: entry size", stored), limit));
    const std::uint64_t archive_size = slice.archive ? slice.archive->size() : 0;
    if (slice.offset > UINT64_MAX - slice.size || slice.offset + slice.size > archive_size)
        return err(OdbError::damaged(stored, "archive", "entry out of bounds"));
    return std::string_view(slice.archive->data() + slice.offset, std::size_t(slice.size));
}

// How the bytes of an entry read as text: ASCII and valid UTF-8 as they are (nothing returned; UTF-8
// with a Note), anything else converted from Latin-1 (returned, with a Note).
std::optional<std::string> decode_text(std::string_view text, const Container& container,
                                       std::string_view path, Diagnostics& findings) {
    if (is_ascii(text)) return std::nullopt;

    const std::string file = container.find_entry(path).value_or(std::string(path));
    if (is_valid_utf8(text)) {
        push_note(findings, "text.utf8", file, std::nullopt,
                  "The file contains accented or non-Latin characters (UTF-8); they are shown as written");
        return std::nullopt;
    }
    push_note(findings, "text.latin1", file, std::nullopt,
              "The file is not UTF-8; it was read as Western European text (Latin-1)");
    std::size_t high = 0;
    for (char c : text)
        high += static_cast<unsigned char>(c) >= 0x80;
    std::string out;
    out.reserve(text.size() + high);
    for (char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x80) {
            out.push_back(c);
        } else {
            out.push_back(static_cast<char>(0xC0 | (u >> 6)));
            out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
        }
    }
    return out;
}

} // namespace

Result<Bytes, OdbError> read_disk_file(const std::string& file, std::string_view path, std::uint64_t limit) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return err(OdbError::io(path, system_text(errno)));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st;
    if (::fstat(fd, &st) != 0) return err(OdbError::io(path, system_text(errno)));
    // A pipe or device put in the file's place would block or never end.
    if (!S_ISREG(st.st_mode)) return err(OdbError::io(path, "not a regular file"));
    const std::uint64_t reported = st.st_size > 0 ? std::uint64_t(st.st_size) : 0;
    const std::string too_large_what = fmt::format("{}: file size", path);
    if (reported > limit) return err(OdbError::too_large(too_large_what, limit));

    const std::uint64_t cap = limit == UINT64_MAX ? limit : limit + 1;
    Bytes out;
    // One byte more than reported, so that reading to the end needs no second allocation.
    out.reserve(std::size_t(std::min(cap, reported + 1)));
    advise_huge_pages(out.data(), out.capacity());
    out.resize(std::size_t(std::min(cap, reported + 1)));
    std::uint64_t filled = 0;
    for (;;) {
        if (filled == out.size()) {
            if (filled >= cap) break;
            out.resize(
                std::size_t(std::min<std::uint64_t>(cap, std::max<std::uint64_t>(filled * 2, 64 * 1024))));
        }
        const ssize_t n = ::read(fd, out.data() + filled, out.size() - filled);
        if (n < 0) {
            if (errno == EINTR) continue;
            return err(OdbError::io(path, system_text(errno)));
        }
        if (n == 0) break;
        filled += std::uint64_t(n);
    }
    if (filled > limit) return err(OdbError::too_large(too_large_what, limit));
    out.resize(std::size_t(filled));
    return out;
}

Result<Bytes, OdbError> Container::read_entry(std::string_view path) const {
    const ContainerEntry* entry = lookup(path);
    if (!entry) return err(OdbError::not_found(path));
    if (limits_.stop.stop_requested()) return err(OdbError::cancelled(entry->path));
    const std::string& stored = entry->path;
    const std::uint64_t limit = limits_.max_entry_size;

    Bytes bytes;
    if (const auto* slice = std::get_if<ArchiveSlice>(&entry->source)) {
        auto r = slice_bytes(*slice, stored, limit);
        if (!r) return err(std::move(r).error());
        bytes.assign(*r);
    } else if (const auto* packed = std::get_if<PackedSlice>(&entry->source)) {
        if (packed->slice.size > limit)
            return err(OdbError::too_large(fmt::format("{}: entry size", stored), limit));
        if (!packed->index) return err(OdbError::damaged(stored, "archive", "entry out of bounds"));
        auto r = gzip_index_read(*packed->index, packed->slice.offset, packed->slice.size, stored);
        if (!r) return err(std::move(r).error());
        bytes = std::move(*r);
    } else if (const auto* zip = std::get_if<ZipMemberSource>(&entry->source)) {
        const std::string_view archive = zip->archive ? std::string_view(*zip->archive) : std::string_view();
        auto r = read_zip_entry(archive, zip->member, stored, limit, limits_.stop);
        if (!r) return err(std::move(r).error());
        bytes = std::move(*r);
    } else {
        auto r = read_disk_file(std::get<DiskFile>(entry->source).path, stored, limit);
        if (!r) return err(std::move(r).error());
        bytes = std::move(*r);
    }

    if (!entry->compressed) return bytes;
    // A .Z name is only a hint: the first bytes decide how it is unpacked.
    if (has_magic(bytes, 0x1F, 0x9D)) return decode_lzw(bytes, limit, stored, limits_.stop);
    if (has_magic(bytes, 0x1F, 0x8B))
        return gunzip(bytes, limit, stored, fmt::format("{}: decompressed size", stored), nullptr, nullptr,
                      limits_.stop);
    return err(OdbError::damaged(stored, "UNIX compress (.Z)", "missing 1f 9d magic"));
}

Result<std::string, OdbError> Container::read_text(std::string_view path, Diagnostics& findings) const {
    auto bytes = read_entry(path);
    if (!bytes) return err(std::move(bytes).error());
    if (std::optional<std::string> converted = decode_text(*bytes, *this, path, findings)) return *converted;
    return std::move(*bytes);
}

Result<SharedText, OdbError> Container::read_text_shared(std::string_view path, Diagnostics& findings) const {
    const ContainerEntry* entry = lookup(path);
    if (!entry) return err(OdbError::not_found(path));
    if (limits_.stop.stop_requested()) return err(OdbError::cancelled(entry->path));
    SharedText out;
    const auto* slice = std::get_if<ArchiveSlice>(&entry->source);
    if (slice && !entry->compressed) {
        auto r = slice_bytes(*slice, entry->path, limits_.max_entry_size);
        if (!r) return err(std::move(r).error());
        out.holder = slice->archive;
        out.text = *r;
    } else {
        auto bytes = read_entry(path);
        if (!bytes) return err(std::move(bytes).error());
        out.holder = std::make_shared<const Bytes>(std::move(*bytes));
        out.text = *out.holder;
    }
    if (std::optional<std::string> converted = decode_text(out.text, *this, path, findings)) {
        out.holder = std::make_shared<const Bytes>(std::move(*converted));
        out.text = *out.holder;
    }
    return out;
}

} // namespace tarvek::odb
