// The design-level files of every real design: matrix/matrix, misc/info, fonts/standard and the
// wheels. Step names, layer count and kinds must match the data's README and the matrix text itself;
// the findings are printed so that they can be reviewed, and the tests pin the few that are deserved.

#include <filesystem>
#include <iostream>
#include <map>

#include <gtest/gtest.h>

#include "odb/container/container.h"
#include "odb/read/font.h"
#include "odb/read/info.h"
#include "odb/read/matrix.h"
#include "odb/read/wheels.h"
#include "read_test_support.h"
#include "support/test_support.h"

namespace tarvek::odb {
namespace {

namespace fs = std::filesystem;
using test_read::describe;

struct Expected {
    std::string_view path; // below ../shared/data/odb
    std::size_t layers;
    std::size_t signal_layers;
    std::optional<FileUnits> units; // nullopt: the design has no misc/info
    std::vector<std::string> findings = {};
};

const Expected kDesigns[] = {
    {"pads-valor-sample_design/sample_design.tgz", 26, 2, FileUnits::Inch},
    {"altium-pc4-sodimm/sandbox-odb_pc4.tgz", 34, 8, std::nullopt},
    {"altium-pc4-sodimm/PC4-SODIMM-RevB.tgz", 34, 8, std::nullopt},
    {"altium-wifi/sandbox-odb_wifi.tgz", 22, 4, std::nullopt},
    {"altium-dueshield/dueshield_odb.zip", 20, 2, std::nullopt},
    {"kicad9-flat_hierarchy/flat_hierarchy-odb.tgz", 24, 2, FileUnits::Mm},
    {"allegro-usb-3006/odb.tgz", 20, 2, FileUnits::Mm},
    // Via filling and capping are document layers with a span; the span is noted and not used.
    {"kicad-nightly-odb2kicad/odb-kitchen-sink",
     37,
     2,
     FileUnits::Mm,
     {"N matrix.span_ignored @359 Layer FILLING_F.CU-B.CU has a start/end layer span, which only drill and "
      "rout "
      "layers use; it was ignored",
      "N matrix.span_ignored @371 Layer CAPPING_F.CU-B.CU has a start/end layer span, which only drill and "
      "rout "
      "layers use; it was ignored"}},
    {"kicad-nightly-odb2kicad/test-odb.tgz", 18, 2, FileUnits::Mm},
    {"kicad-nightly-odb2kicad/test-odb.zip", 18, 2, FileUnits::Mm},
};

// The TYPE words of the matrix text counted without the reader: one TYPE= line per layer.
std::map<std::string, std::size_t> type_words(std::string_view text) {
    std::map<std::string, std::size_t> words;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = trim_ascii(text.substr(pos, end - pos));
        if (starts_with_ignore_case(line, "TYPE=")) ++words[to_ascii_upper(trim_ascii(line.substr(5)))];
        pos = end + 1;
    }
    return words;
}

TEST(DesignFiles, EveryRealDesign) {
    TARVEK_REQUIRE_DATA(data, "odb");
    for (const Expected& e : kDesigns) {
        SCOPED_TRACE(std::string(e.path));
        const fs::path path = data / e.path;
        if (!fs::exists(path)) {
            ADD_FAILURE() << "missing design " << path;
            continue;
        }
        const auto& opened = test::cached_container(path);
        ASSERT_TRUE(opened.ok()) << opened.error().text();
        const Container& c = *opened;
        Diagnostics findings;

        // matrix/matrix
        auto matrix_text = c.read_text("matrix/matrix", findings);
        ASSERT_TRUE(matrix_text.ok()) << matrix_text.error().text();
        const Matrix m = read_matrix(*matrix_text, "matrix/matrix", findings);
        ASSERT_EQ(m.steps.size(), 1u);
        const auto step_folders = c.list_folders("steps");
        ASSERT_EQ(step_folders.size(), 1u);
        EXPECT_TRUE(eq_ignore_case(m.steps[0].name, step_folders[0]))
            << m.steps[0].name << " vs " << step_folders[0];
        EXPECT_EQ(m.layers.size(), e.layers);

        std::size_t signal = 0;
        for (std::size_t i = 0; i < m.layers.size(); ++i) {
            const MatrixLayer& l = m.layers[i];
            EXPECT_NE(l.kind.type, LayerKind::Other) << l.name;
            EXPECT_NE(l.context.type, LayerContext::Other) << l.name;
            EXPECT_FALSE(l.name.empty());
            if (i > 0) {
                EXPECT_LT(m.layers[i - 1].row, l.row);
            }
            // Every matrix layer has its folder (in lower case on disk).
            EXPECT_TRUE(
                c.find_entry("steps/" + step_folders[0] + "/layers/" + to_ascii_lower(l.name) + "/features")
                    .has_value())
                << l.name;
            if (l.kind.type == LayerKind::Signal) ++signal;
        }
        EXPECT_EQ(signal, e.signal_layers);
        // Kinds as the reader sees them against the TYPE words of the text.
        std::map<LayerKind::Type, std::size_t> read_kinds, text_kinds;
        for (const auto& l : m.layers)
            ++read_kinds[l.kind.type];
        for (const auto& [word, n] : type_words(*matrix_text))
            text_kinds[layer_kind_of_word(word).type] += n;
        EXPECT_EQ(read_kinds, text_kinds);

        // misc/info
        std::optional<MiscInfo> info;
        if (c.find_entry("misc/info")) {
            auto text = c.read_text("misc/info", findings);
            ASSERT_TRUE(text.ok()) << text.error().text();
            info = read_misc_info(*text, "misc/info", findings);
        }
        ASSERT_EQ(info.has_value(), e.units.has_value());
        if (info) {
            EXPECT_EQ(info->units, e.units);
            EXPECT_EQ(info->odb_version_major, 8u);
            EXPECT_EQ(info->odb_version_minor, 1u);
            EXPECT_TRUE(info->job_name.has_value());
        }

        // fonts/standard: every design carries one with the printable ASCII characters.
        auto font_text = c.read_text("fonts/standard", findings);
        ASSERT_TRUE(font_text.ok()) << font_text.error().text();
        const OdbFont font = read_font(*font_text, "fonts/standard", findings);
        EXPECT_TRUE(font.xsize && font.ysize);
        EXPECT_GE(font.chars.size(), 90u);
        std::size_t strokes = 0;
        for (const auto& ch : font.chars)
            strokes += ch.strokes.size();
        EXPECT_GT(strokes, font.chars.size());

        // wheels
        std::size_t dcodes = 0;
        for (const auto& wheel : c.list_folders("wheels")) {
            const std::string file = "wheels/" + wheel + "/dcodes";
            if (!c.find_entry(file)) continue;
            auto text = c.read_text(file, findings);
            ASSERT_TRUE(text.ok()) << text.error().text();
            dcodes += read_dcodes(*text, file, findings).size();
        }

        std::cout << e.path << ": " << m.steps[0].name << ", " << m.layers.size() << " layers, "
                  << font.chars.size() << " characters, " << dcodes << " D-codes, " << findings.size()
                  << " findings\n";
        for (const auto& line : describe(findings))
            std::cout << "    " << line << "\n";
        // Real exports are clean apart from the few findings they deserve.
        EXPECT_EQ(describe(findings), e.findings);
    }
}

} // namespace
} // namespace tarvek::odb
