/*
 * Turns a container entry into bytes or text for callers. Container::read_entry finds the entry by
 * path, checks for cancellation, and branches on the variant held in entry->source; each branch
 * applies limits_.max_entry_size before it returns bytes it owns. read_text runs decode_text over
 * read_entry's result. read_text_shared skips the copy for an uncompressed archive slice: its text
 * points into the archive buffer, which holder keeps alive. decode_text is the only place that
 * judges the text encoding, and it adds its notes to the caller's Diagnostics.
 */
#include "odb/container/container.h"

#include <algorithm>
#include <fmt/format.h>
#include <memory>
#include <optional>

#include "base/ascii.h"
#include "base/file.h"
#include "base/text.h"
#include "odb/container/disk_file.h"
#include "odb/container/lzw.h"
#include "odb/container/zip.h"

// Call flow: read_entry fetches the stored bytes by the entry's source (archive slice, archive slice
// inflated again, ZIP member, file on disk), then unpacks a compressed entry by its magic; read_text takes
// those bytes over as text (ASCII and UTF-8 as they are, anything else converted from Latin-1).

namespace tarvek::odb {

namespace {

// True when b starts with the two given bytes. Fewer than two bytes never match, so an empty or
// one-byte compressed entry falls through to the missing-magic error in read_entry.
bool has_magic(const Bytes& b, unsigned char b0, unsigned char b1) {
    return b.size() >= 2 && static_cast<unsigned char>(b[0]) == b0 && static_cast<unsigned char>(b[1]) == b1;
}

// The bytes of an archive slice, checked against the entry limit and the archive's bounds.
Result<std::string_view, OdbError> slice_bytes(const ArchiveSlice& slice, const std::string& stored,
                                               std::uint64_t limit) {
    // The size check runs before the bounds check, so an oversized entry reports too_large even
    // when it also lies past the archive's end.
    if (slice.size > limit) return err(OdbError::too_large(fmt::format("{}: entry size", stored), limit));
    // A slice with no archive counts as a zero-length archive for the bounds test that follows.
    const std::uint64_t archive_size = slice.archive ? slice.archive->size() : 0;
    // The first test catches offset + size wrapping past 2^64. With offset 2^64-10 and size 20,
    // the sum would wrap to 9 and pass the second test.
    if (slice.offset > UINT64_MAX - slice.size || slice.offset + slice.size > archive_size)
        return err(OdbError::damaged(stored, "archive", "entry out of bounds"));
    return std::string_view(slice.archive->data() + slice.offset, std::size_t(slice.size));
}

// How the bytes of an entry read as text: ASCII and valid UTF-8 as they are (nothing returned; UTF-8
// with a Note), anything else converted from Latin-1 (returned, with a Note).
std::optional<std::string> decode_text(std::string_view text, const Container& container,
                                       std::string_view path, Diagnostics& findings) {
    // Pure ASCII needs neither conversion nor a note. Returning nullopt tells callers to keep
    // their bytes unchanged.
    if (is_ascii(text)) return std::nullopt;

    // Notes name the entry as find_entry resolves it, falling back to the path the caller passed.
    const std::string file = container.find_entry(path).value_or(std::string(path));
    if (is_valid_utf8(text)) {
        push_note(findings, "text.utf8", file, std::nullopt,
                  "The file contains accented or non-Latin characters (UTF-8); they are shown as written");
        return std::nullopt;
    }
    push_note(findings, "text.latin1", file, std::nullopt,
              "The file is not UTF-8; it was read as Western European text (Latin-1)");
    // Each byte at 0x80 or above becomes two UTF-8 bytes, so counting them gives the exact output
    // size: 10 bytes with 3 high ones reserve 13.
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
            // A Latin-1 byte's value equals its code point, so the two-byte UTF-8 form is built
            // directly: 0xE9 gives 0xC3 (0xC0 | 3) and 0xA9 (0x80 | 0x29).
            out.push_back(static_cast<char>(0xC0 | (u >> 6)));
            out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
        }
    }
    return out;
}

} // namespace

