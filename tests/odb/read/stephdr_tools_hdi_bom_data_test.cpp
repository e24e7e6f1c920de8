// The step headers, drill tool files, HDI netlists and bills of materials of the real designs: one
// tool per TOOLS block, one panel repeat per STEP-REPEAT block, and no finding but the one a file
// deserves (a file that names no UNITS is told so).

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "odb/container/container.h"
#include "odb/read/bom.h"
#include "odb/read/hdi_netlist.h"
#include "odb/read/info.h"
#include "odb/read/read_test_support.h"
#include "odb/read/stephdr.h"
#include "odb/read/tools.h"
#include "support/test_support.h"

namespace tarvek::odb {
namespace {

namespace fs = std::filesystem;

// Path segments of an index key.
std::vector<std::string_view> segments(std::string_view key) {
    std::vector<std::string_view> out;
    std::size_t pos = 0;
    // The loop emits one segment per slash plus the remainder, so "steps/pcb/stephdr" gives three
    // segments. A key with a doubled or trailing slash gives an empty segment, and an empty key
    // gives one empty segment.
    while (true) {
        const std::size_t slash = key.find('/', pos);
        out.push_back(
            key.substr(pos, slash == std::string_view::npos ? std::string_view::npos : slash - pos));
        if (slash == std::string_view::npos) break;
        pos = slash + 1;
    }
    return out;
}

// The file kinds this test reads; None marks every other index key.
enum class Kind { None, Stephdr, Tools, Hdi, Bom };

// The match is on the exact segment count and case-sensitive names. For example,
// "steps/pcb/layers/drill/tools" has five segments with "layers" at index 2 and "tools" at index
// 4, so it is Tools.
Kind kind_of(std::string_view key) {
    const auto s = segments(key);
    if (s.size() < 3 || s[0] != "steps") return Kind::None;
    if (s.size() == 3 && s[2] == "stephdr") return Kind::Stephdr;
    if (s.size() == 5 && s[2] == "layers" && s[4] == "tools") return Kind::Tools;
    if (s.size() == 4 && s[2] == "eda" && s[3] == "hdi_netlist") return Kind::Hdi;
    if (s.size() == 5 && s[2] == "boms" && s[4] == "bom") return Kind::Bom;
    return Kind::None;
}

// Lines that, trimmed of blanks, start with `prefix` (counted independently of the readers).
std::uint64_t count_lines_starting(std::string_view text, std::string_view prefix, bool ignore_case) {
    std::uint64_t n = 0;
    std::size_t pos = 0;
    // The loop runs to pos equal to size, so a last line without '\n' is still checked. A trailing
    // '\n' only adds an empty line, which cannot match a non-empty prefix.
    while (pos <= text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        // Only leading spaces and tabs are trimmed; trailing text is never looked at.
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        if (line.size() >= prefix.size() &&
            (ignore_case ? eq_ignore_case(line.substr(0, prefix.size()), prefix)
                         : line.substr(0, prefix.size()) == prefix))
            ++n;
    }
    return n;
}

TEST(StepFilesRealData, HeadersToolsHdiAndBomsOfTheRealDesigns) {
    TARVEK_REQUIRE_DATA(data, "odb");
    for (const fs::path& source : test::design_sources(data)) {
        const std::string design = fs::relative(source, data).string();
        SCOPED_TRACE(design);
        const auto& opened = test::cached_container(source);
        ASSERT_TRUE(opened.ok()) << opened.error().text();
        const Container& c = opened.value();

        // The units the step and layer readers hand down: millimetres only when misc/info says so.
        FileUnits design_units = FileUnits::Inch;
        if (c.find_entry("misc/info")) {
            // Findings from reading misc/info are not part of what this test checks.
            Diagnostics ignored;
            auto text = c.read_text("misc/info", ignored);
            ASSERT_TRUE(text.ok());
            if (read_misc_info(*text, "misc/info", ignored).units == FileUnits::Mm)
                design_units = FileUnits::Mm;
        }

        // The number of files of each kind in the design, for the checks and the summary line.
        std::map<Kind, int> files;
        std::uint64_t tools = 0, repeats = 0;
        Diagnostics all;
        for (const auto& [key, entry] : c.index()) {
            const Kind kind = kind_of(key);
            if (kind == Kind::None) continue;
            SCOPED_TRACE(key);
            ++files[kind];
            Diagnostics read_findings;
            auto text = c.read_text(key, read_findings);
            ASSERT_TRUE(text.ok()) << text.error().text();
            Diagnostics findings;
            // Counted from the raw text on any line, in any case, including lines inside blocks.
            const bool has_units = count_lines_starting(*text, "UNITS=", true) > 0;
            switch (kind) {
            case Kind::Stephdr: {
                const StepHeader h = read_stephdr(*text, key, design_units, findings);
                // Each line beginning STEP-REPEAT must give exactly one panel repeat.
                EXPECT_EQ(h.repeats.size(), count_lines_starting(*text, "STEP-REPEAT", true));
                repeats += h.repeats.size();
                break;
            }
            case Kind::Tools: {
                const LayerTools t = read_tools(*text, key, design_units, findings);
                // The tools count must equal both the TOOLS line count and the NUM= line count, so
                // every block has one usable number.
                EXPECT_EQ(t.tools.size(), count_lines_starting(*text, "TOOLS", true));
                EXPECT_EQ(t.tools.size(), count_lines_starting(*text, "NUM=", true));
                for (const auto& tool : t.tools) {
                    // The tool's line is streamed so a failure points to the block.
                    EXPECT_NE(tool.type.type, DrillToolType::Other) << tool.line;
                    EXPECT_TRUE(tool.drill_size) << tool.line;
                }
                tools += t.tools.size();
                break;
            }
            case Kind::Hdi: {
                const HdiNetlist h = read_hdi_netlist(*text, key, design_units, findings);
                EXPECT_FALSE(h.blocks.empty());
                break;
            }
            case Kind::Bom: {
                // read_bom takes no units, which is why BOMs are left out of the units check
                // below.
                const BomFile b = read_bom(*text, key, findings);
                EXPECT_TRUE(b.has_end);
                // Every designator needs a matching not-populated entry.
                EXPECT_EQ(b.designators.size(), b.not_populated.size());
                break;
            }
            case Kind::None:
                break;
            }
            // The one finding these files deserve: a file without UNITS is told that it has none.
            Diagnostics expected;
            if (kind != Kind::Bom && !has_units)
                push_warning(expected, "units.missing", key, std::nullopt,
                             "This file does not say whether it uses millimetres or inches; the units of the "
                             "whole design were used");
            // Comparing rendered lists makes any extra, missing or reordered finding fail.
            EXPECT_EQ(test_read::describe(findings), test_read::describe(expected));
            for (auto& d : findings)
                all.push_back(std::move(d));
        }
        // Every design has one header per step.
        EXPECT_GE(files[Kind::Stephdr], 1);

        // Prints a per-design summary, with every finding on its own indented line.
        std::cout << design << ": " << files[Kind::Stephdr] << " stephdr (" << repeats << " panel repeats), "
                  << files[Kind::Tools] << " tools files (" << tools << " tools), " << files[Kind::Hdi]
                  << " hdi_netlist, " << files[Kind::Bom] << " bom; findings " << all.size() << "\n";
        for (const auto& d : all)
            std::cout << "    " << d.file << ": " << test_read::describe(d) << "\n";
    }
}

} // namespace
} // namespace tarvek::odb
