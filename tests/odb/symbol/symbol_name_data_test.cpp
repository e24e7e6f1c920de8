// Every symbol name that real exports write must read as the kind of name it is: the names of the
// features files' symbol tables are standard or name one of the design's own symbols, and the design's
// own symbols never look like standard names.
#include <cctype>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/text.h"
#include "odb/container/container.h"
#include "odb/symbol/symbol.h"
#include "support/test_support.h"

namespace tarvek::odb {
namespace {

struct DesignSymbols {
    std::set<std::string> table_names; // names of all $ rows of all features and profile files
    std::vector<std::string> own;      // folders under symbols/
    // Counts only the files that could be read; the test needs at least one.
    std::size_t features_files = 0;
};

// Accepts the bare leaf or a key ending in '/' followed by the leaf, so
// "steps/pcb/layers/top/features" matches but "myfeatures" does not.
bool is_features_key(std::string_view key) {
    for (std::string_view leaf : {"features", "profile"}) {
        if (key == leaf) return true;
        if (key.size() > leaf.size() && key.ends_with(leaf) && key[key.size() - leaf.size() - 1] == '/')
            return true;
    }
    return false;
}

// Files that fail to read are skipped and not counted, and their findings are discarded.
DesignSymbols collect(const Container& c) {
    DesignSymbols d;
    d.own = c.list_folders("symbols");
    for (const auto& [key, entry] : c.index()) {
        if (!is_features_key(key)) continue;
        Diagnostics findings;
        auto text = c.read_text(key, findings);
        if (!text) continue;
        ++d.features_files;
        std::string_view rest = *text;
        // Lines are cut at '\n' and trimmed, and only a line that starts with '$' is a symbol
        // table row.
        while (!rest.empty()) {
            const auto nl = rest.find('\n');
            std::string_view line = trim_ascii(rest.substr(0, nl));
            rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
            if (line.empty() || line[0] != '$') continue;
            // "$<n> <name> [I|M]"
            const auto blank = line.find_first_of(" \t");
            // A '$' row with no blank holds no name and is skipped; otherwise the name is the
            // first word after the number, so "$3 r10 I" gives "r10".
            if (blank == std::string_view::npos) continue;
            std::string_view words = trim_ascii(line.substr(blank));
            // The set keeps each name once, however many files or rows use it.
            d.table_names.emplace(words.substr(0, words.find_first_of(" \t")));
        }
    }
    return d;
}

// folder marks an unpacked design directory rather than an archive file.
struct DataDesign {
    const char* path;
    bool folder;
};

const DataDesign kDesigns[] = {
    {"odb/pads-valor-sample_design/sample_design.tgz", false},
    {"odb/altium-pc4-sodimm/sandbox-odb_pc4.tgz", false},
    {"odb/altium-pc4-sodimm/PC4-SODIMM-RevB.tgz", false},
    {"odb/altium-wifi/sandbox-odb_wifi.tgz", false},
    {"odb/altium-dueshield/dueshield_odb.zip", false},
    {"odb/kicad9-flat_hierarchy/flat_hierarchy-odb.tgz", false},
    {"odb/allegro-usb-3006/odb.tgz", false},
    {"odb/kicad-nightly-odb2kicad/odb-kitchen-sink", true},
    {"odb/kicad-nightly-odb2kicad/test-odb.tgz", false},
    {"odb/kicad-nightly-odb2kicad/test-odb.zip", false},
};

class SymbolNameData : public ::testing::TestWithParam<DataDesign> {};

TEST_P(SymbolNameData, EveryNameReadsAsItsKind) {
    TARVEK_REQUIRE_DATA(path, GetParam().path);
    // Folders and archives are opened by different calls, and an archive's bytes are read whole
    // first.
    auto opened = GetParam().folder
                      ? Container::open_folder_container(path.string(), ContainerLimits{})
                      : Container::open_archive(test::read_file(path), path.string(), ContainerLimits{});
    ASSERT_TRUE(opened) << opened.error().text();
    const DesignSymbols d = collect(*opened);
    ASSERT_GT(d.features_files, 0u);
    ASSERT_FALSE(d.table_names.empty());

    std::vector<std::string> unrecognised;
    std::size_t standard = 0;
    // Each distinct table name must be standard or, when no standard prefix fits, match a folder
    // under symbols/ ignoring case. A name that looks standard but is invalid is reported with its
    // parse message instead.
    for (const auto& name : d.table_names) {
        const ParsedSymbolName p = parse_symbol_name(name);
        if (p.is_standard()) {
            ++standard;
            continue;
        }
        if (p.is_invalid()) {
            unrecognised.push_back(p.message);
            continue;
        }
        bool own = false;
        for (const auto& s : d.own)
            own = own || eq_ignore_case(s, name);
        if (!own) unrecognised.push_back(name + ": neither standard nor one of the design's symbols");
    }
    // The reverse check: a design symbol that match_symbol_prefix accepts would be read as a
    // standard name instead of the design's own.
    for (const auto& s : d.own) {
        if (match_symbol_prefix(s)) unrecognised.push_back(s + ": a design symbol that looks standard");
    }
    // Every problem goes into one failure message, so a single run lists them all.
    std::string list;
    for (const auto& u : unrecognised)
        list += "\n  " + u;
    EXPECT_TRUE(unrecognised.empty()) << unrecognised.size() << " unrecognised symbol names:" << list;
    EXPECT_GT(standard, 0u);
}

// Test names are the design paths without the leading "odb/", with each character that is not a
// letter or digit turned into '_'.
INSTANTIATE_TEST_SUITE_P(Designs, SymbolNameData, ::testing::ValuesIn(kDesigns),
                         [](const ::testing::TestParamInfo<DataDesign>& info) {
                             std::string n;
                             for (char c : std::string_view(info.param.path).substr(4))
                                 n += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return n;
                         });

} // namespace
} // namespace tarvek::odb
