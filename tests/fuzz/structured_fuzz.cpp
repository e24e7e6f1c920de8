// The line lexer, attribute settings, number grammars and the structured reader on arbitrary text.
// Checks the invariants callers rely on: views stay inside the text, lines only grow, the streaming
// lexer and lex_lines agree, the structured tree is at most 16 deep, findings stay bounded.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "odb/text/findings.h"
#include "odb/text/lexer.h"
#include "odb/text/numbers.h"
#include "odb/text/structured.h"
#include "odb/text/trim.h"
#include "odb/text/values.h"

using namespace tarvek::odb;

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

std::size_t depth(const std::vector<StructuredItem>& items) {
    std::size_t d = 0;
    for (const auto& item : items)
        if (const StructuredBlock* b = item.block()) d = std::max(d, 1 + depth(b->items));
    return d;
}

// The lines that start a logical (non-table) line, by the plain rule: rescan the joined text after
// each added line, at most 16 further lines.
std::vector<std::uint32_t> reference_starts(std::string_view text) {
    std::vector<std::uint32_t> starts;
    PhysicalLines lines(text);
    std::string_view raw;
    while (lines.next(raw)) {
        const std::uint32_t number = lines.number();
        const std::string_view line = tarvek::odb::trim_space(raw);
        if (line.empty() || line[0] == '#' || line[0] == '$' || line[0] == '@' || line[0] == '&') continue;
        starts.push_back(number);
        if (scan_quotes(line).state != QuoteScan::State::Open) continue;
        const PhysicalLines::Mark back = lines.mark();
        std::string_view next;
        bool joined = false;
        for (int k = 0; k < 16 && lines.next(next); ++k) {
            const std::string_view all(raw.data(), std::size_t(next.data() + next.size() - raw.data()));
            if (scan_quotes(tarvek::odb::trim_space(all)).state != QuoteScan::State::Open) {
                joined = true;
                break;
            }
        }
        if (!joined) lines.reset(back);
    }
    return starts;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto inside = [&](std::string_view v) {
        return v.empty() || (v.data() >= text.data() && v.data() + v.size() <= text.data() + text.size());
    };

    Diagnostics findings;
    const LexedFile lx = lex_lines(text, "f", findings);
    std::uint32_t last = 0;
    for (const RecordLine& r : lx.records) {
        check(r.line > last);
        last = r.line;
        check(inside(r.text) && inside(r.keyword));
        for (const RecordField& f : r.fields)
            check(inside(f.text));
        if (r.attributes) check(inside(*r.attributes));
        if (r.id) check(inside(*r.id));
        (void)parse_attribute_settings(r, "f", findings);
        for (const RecordField& f : r.fields) {
            const auto a = parse_odb_number(f.text, "f", r.line, findings);
            if (a) check(std::isfinite(*a));
            if (auto g = parse_symbol_number(f.text)) check(std::isfinite(*g));
            (void)parse_general_float(f.text);
            (void)parse_uint64(f.text);
            (void)parse_int32(f.text);
            // The fast path, where it applies, agrees with the general one bit for bit.
            if (auto fast = odb_number_fast(f.text)) {
                auto general = odb_number_general(f.text);
                check(general && std::memcmp(&*fast, &*general, sizeof(double)) == 0);
            }
        }
    }
    for (const KeyValue& kv : lx.settings)
        check(!kv.key.empty() && inside(kv.key) && inside(kv.value));

    // Logical lines start where the plain joining rule says.
    {
        std::vector<std::uint32_t> starts;
        for (const RecordLine& r : lx.records)
            starts.push_back(r.line);
        for (const KeyValue& kv : lx.settings)
            starts.push_back(kv.line);
        std::sort(starts.begin(), starts.end());
        check(starts == reference_starts(text));
    }

    // The streaming lexer gives the same lines.
    {
        Diagnostics again;
        FindingSink sink(again);
        LineLexer lexer(text, "f");
        LexedLine line;
        std::size_t records = 0;
        while (lexer.next(line, sink)) {
            if (line.kind != LexKind::Record) continue;
            check(records < lx.records.size());
            check(line.record.fields == lx.records[records].fields);
            check(line.record.line == lx.records[records].line);
            ++records;
        }
        check(records == lx.records.size());
    }

    // A tight bound still keeps one summary per group at most.
    {
        Diagnostics bounded;
        {
            FindingSink sink(bounded, 2);
            (void)lex_lines(text, "f", sink);
        }
        check(bounded.size() <= findings.size() + 4);
    }

    Diagnostics sfindings;
    const StructuredFile s = read_structured(text, "f", sfindings);
    check(depth(s.items) <= kMaxStructuredDepth);

    Diagnostics vfindings;
    const std::string_view head = std::string_view(text).substr(0, 80);
    (void)parse_yes_no(head);
    (void)file_units(head, std::nullopt, true, "f", 1, vfindings);
    check_odb_name(head, "layer", false, "f", 1, vfindings);
    return 0;
}
