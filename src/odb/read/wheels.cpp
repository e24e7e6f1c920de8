/*
 * Reads an aperture dcodes file line by line through FontLines and split_font_line, turning each
 * DCODE line into a Dcode. A line is skipped with a `dcodes.syntax` warning unless its first word
 * is DCODE followed by a readable number and a second word follows.
 */
#include "odb/read/wheels.h"

#include <fmt/format.h>

#include "base/text.h"
#include "odb/read/font.h"
#include "odb/text/findings.h"
#include "odb/text/numbers.h"

namespace tarvek::odb {

std::vector<Dcode> read_dcodes(std::string_view text, std::string_view file, Diagnostics& findings) {
    FindingSink sink(findings);
    std::vector<Dcode> dcodes;
    FontLines lines(text);
    std::string_view line;
    std::uint32_t number = 0;
    while (lines.next(line, number)) {
        const auto words = split_font_line(line);
        std::optional<std::uint32_t> code;
        // The size check needs at least one character after DCODE. For example, "DCODE12 r10"
        // gives code 12 and symbol "r10", while "DCODE r10" is rejected.
        if (words.size() >= 2 && words[0].size() > 5 && eq_ignore_case(words[0].substr(0, 5), "DCODE"))
            code = parse_uint32(words[0].substr(5));
        if (!code) {
            sink.warning("dcodes.syntax", file, number,
                         fmt::format("Could not read the aperture line {}", quote_text(line)));
            continue;
        }
        Dcode d;
        d.number = *code;
        d.symbol = std::string(words[1]);
        if (words.size() >= 3) d.size = parse_odb_number(words[2], file, number, sink).value_or(0.0);
        d.mirror = words.size() >= 4 && !eq_ignore_case(words[3], "no_mirror");
        d.line = number;
        dcodes.push_back(std::move(d));
    }
    return dcodes;
}

} // namespace tarvek::odb
