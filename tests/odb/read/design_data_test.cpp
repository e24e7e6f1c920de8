// Every real design opens as a whole: its steps and layers are those its matrix text lists (counted
// here without the reader), and its findings are the few that the data deserves, pinned per design.

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "base/text.h"
#include "odb/read/design.h"
#include "read_test_support.h"
#include "support/test_support.h"

namespace tarvek::odb {
namespace {

namespace fs = std::filesystem;
using test_read::describe;
using test_read::Lines;

Result<Container, OdbError> open_container(const fs::path& path) {
    if (fs::is_directory(path)) return Container::open_folder_container(path.string(), {});
    return Container::open_archive(test::read_file(path), path.filename().string(), {});
}

// Every design below the data folder: folders holding matrix/ and every other file (an archive).
std::vector<fs::path> every_design(const fs::path& data) {
    std::vector<fs::path> out;
    for (auto it = fs::recursive_directory_iterator(data); it != fs::recursive_directory_iterator(); ++it) {
        if (it->is_directory()) {
            if (fs::is_directory(it->path() / "matrix")) {
                out.push_back(it->path());
                it.disable_recursion_pending();
            }
        } else if (it->is_regular_file() && it->path().filename() != "README.md") {
            out.push_back(it->path());
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The matrix text read naively: STEP and LAYER blocks with their NAME, ROW and TYPE lines.
struct NaiveMatrix {
    std::vector<std::string> steps;
    std::vector<std::pair<std::uint64_t, std::pair<std::string, std::string>>> layers; // row -> name, TYPE
};

NaiveMatrix naive_matrix(std::string_view text) {
    NaiveMatrix m;
    enum { None, Step, Layer } block = None;
    std::uint64_t row = 0;
    std::string name, type;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = trim_ascii(text.substr(pos, end - pos));
        pos = end + 1;
        if (starts_with_ignore_case(line, "STEP"))
            block = Step, name.clear();
        else if (starts_with_ignore_case(line, "LAYER"))
            block = Layer, name.clear(), type.clear(), row = 0;
        else if (starts_with_ignore_case(line, "NAME="))
            name = trim_ascii(line.substr(5));
        else if (starts_with_ignore_case(line, "TYPE="))
            type = trim_ascii(line.substr(5));
        else if (starts_with_ignore_case(line, "ROW=")) {
            for (char c : trim_ascii(line.substr(4)))
                row = row * 10 + std::uint64_t(c - '0');
        } else if (line == "}") {
            if (block == Step) m.steps.push_back(name);
            if (block == Layer) m.layers.push_back({row, {name, type}});
            block = None;
        }
    }
    std::stable_sort(m.layers.begin(), m.layers.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    return m;
}

// "file: level id @line message", so that a pinned finding names its file too.
Lines with_files(const Diagnostics& list) {
    Lines out;
    for (const Diagnostic& d : list)
        out.push_back(d.file + ": " + describe(d));
    return out;
}

// Older Altium exports: no misc/info, a job attrlist without UNITS, one outdated and one custom
// attribute.
const Lines kAltiumFindings = {
    "misc/info: E model.missing_file @- The required file misc/info (design name, units, ODB++ version) is "
    "missing",
    "misc/attrlist: W units.missing @- This file does not say whether it uses millimetres or inches; the "
    "units "
    "of the whole design were used",
    "misc/attrlist: N attr.obsolete @4 Attribute .global_camtek_aoiset is outdated (obsolete in the ODB++ "
    "specification); it was read anyway",
    "misc/attrlist: N attr.user_undefined @22 Custom attribute _board_material is not declared in the "
    "design's "
    "attribute list (misc/userattr); its value is kept as text",
};

// What each design deserves, by its path below the data folder. Designs not listed must open
// without any finding.
const std::map<std::string, Lines>& expected_findings() {
    static const std::map<std::string, Lines> table = {
        // The Valor and the newer Allegro exports define .entity_name for ENTITY=eall (every entity) and set
        // it
        // in the job's and every symbol's attrlist: no finding.
        // The older Allegro export states no units anywhere and defines none of the attributes it sets.
        {"allegro-beagleboneblack/beagleboneblack.tgz",
         {"misc/info: W units.missing @- The design does not say whether it uses millimetres or inches (no "
          "UNITS in misc/info); inches were assumed",
          "misc/attrlist: W units.missing @- This file does not say whether it uses millimetres or inches; "
          "the "
          "units of the whole design were used",
          "misc/userattr: W units.missing @- This file does not say whether it uses millimetres or inches; "
          "the "
          "units of the whole design were used",
          "misc/attrlist: N attr.entity @11 Attribute .thickness_over_cu is not meant for a job in the ODB++ "
          "specification; it was read anyway",
          "misc/attrlist: N attr.entity @12 Attribute .thickness_over_sm is not meant for a job in the ODB++ "
          "specification; it was read anyway",
          "misc/attrlist: N attr.obsolete @24 Attribute .global_camtek_aoiset is outdated (obsolete in the "
          "ODB++ "
          "specification); it was read anyway",
          "misc/attrlist: W attr.undefined @25 Attribute .entity_name is not a standard ODB++ attribute and "
          "the "
          "design does not define it; its value is kept as text",
          "misc/attrlist: W attr.undefined @26 Attribute .sym_units_resolution is not a standard ODB++ "
          "attribute "
          "and the design does not define it; its value is kept as text"}},
        {"altium-dueshield/dueshield_odb.zip", kAltiumFindings},
        {"altium-pc4-sodimm/sandbox-odb_pc4.tgz", kAltiumFindings},
        {"altium-wifi/sandbox-odb_wifi.tgz", kAltiumFindings},
        // The later revision states its units but a negative board thickness.
        {"altium-pc4-sodimm/PC4-SODIMM-RevB.tgz",
         {"misc/info: E model.missing_file @- The required file misc/info (design name, units, ODB++ "
          "version) "
          "is missing",
          "misc/attrlist: W attr.out_of_range @2 Attribute .board_thickness is -845.466003, outside its "
          "allowed "
          "range (0 to 10)"}},
        // Via filling and capping are document layers with a span; the span is noted and not used.
        {"kicad-nightly-odb2kicad/odb-kitchen-sink",
         {"matrix/matrix: N matrix.span_ignored @359 Layer FILLING_F.CU-B.CU has a start/end layer span, "
          "which "
          "only drill and rout layers use; it was ignored",
          "matrix/matrix: N matrix.span_ignored @371 Layer CAPPING_F.CU-B.CU has a start/end layer span, "
          "which "
          "only drill and rout layers use; it was ignored"}},
    };
    return table;
}

TEST(DesignData, EveryRealDesignOpens) {
    TARVEK_REQUIRE_DATA(data, "odb");
    const std::vector<fs::path> designs = every_design(data);
    ASSERT_GE(designs.size(), 10u);
    for (const fs::path& path : designs) {
        const std::string rel = fs::relative(path, data).string();
        SCOPED_TRACE(rel);
        auto container = open_container(path);
        ASSERT_TRUE(container) << container.error().text();
        const std::string matrix_text = *container->read_text("matrix/matrix", container->findings());
        auto design = OdbDesign::open(std::move(container).value(), {});
        ASSERT_TRUE(design) << design.error().text();
        const OdbDesign& d = *design;

        const NaiveMatrix naive = naive_matrix(matrix_text);
        std::vector<std::string> steps;
        for (const MatrixStep& s : d.matrix.steps)
            steps.push_back(s.name);
        EXPECT_EQ(steps, naive.steps);
        ASSERT_EQ(d.matrix.layers.size(), naive.layers.size());
        for (std::size_t i = 0; i < naive.layers.size(); ++i) {
            EXPECT_EQ(d.matrix.layers[i].row, naive.layers[i].first);
            EXPECT_EQ(d.matrix.layers[i].name, naive.layers[i].second.first);
            EXPECT_EQ(d.matrix.layers[i].kind, layer_kind_of_word(naive.layers[i].second.second));
        }
        // Upper-case step names in the matrix find their lower-case folders.
        for (const MatrixStep& s : d.matrix.steps)
            EXPECT_TRUE(d.container.find_entry("steps/" + s.name + "/stephdr")) << s.name;

        std::cout << "[ design   ] " << rel << ": " << d.matrix.steps.size() << " step(s), "
                  << d.matrix.layers.size() << " layers, " << d.symbols.size() << " symbols, "
                  << d.wheels.size() << " wheels, units "
                  << (d.design_units() ? (*d.design_units() == FileUnits::Mm ? "MM" : "INCH") : "none")
                  << ", " << d.findings.size() << " finding(s)\n";
        for (const Diagnostic& f : d.findings)
            std::cout << "             " << f.file << ": " << describe(f) << "\n";

        const auto it = expected_findings().find(rel);
        EXPECT_EQ(with_files(d.findings), it == expected_findings().end() ? Lines{} : it->second);
    }
}

} // namespace
} // namespace tarvek::odb
