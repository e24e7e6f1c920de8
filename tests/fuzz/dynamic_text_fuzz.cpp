// Dynamic fields and Code 39 on arbitrary text: expansion, encoding, bars, text stroking and the
// barcode layout never crash, stay bounded and keep their invariants.
//
// Input: byte 0 flags (full ASCII, check character, clock present, background, readable line, line
// below, stroke version 1), bytes 1-8 the local time in milliseconds, bytes 9-10 the anchor, the rest
// the text.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "board/dynamic/barcode.h"
#include "board/dynamic/code39.h"
#include "board/dynamic/dynamic_text.h"
#include "board/text_stroke.h"

using namespace tarvek;
using namespace tarvek::board;

namespace {

// Builds a six-glyph font whose glyphs each hold two copies of one stroke; k grows by 0.01 per
// glyph, so glyphs differ: the third, 'A', gets x1 = -0.08 and y2 = 0.18, and U+00E9 gives a glyph
// outside ASCII.
odb::OdbFont make_font() {
    odb::OdbFont f;
    f.xsize = 0.3;
    f.ysize = 0.3;
    const char32_t chars[] = {U'0', U'1', U'A', U'$', U'/', U'\u00E9'};
    double k = 0;
    for (const char32_t c : chars) {
        odb::FontStroke s;
        s.x1 = -0.1 + k;
        s.y1 = -0.1;
        s.x2 = 0.1;
        s.y2 = 0.2 - k;
        s.width = 0.012;
        f.chars.push_back(odb::FontChar{c, {s, s}, 1});
        k += 0.01;
    }
    return f;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The flag byte, eight time bytes and two anchor bytes need 11 bytes; shorter inputs are
    // skipped.
    if (size < 11) return 0;
    const std::uint8_t flags = data[0];
    std::int64_t ms = 0;
    // memcpy reads the eight bytes in host byte order without an unaligned load.
    std::memcpy(&ms, data + 1, sizeof ms);
    // The anchor bytes are read as signed, so byte 0xFF gives ax = -1.37 and byte 10 gives ay =
    // -9.0; ax stays within -175.36 to 173.99.
    const double ax = double(std::int8_t(data[9])) * 1.37, ay = double(std::int8_t(data[10])) * -0.9;
    const std::string_view text(reinterpret_cast<const char*>(data + 11), size - 11);

    LoadTime time = load_time_from_local_ms(ms);
    // Flag bit 4 overrides whether the clock counts as present, whatever the time bytes say.
    time.present = (flags & 4) != 0;
    const DynamicTextSource source{time, "JOB-$$JOB", "pcb", "$$LAYER"};
    const std::string expanded = expand_dynamic_text(text, source, TextAnchor{ax, ay});
    // Text without "$$" holds no field, so expansion must return it unchanged.
    if (text.find("$$") == std::string_view::npos && expanded != text) std::abort();
    // Growth is capped at the larger of 64 KiB and the text's own size: a 10-byte text may reach
    // 65546 bytes, a 100 KiB text 200 KiB.
    if (expanded.size() > text.size() + std::max(std::size_t(64) << 10, text.size())) std::abort();

    const bool full = (flags & 1) != 0, check = (flags & 2) != 0;
    const std::string encoded = code39_encode(expanded, full, check);
    for (const char c : encoded)
        if (!code39_index(static_cast<unsigned char>(c))) std::abort();
    // With a check character requested, even empty input must encode to something.
    if (check && encoded.empty()) std::abort();
    const std::vector<Code39Bar> bars = code39_bars(encoded);
    // Each encoded character plus two more symbols gives five bars apiece: "AB" gives 4 symbols
    // and 20 bars.
    if (bars.size() != (encoded.size() + 2) * 5) std::abort();
    // Four symbols must end at 17 * 4 - 2 = 66; the values are whole numbers, so the exact double
    // comparison holds.
    if (bars.back().end != 17.0 * double(encoded.size() + 2) - 2) std::abort();

    const odb::OdbFont font = make_font();
    std::vector<GeometryPrimitive> strokes;
    Transform t;
    // Byte 9 is reused unsigned here, so the angle runs from 0 to 255.
    t.angle = double(data[9]);
    t.mirror = (flags & 32) != 0;
    stroke_text(&font, expanded, (flags & 64) ? 1 : 0, t, strokes, 1e6, 1.5e6, 1.0);
    if (strokes.size() > kMaxTextStrokes) std::abort();

    odb::BarcodeData b;
    b.x = ax;
    b.y = ay;
    b.width = 0.1;
    b.height = 5;
    b.full_ascii = full;
    b.checksum = check;
    b.background = (flags & 8) != 0;
    b.human_readable = (flags & 16) != 0;
    b.position = (flags & 128) ? 'B' : 'T';
    b.orientation.angle = double(data[10]);
    std::vector<GeometryPiece> pieces;
    // The barcode gets the raw text together with the dynamic source, not the expanded string.
    layout_barcode(b, text, 1e6, t, false, &font, source, pieces);
    // Layout must give one or two pieces, and the last must not be negative.
    if (pieces.empty() || pieces.size() > 2) std::abort();
    if (pieces.back().negative) std::abort();
    return 0;
}
