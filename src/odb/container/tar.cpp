/*
 * Parses tar headers from an archive held in memory into TarMember records that point into the
 * archive instead of copying data. read_tar carries state across iterations: a pending path and
 * long name, used up by the next regular or special member, and a pending size that overrides the
 * next header's size field. parse_tar_number and tar_checksum_ok validate each 512-byte block,
 * tar_entry_name builds the plain header name, and parse_extended pulls path and size out of 'x'
 * record data. A bad header returns an error. An unsupported type becomes a finding and reading
 * goes on, while a regular file cut off at the end stops the read with the members gathered so
 * far.
 */
#include "odb/container/tar.h"

#include <algorithm>
#include <fmt/format.h>

#include "base/text.h"

// Call flow: read_tar walks the headers from the start. Each header is checked (checksum, size), its
// data located, and its type decides: a regular file is listed, a folder is dropped, 'L' and 'x'
// records set pending names and sizes for the next header, anything else is reported and skipped.
// Every position is computed with checked arithmetic: a size near 2^64 ends the reading instead of
// wrapping back to an earlier header.

namespace tarvek::odb {

namespace {

// Every header and every data area is aligned to this block size.
constexpr std::size_t kBlock = 512;
constexpr std::string_view kKind = "tar";

// Offsets follow the header layout used below: name at 0, size at 124, checksum at 148, type at
// 156, magic at 257, prefix at 345.
std::string_view field(std::string_view block, std::size_t off, std::size_t len) {
    return block.substr(off, len);
}

// Fields need not end in NUL: a full 100-byte name keeps all 100 bytes.
std::string_view until_nul(std::string_view s) {
    const std::size_t z = s.find('\0');
    return z == std::string_view::npos ? s : s.substr(0, z);
}

// Stores the sum only when it fits; on overflow out is left untouched.
bool checked_add(std::uint64_t a, std::uint64_t b, std::uint64_t& out) {
    if (a > UINT64_MAX - b) return false;
    out = a + b;
    return true;
}

// has_size records that a size key appeared even when its value did not parse; in that case size
// is empty.
struct ExtendedRecords {
    std::optional<std::string> path;
    bool has_size = false;
    std::optional<std::uint64_t> size;
};

// Reads "<length> <key>=<value>\n" records; a malformed length stops the reading and keeps what came
// before it.
ExtendedRecords parse_extended(std::string_view data) {
    ExtendedRecords out;
    std::size_t start = 0;
    while (start < data.size()) {
        std::string_view rest = data.substr(start);
        const std::size_t space = rest.find(' ');
        if (space == std::string_view::npos) break;
        std::string_view len_text = rest.substr(0, space);
        if (!is_valid_utf8(len_text)) break;
        auto len = parse_unsigned_decimal(len_text);
        // A record's length counts its digits, the space, the body and the newline, so it must
        // exceed the digits plus one and fit in what is left. For example, "12 path=a/b\n" has 2
        // digits and length 12.
        if (!len || *len <= std::uint64_t(len_text.size()) + 1 || *len > rest.size()) break;
        // The body is the length minus the digits and the space; the trailing newline is removed
        // next.
        std::string_view body = rest.substr(space + 1, std::size_t(*len) - space - 1);
        if (!body.empty() && body.back() == '\n') body.remove_suffix(1);
        const std::size_t eq = body.find('=');
        if (eq != std::string_view::npos) {
            std::string key = utf8_lossy(body.substr(0, eq));
            // Only path and size are kept. A later record with the same key overrides an earlier
            // one, and a record without '=' is skipped.
            std::string value = utf8_lossy(body.substr(eq + 1));
            if (key == "path") {
                out.path = std::move(value);
            } else if (key == "size") {
                out.has_size = true;
                out.size = parse_unsigned_decimal(value);
            }
        }
        start += std::size_t(*len);
    }
    return out;
}

} // namespace

// An empty field reads as 0. In base-256 the top bit of the first byte flags binary and its low
// seven bits begin the big-endian value, so 0x80 0x01 0x00 gives 256. The guard rejects a shift
// that would lose bits.
std::optional<std::uint64_t> parse_tar_number(std::string_view f) {
    if (f.empty()) return 0;
    const auto* b = reinterpret_cast<const unsigned char*>(f.data());
    if (b[0] & 0x80) {
        std::uint64_t v = b[0] & 0x7F;
        for (std::size_t i = 1; i < f.size(); ++i) {
            if (v > (UINT64_MAX >> 8)) return std::nullopt;
            v = (v << 8) | b[i];
        }
        return v;
    }
    // Leading spaces are skipped, and a field that is blank or starts with NUL reads as 0. Digits
    // stop at NUL or space, so "0000644 \0" gives 420.
    std::size_t i = 0;
    while (i < f.size() && f[i] == ' ')
        ++i;
    if (i == f.size() || f[i] == '\0') return 0;
    std::uint64_t v = 0;
    for (; i < f.size() && f[i] != '\0' && f[i] != ' '; ++i) {
        // Any other character, such as 8 or a letter, fails the whole field.
        if (f[i] < '0' || f[i] > '7') return std::nullopt;
        if (v > (UINT64_MAX >> 3)) return std::nullopt;
        v = (v << 3) | std::uint64_t(f[i] - '0');
    }
    return v;
}

// The eight checksum bytes count as spaces (0x20) in the sum, since the stored value covers the
// header with that field blank.
bool tar_checksum_ok(std::string_view header) {
    if (header.size() < kBlock) return false;
    auto stored = parse_tar_number(field(header, 148, 8));
    if (!stored) return false;
    std::uint64_t unsigned_sum = 0;
    std::int64_t signed_sum = 0;
    for (std::size_t i = 0; i < kBlock; ++i) {
        const bool in_checksum = i >= 148 && i < 156;
        const unsigned char u = in_checksum ? 0x20 : static_cast<unsigned char>(header[i]);
        unsigned_sum += u;
        signed_sum += static_cast<signed char>(u);
    }
    if (*stored == unsigned_sum) return true;
    // Old tar programs summed the bytes as signed chars.
    return signed_sum >= 0 && *stored == std::uint64_t(signed_sum);
}

// The prefix is used only when the magic field begins with ustar and the prefix is non-empty:
// prefix "a/b" and name "c.txt" give "a/b/c.txt".
std::string tar_entry_name(std::string_view header) {
    std::string_view name = until_nul(field(header, 0, 100));
    if (field(header, 257, 5) == "ustar") {
        std::string_view prefix = until_nul(field(header, 345, 155));
        if (!prefix.empty()) return fmt::format("{}/{}", utf8_lossy(prefix), utf8_lossy(name));
    }
    return utf8_lossy(name);
}

// Reads from the archive's first header.
Result<std::vector<TarMember>, OdbError> read_tar(std::string_view archive, std::string_view name,
                                                  std::uint64_t max_files, Diagnostics& findings) {
    return read_tar(archive, 0, name, max_files, findings);
}

Result<std::vector<TarMember>, OdbError> read_tar(std::string_view archive, std::uint64_t start,
                                                  std::string_view name, std::uint64_t max_files,
                                                  Diagnostics& findings) {
    std::vector<TarMember> members;
    const std::uint64_t len = archive.size();
    // With less than one block left after start there is nothing to read. A non-empty leftover
    // shorter than a block is reported as truncated, while a start exactly at the end is silent.
    if (start > len || len - start < kBlock) {
        if (len > start)
            push_warning_text(findings, "tar.truncated", name, std::nullopt,
                              "The archive ends abruptly; it may be incomplete");
        return members;
    }

    std::optional<std::string> pending_path;
    std::optional<std::string> pending_long_name;
    bool has_pending_size = false;
    std::uint64_t pending_size = 0;
    std::uint64_t pos = start;
    // A 32-byte zero chunk, compared 16 times, checks a whole block for the end-of-archive marker.
    static constexpr std::string_view kZeroBlock(
        "\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 32);

    // Takes the name of a regular or special member: extended path, else long name, else the header's.
    auto take_name = [&](std::string_view header) {
        std::string out;
        // Only the pending name that was chosen is cleared after use.
        if (pending_path) {
            out = std::move(*pending_path);
            pending_path.reset();
        } else if (pending_long_name) {
            out = std::move(*pending_long_name);
            pending_long_name.reset();
        } else {
            out = tar_entry_name(header);
        }
        return out;
    };

    for (;;) {
        // Invariant: pos + 512 <= len.
        const std::string_view header = archive.substr(std::size_t(pos), kBlock);
        bool all_zero = true;
        for (std::size_t i = 0; i < kBlock && all_zero; i += kZeroBlock.size())
            all_zero = header.substr(i, kZeroBlock.size()) == kZeroBlock;
        // The first all-zero block ends the archive; a second terminating block is not required.
        if (all_zero) break;

        // A bad checksum aborts the whole read, unlike a cut-off member, which keeps what came
        // before.
        if (!tar_checksum_ok(header))
            return err(OdbError::damaged(name, kKind, fmt::format("bad header checksum at offset {}", pos)));

        std::uint64_t size = 0;
        // A size from an 'x' record replaces this header's size field and is used only once.
        if (has_pending_size) {
            size = pending_size;
            has_pending_size = false;
        } else {
            auto parsed = parse_tar_number(field(header, 124, 12));
            if (!parsed)
                return err(OdbError::damaged(name, kKind, fmt::format("bad size field at offset {}", pos)));
            size = *parsed;
        }
        const std::uint64_t data_start = pos + kBlock;
        std::uint64_t data_end = 0;
        if (!checked_add(data_start, size, data_end))
            return err(OdbError::damaged(name, kKind, "entry size out of range"));
        // data_inside is false when the data runs past the archive's end; each type below decides
        // whether that matters.
        const bool data_inside = data_end <= len;

        const char type = header[156];
        switch (type) {
        // Types '0', '7' and NUL are regular files. A cut-off one ends the read, returning the
        // members so far as a success.
        case '0':
        case '7':
        case '\0': {
            std::string member = take_name(header);
            if (!data_inside) {
                push_error(findings, "tar.truncated", name, std::nullopt,
                           fmt::format("{} is cut off at the end of the archive; it was skipped", member));
                return members;
            }
            // The limit is checked before adding, so exactly max_files members are accepted and
            // one more fails.
            if (members.size() >= max_files)
                return err(
                    OdbError::too_many(fmt::format("{}: number of tar entries", name), max_files, "entries"));
            members.push_back({std::move(member), data_start, size});
            break;
        }
        // A folder is not listed, and any pending names are dropped with it; a pending size was
        // already used by this header.
        case '5':
            pending_path.reset();
            pending_long_name.reset();
            break;
        // 'K' and 'g' records are skipped without touching the pending state.
        case 'K':
        case 'g':
            break;
        case 'L':
            // A cut-off long-name record clears the pending name instead of taking a partial one.
            if (!data_inside) {
                pending_long_name.reset();
            } else {
                std::string_view data = archive.substr(std::size_t(data_start), std::size_t(size));
                pending_long_name = utf8_lossy(until_nul(data));
            }
            break;
        case 'x':
            // A path or size from a cut-off extended header is not applied, and neither is a size
            // key whose value did not parse.
            if (data_inside) {
                ExtendedRecords rec =
                    parse_extended(archive.substr(std::size_t(data_start), std::size_t(size)));
                if (rec.path) pending_path = std::move(rec.path);
                if (rec.has_size && rec.size) {
                    has_pending_size = true;
                    pending_size = *rec.size;
                }
            }
            break;
        default: {
            std::string member = take_name(header);
            // Types '1' and '2' are reported as links and every other type as a special file; each
            // uses up a pending name.
            const std::string_view kind = type == '1'   ? "hard link"
                                          : type == '2' ? "symbolic link"
                                                        : "special file";
            push_warning(findings, "tar.skipped_entry", name, std::nullopt,
                         fmt::format("{} was skipped: it is a {}, not a regular file", member, kind));
            break;
        }
        }

        // The next header follows the data padded to a whole block; any overflow means "past the end".
        const std::uint64_t padded_size = size % kBlock == 0 ? size : size + (kBlock - size % kBlock);
        std::uint64_t next = 0, next_end = 0;
        if (size > padded_size || !checked_add(data_start, padded_size, next) ||
            !checked_add(next, kBlock, next_end) || next_end > len) {
            // Overflow ends the read silently. Otherwise a partial block left after the data is
            // reported as truncated, while data ending exactly at the archive's end is silent.
            const bool overflowed = size > padded_size || !checked_add(data_start, padded_size, next);
            if (!overflowed && next < len)
                push_warning_text(findings, "tar.truncated", name, std::nullopt,
                                  "The archive ends abruptly; it may be incomplete");
            break;
        }
        // pos advances only when a full next header fits, which keeps the invariant at the top of
        // the loop.
        pos = next;
    }
    return members;
}

} // namespace tarvek::odb