// Reads a file from disk, capped at limit, and maps FileError kinds to OdbError. Oversize becomes
// too_large, a non-regular path becomes io with a fixed text, and every other kind carries the
// file error's own text. path, not file, names the entry in errors.
Result<Bytes, OdbError> read_disk_file(const std::string& file, std::string_view path, std::uint64_t limit) {
    auto bytes = read_file(file, limit);
    if (bytes) return std::move(bytes).value();
    const FileError& e = bytes.error();
    switch (e.kind) {
    case FileError::Kind::TooLarge:
        return err(OdbError::too_large(fmt::format("{}: file size", path), limit));
    case FileError::Kind::NotAFile:
        return err(OdbError::io(path, "not a regular file"));
    default:
        return err(OdbError::io(path, e.text()));
    }
}

// Cancellation is checked once, after the lookup and before any bytes are read. Errors name the
// entry's stored path rather than the caller's argument.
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
        // The limit applies to the slice size before gzip_index_read runs. A missing index reports
        // the same damage as an out-of-bounds slice.
        if (packed->slice.size > limit)
            return err(OdbError::too_large(fmt::format("{}: entry size", stored), limit));
        if (!packed->index) return err(OdbError::damaged(stored, "archive", "entry out of bounds"));
        auto r = gzip_index_read(*packed->index, packed->slice.offset, packed->slice.size, stored);
        if (!r) return err(std::move(r).error());
        bytes = std::move(*r);
    } else if (const auto* zip = std::get_if<ZipMemberSource>(&entry->source)) {
        // A null archive pointer passes an empty view, so the member is checked against an empty
        // archive.
        const std::string_view archive = zip->archive ? std::string_view(*zip->archive) : std::string_view();
        auto r = read_zip_entry(archive, zip->member, stored, limit, limits_.stop);
        if (!r) return err(std::move(r).error());
        bytes = std::move(*r);
    } else {
        // Any source that is not one of the three above must be a DiskFile; std::get throws
        // bad_variant_access otherwise.
        auto r = read_disk_file(std::get<DiskFile>(entry->source).path, stored, limit);
        if (!r) return err(std::move(r).error());
        bytes = std::move(*r);
    }

    // Uncompressed entries are returned as read. Compressed ones are decoded under the same limit,
    // so both the stored size and the unpacked size are capped.
    if (!entry->compressed) return bytes;
    // A .Z name is only a hint: the first bytes decide how it is unpacked.
    if (has_magic(bytes, 0x1F, 0x9D)) return decode_lzw(bytes, limit, stored, limits_.stop);
    if (has_magic(bytes, 0x1F, 0x8B))
        return gunzip(bytes, limit, stored, fmt::format("{}: decompressed size", stored), nullptr, nullptr,
                      limits_.stop);
    return err(OdbError::damaged(stored, "UNIX compress (.Z)", "missing 1f 9d magic"));
}

// When decode_text converts, the Latin-1 conversion is returned; otherwise the bytes that were
// read are moved out unchanged.
Result<std::string, OdbError> Container::read_text(std::string_view path, Diagnostics& findings) const {
    auto bytes = read_entry(path);
    if (!bytes) return err(std::move(bytes).error());
    if (std::optional<std::string> converted = decode_text(*bytes, *this, path, findings)) return *converted;
    return std::move(*bytes);
}

// Only an uncompressed archive slice is shared without copying: holder keeps the archive alive and
// text views into it. Every other source goes through read_entry and owns its bytes in a new
// holder.
Result<SharedText, OdbError> Container::read_text_shared(std::string_view path, Diagnostics& findings) const {
    const ContainerEntry* entry = lookup(path);
    if (!entry) return err(OdbError::not_found(path));
    // These checks repeat read_entry's because the shared-slice branch never calls it.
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
    // A Latin-1 conversion replaces both holder and text, so this result no longer holds a
    // reference to the shared archive.
    if (std::optional<std::string> converted = decode_text(out.text, *this, path, findings)) {
        out.holder = std::make_shared<const Bytes>(std::move(*converted));
        out.text = *out.holder;
    }
    return out;
}

} // namespace tarvek::odb
