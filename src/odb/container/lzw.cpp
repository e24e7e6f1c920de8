#include "odb/container/lzw.h"

#include <algorithm>
#include <fmt/format.h>
#include <vector>

// Call flow: decode_lzw checks the 3-byte header, then reads codes one by one. A code is either a
// literal, the clear code (block mode), an entry of the dictionary or the entry about to be defined
// (a string that extends itself). Strings are rebuilt backwards on a reusable stack.
//
// The dictionary grows with the entries defined (a short input pays for a short table, not for the
// 65,536 entries of the widest codes); a chain only ever follows entries already defined.
//
// The width grows when the next free entry no longer fits; a width change or a clear skips the rest of
// the current group of eight codes, as the compressor pads its output that way.

namespace tarvek::odb {

namespace {

constexpr std::string_view kKind = "UNIX compress (.Z)";

OdbError damaged(std::string_view path, std::string_view detail) {
    return OdbError::damaged(path, kKind, detail);
}

OdbError too_large(std::string_view path, std::uint64_t limit) {
    return OdbError::too_large(fmt::format("{}: decompressed size", path), limit);
}

} // namespace

Result<void, OdbError> append_limited(Bytes& out, std::string_view bytes, std::uint64_t limit,
                                      std::string_view path) {
    if (out.size() > limit || bytes.size() > limit - out.size()) return err(too_large(path, limit));
    out.append(bytes);
    return {};
}

Result<Bytes, OdbError> decode_lzw(std::string_view data, std::uint64_t limit, std::string_view path,
                                   const StopToken& stop) {
    if (data.size() <= 2) return err(damaged(path, "shorter than the 3-byte header"));
    const auto* in = reinterpret_cast<const unsigned char*>(data.data());
    if (in[0] != 0x1F || in[1] != 0x9D) return err(damaged(path, "bad magic"));
    const unsigned flags = in[2];
    const unsigned max_width = flags & 0x1F;
    if (max_width < 9 || max_width > 16)
        return err(damaged(path, fmt::format("maximum code width {} is outside 9..=16", max_width)));
    if ((flags & 0x60) != 0) return err(damaged(path, "reserved flag bits set"));
    const bool block_mode = (flags & 0x80) != 0;

    const unsigned char* codes = in + 3;
    const std::uint64_t code_bytes = data.size() - 3;
    const std::uint64_t total_bits = code_bytes * 8;
    const std::uint32_t n = 1u << max_width;

    // Entry `code` (256 and up) at [code - 256]: the code of its string without the last byte, and that byte.
    struct Entry {
        std::uint32_t prefix;
        unsigned char suffix;
    };
    std::vector<Entry> entries;

    std::uint32_t next_code = block_mode ? 257 : 256;
    unsigned width = 9;
    std::uint32_t max_code = 511;
    std::uint64_t position = 0;
    std::uint64_t group_start = 0;
    std::uint32_t old_code = 0;
    unsigned char last_byte = 0;
    bool first = true;

    Bytes out;
    // Three times the input is a fair first guess; a large limit alone never reserves much.
    const std::uint64_t guess = code_bytes > UINT64_MAX / 3 ? UINT64_MAX : code_bytes * 3;
    out.reserve(static_cast<std::size_t>(std::min(limit, guess)));
    std::string stack;

    // Skips to the end of the current group of eight codes of the width in force.
    auto align = [&] {
        const std::uint64_t group = 8ull * width;
        const std::uint64_t used = position - group_start;
        position = group_start + (used + group - 1) / group * group;
    };

    for (std::uint32_t codes_read = 0;; ++codes_read) {
        if ((codes_read & 0xFFF) == 0 && stop.stop_requested()) return err(OdbError::cancelled(path));
        if (next_code > max_code) {
            align();
            ++width;
            max_code = width < max_width ? (1u << width) - 1 : n;
            group_start = position;
        }
        if (position > total_bits || total_bits - position < width) break;

        const std::uint64_t byte = position / 8;
        std::uint32_t word = codes[byte];
        if (byte + 1 < code_bytes) word |= std::uint32_t(codes[byte + 1]) << 8;
        if (byte + 2 < code_bytes) word |= std::uint32_t(codes[byte + 2]) << 16;
        const std::uint32_t code = (word >> (position % 8)) & ((1u << width) - 1);
        position += width;

        if (first) {
            if (code >= 256) return err(damaged(path, "first code is not a literal"));
            if (out.size() >= limit) return err(too_large(path, limit));
            out.push_back(static_cast<char>(code));
            old_code = code;
            last_byte = static_cast<unsigned char>(code);
            first = false;
            continue;
        }
        if (block_mode && code == 256) {
            next_code = 256;
            align();
            width = 9;
            max_code = 511;
            group_start = position;
            continue;
        }
        if (code > next_code)
            return err(damaged(path, fmt::format("code {} is beyond the dictionary ({})", code, next_code)));

        stack.clear();
        std::uint32_t cur = code;
        if (code == next_code) {
            stack.push_back(static_cast<char>(last_byte));
            cur = old_code;
        }
        while (cur >= 256) {
            if (cur - 256 >= entries.size()) return err(damaged(path, "dictionary reference out of range"));
            const Entry& e = entries[cur - 256];
            stack.push_back(static_cast<char>(e.suffix));
            cur = e.prefix;
            if (stack.size() >= std::size_t(n) + 1) return err(damaged(path, "dictionary cycle"));
        }
        stack.push_back(static_cast<char>(cur));
        last_byte = static_cast<unsigned char>(cur);
        std::reverse(stack.begin(), stack.end());
        if (auto r = append_limited(out, stack, limit, path); !r) return err(std::move(r).error());

        if (next_code < n) {
            // Grows by one entry, or redefines one after a clear.
            if (next_code - 256 >= entries.size()) entries.resize(next_code - 256 + 1);
            entries[next_code - 256] = Entry{old_code, last_byte};
            ++next_code;
        }
        old_code = code;
    }
    return out;
}

} // namespace tarvek::odb
