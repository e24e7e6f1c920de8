// Features reader on arbitrary text: no crash, no unbounded growth, and every accessor of the result
// stays inside its side tables.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "odb/read/features.h"

using namespace tarvek::odb;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Diagnostics findings;
    // The whole input is read as one features file.
    const FeatureFile ff = read_features(text, "steps/pcb/layers/top/features", std::nullopt, findings);

    // Accessor results are summed into sink so the calls are not dropped.
    double sink = 0;
    std::size_t attrs = 0;
    for (std::size_t n = 0; n < ff.features.size(); ++n) {
        const Feature& f = ff.features[n];
        // Counted here and compared with the pool size below, the per-feature attribute ranges
        // must together cover exactly as many entries as ff.attrs holds.
        for (const FeatureAttr& a : ff.attributes(n)) {
            attrs++;
            // value(a) may be empty, and then adds nothing.
            if (auto v = ff.value(a)) sink += double(v->size());
        }
        switch (f.kind) {
        case FeatureKind::Line:
            sink += f.as_line().end_x;
            break;
        case FeatureKind::Pad:
            sink += f.as_pad().orientation.angle;
            break;
        case FeatureKind::Arc:
            sink += ff.arc(f).centre_x;
            break;
        case FeatureKind::Text:
            sink += double(ff.str(ff.text(f).text).size() + ff.str(ff.text(f).font).size());
            break;
        case FeatureKind::Barcode: {
            const BarcodeData& b = ff.barcode(f);
            sink += double(ff.str(b.name).size() + ff.str(b.text).size());
            // The et string is optional and only read when set.
            if (b.et) sink += double(ff.str(*b.et).size());
            break;
        }
        case FeatureKind::Surface:
            for (const PooledContour& c : ff.surface(f))
                for (const ContourSegment& s : ff.segments(c))
                    sink += s.end_x;
            break;
        default:
            // Kinds without a handled case must have no feature payload.
            if (ff.feature(n) != nullptr) __builtin_trap();
            break;
        }
    }
    if (attrs != ff.attrs.size()) __builtin_trap();
    (void)sink;

    // The same text as the records of EDA outlines.
    Diagnostics lex_findings;
    // The same bytes are lexed as records and read as contour areas starting with "CE".
    const LexedFile lexed = lex_lines(text, "eda/data", lex_findings);
    std::size_t i = 0;
    while (i < lexed.records.size()) {
        const ContourArea area = read_contour_area(lexed.records, i, "CE", "eda/data", lex_findings);
        // When an area does not move past i, stepping one record keeps the loop finite.
        i = area.next > i ? area.next : i + 1;
    }
    return 0;
}
