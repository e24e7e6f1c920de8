// Every XML file of the real designs (stack-up, metadata, impedance and any other *.xml) must read
// without XML findings, and the stack-up, metadata and impedance readers must find nothing to report.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/text.h"
#include "odb/container/container.h"
#include "odb/xml/impedance.h"
#include "odb/xml/metadata.h"
#include "odb/xml/stackup.h"
#include "support/test_support.h"

namespace tarvek::odb {
namespace {

namespace fs = std::filesystem;

// Matches by file-name suffix with case ignored, so "x.TGZ" counts, and ".gz" also covers
// ".tar.gz".
bool is_archive_name(const fs::path& p) {
    auto name = p.filename().string();
    for (std::string_view ext : {".tgz", ".zip", ".tar", ".gz", ".z", ".taz"})
        if (ends_with_ignore_case(name, ext)) return true;
    return false;
}

// Designs below `dir`: archives, and folders holding matrix/matrix (not searched further).
std::vector<fs::path> find_designs(const fs::path& dir) {
    std::vector<fs::path> out;
    for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
        // A folder counts as a design when it holds matrix/matrix.
        if (it->is_directory() && fs::exists(it->path() / "matrix" / "matrix")) {
            out.push_back(it->path());
            // Without this, archives or nested folders inside a design would be listed as further
            // designs.
            it.disable_recursion_pending();
        } else if (it->is_regular_file() && is_archive_name(it->path())) {
            out.push_back(it->path());
        }
    }
    // Directory iteration order is unspecified; sorting keeps the runs and reports in a stable
    // order.
    std::sort(out.begin(), out.end());
    return out;
}

bool is_impedance_key(std::string_view key) {
    // True only for steps/<one name>/impedance.xml. For "steps/pcb/impedance.xml" (23 chars), the
    // first '/' after index 6 is at 9, which equals 23 - 14. For "steps/a/b/impedance.xml" it is
    // at 7, so the key is refused.
    return key.starts_with("steps/") && key.ends_with("/impedance.xml") &&
           key.find('/', 6) == key.size() - std::string_view("/impedance.xml").size();
}

// Counts the files that went to each reader, for the report at the end.
struct Tally {
    int stackup = 0, metadata = 0, impedance = 0, other_xml = 0;
};

void read_design_xml(const Container& c, const std::string& design, Tally& tally) {
    for (const auto& [key, entry] : c.index()) {
        // The .xml suffix is matched without case, but the reader is chosen by exact,
        // case-sensitive key.
        if (!ends_with_ignore_case(key, ".xml")) continue;
        SCOPED_TRACE(design + ": " + key);
        Diagnostics findings;
        auto text = c.read_text(key, findings);
        // An ASSERT failure here leaves only this helper, so the remaining files of this design
        // are skipped.
        ASSERT_TRUE(text.ok()) << text.error().text();
        bool read = false;
        if (key == "matrix/stackup.xml") {
            read = read_stackup(*text, key, findings).has_value();
            ++tally.stackup;
        } else if (key == "misc/metadata.xml") {
            read = read_metadata(*text, key, findings).has_value();
            ++tally.metadata;
        } else if (is_impedance_key(key)) {
            read = read_impedance(*text, key, findings).has_value();
            ++tally.impedance;
        } else {
            read = read_xml(*text, key, findings).has_value();
            ++tally.other_xml;
        }
        EXPECT_TRUE(read);
        for (const auto& d : findings)
            ADD_FAILURE() << d.id << " line " << d.line.value_or(0) << ": " << d.message;
    }
}

TEST(XmlData, EveryXmlFileOfTheDesignsReadsCleanly) {
    TARVEK_REQUIRE_DATA(odb, "odb");
    auto designs = find_designs(odb);
    ASSERT_FALSE(designs.empty()) << "no designs below " << odb;
    Tally tally;
    for (const auto& p : designs) {
        SCOPED_TRACE(p.string());
        ContainerLimits limits;
        // A folder is opened in place; an archive is read into memory and opened under its file
        // name. Both use default limits.
        auto c = fs::is_directory(p)
                     ? Container::open_folder_container(p.string(), limits)
                     : Container::open_archive(test::read_file(p), p.filename().string(), limits);
        ASSERT_TRUE(c.ok()) << c.error().text();
        read_design_xml(*c, p.string(), tally);
    }
    // The counts are recorded as test properties and also printed, so a run shows how many files
    // were covered.
    RecordProperty("designs", int(designs.size()));
    RecordProperty("stackup_files", tally.stackup);
    RecordProperty("metadata_files", tally.metadata);
    RecordProperty("impedance_files", tally.impedance);
    RecordProperty("other_xml_files", tally.other_xml);
    std::printf("designs %zu, stackup.xml %d, metadata.xml %d, impedance.xml %d, other .xml %d\n",
                designs.size(), tally.stackup, tally.metadata, tally.impedance, tally.other_xml);
}

} // namespace
} // namespace tarvek::odb
