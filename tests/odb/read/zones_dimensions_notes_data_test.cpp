// The zones files of every step and the dimensions and notes files of every layer of the real designs:
// no record the readers could not place, and every finding listed on the test's output. Designs that
// hold none of these files are named as such.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "odb/container/container.h"
#include "odb/read/dimensions.h"
#include "odb/read/notes.h"
#include "odb/read/read_test_support.h"
#include "odb/read/zones.h"
#include "support/test_support.h"

namespace tarvek::odb {
namespace {

namespace fs = std::filesystem;

// The path cut at '/': steps/<step>/zones has 3 parts, steps/<step>/layers/<layer>/<file> has 5.
std::vector<std::string_view> parts(std::string_view key) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    // Each pass takes the text up to the next '/', or the rest when there is none, so consecutive
    // or trailing slashes give empty parts: "steps/pcb/zones/" has 4 parts and is therefore not a
    // zones file.
    for (;;) {
        const std::size_t slash = key.find('/', start);
        out.push_back(
            key.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return out;
}

// None marks a key that the test skips.
enum class Kind { None, Zones, Dimensions, Notes };

// Matches exact part counts with case-sensitive comparisons, so a path one folder too deep or too
// shallow, such as a zones name under layers, is None.
Kind kind_of(std::string_view key) {
    const auto p = parts(key);
    if (p.empty() || p[0] != "steps") return Kind::None;
    if (p.size() == 3 && p[2] == "zones") return Kind::Zones;
    if (p.size() == 5 && p[2] == "layers" && p[4] == "dimensions") return Kind::Dimensions;
    if (p.size() == 5 && p[2] == "layers" && p[4] == "notes") return Kind::Notes;
    return Kind::None;
}

// Findings that say a record or line could not be placed: never deserved by a file a CAD tool wrote.
bool is_syntax(const Diagnostic& d) {
    // Ids are compared exactly or by prefix, so every contour., structured. and lex. finding
    // counts as syntax; findings with other ids are allowed and only printed.
    return d.id == "zones.orphan" || d.id == "zones.illegal_record" || d.id == "zones.number" ||
           d.id.starts_with("contour.") || d.id.starts_with("structured.") || d.id == "notes.syntax" ||
           d.id.starts_with("lex.");
}

TEST(LayerFilesRealData, ZonesDimensionsAndNotesOfEveryDesign) {
    TARVEK_REQUIRE_DATA(data, "odb");
    for (const fs::path& source : test::design_sources(data)) {
        // SCOPED_TRACE adds the design path, and below it the entry key, to every failure message.
        SCOPED_TRACE(source.string());
        const auto& opened = test::cached_container(source);
        ASSERT_TRUE(opened.ok()) << opened.error().text();
        const Container& c = opened.value();
        std::uint64_t files = 0, zones = 0, dimensions = 0, notes = 0;
        Diagnostics all;
        // Each index entry is classified by its key; the file and record counters and the all list
        // are kept per design.
        for (const auto& [key, entry] : c.index()) {
            const Kind kind = kind_of(key);
            if (kind == Kind::None) continue;
            SCOPED_TRACE(key);
            ++files;
            // Findings from reading the text go straight into all, while each reader's findings
            // are collected apart so that only those are checked.
            auto text = c.read_text(key, all);
            // An ASSERT failure here ends the whole test, not just this file.
            ASSERT_TRUE(text.ok()) << text.error().text();
            // Findings must carry the entry name that find_entry gives, or the key itself when it
            // gives none.
            const std::string file = c.find_entry(key).value_or(key);
            Diagnostics findings;
            switch (kind) {
            case Kind::Zones: {
                // No fallback units are passed, so the zones and dimensions readers get no design
                // units to use.
                const ZoneList z = read_zones(*text, file, std::nullopt, findings);
                zones += z.zones.size();
                break;
            }
            case Kind::Dimensions: {
                const LayerDimensions d = read_dimensions(*text, file, std::nullopt, findings);
                dimensions += d.dimensions.size();
                break;
            }
            case Kind::Notes: {
                const auto n = read_notes(*text, file, findings);
                notes += n.size();
                break;
            }
            // Not reached, since keys of kind None were skipped above.
            case Kind::None:
                break;
            }
            for (const auto& d : findings) {
                EXPECT_FALSE(is_syntax(d)) << test_read::describe(d);
                EXPECT_EQ(d.file, file);
            }
            // Reader findings join the design's list only after they have been checked, so the
            // printed list holds both container and reader findings.
            all.insert(all.end(), findings.begin(), findings.end());
        }
        std::cout << source.filename().string() << ": ";
        // A design with none of these files is named and skipped without a count line.
        if (files == 0) {
            std::cout << "no zones, dimensions or notes files\n";
            continue;
        }
        std::cout << files << " files, " << zones << " zones, " << dimensions << " dimensions, " << notes
                  << " notes, " << all.size() << " findings\n";
        for (const auto& d : all)
            std::cout << "  " << d.file << ": " << test_read::describe(d) << "\n";
    }
}

// The path patterns the test relies on.
TEST(LayerFilesRealData, PathKinds) {
    EXPECT_EQ(kind_of("steps/pcb/zones"), Kind::Zones);
    EXPECT_EQ(kind_of("steps/pcb/layers/top/dimensions"), Kind::Dimensions);
    EXPECT_EQ(kind_of("steps/pcb/layers/top/notes"), Kind::Notes);
    // A wrong depth or a wrong last part gives None.
    EXPECT_EQ(kind_of("steps/pcb/layers/zones"), Kind::None);
    EXPECT_EQ(kind_of("steps/pcb/layers/top/notes/x"), Kind::None);
    EXPECT_EQ(kind_of("symbols/notes"), Kind::None);
}

} // namespace
} // namespace tarvek::odb
