// The EDA data, components, netlist and allowed-shorts files of the real designs: one net per NET
// record, one package per PKG record, one component per CMP record, one netlist point per point record,
// every FID reference within the layer list, and no syntax finding.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "odb/container/container.h"
#include "odb/read/components.h"
#include "odb/read/eda.h"
#include "odb/read/netlist.h"
#include "odb/read/shorts.h"
#include "support/test_support.h"

namespace tarvek::odb {
namespace {

namespace fs = std::filesystem;

bool ends_with(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// Lines whose first word is `keyword`, counted independently of the lexer.
std::uint64_t count_records(std::string_view text, std::string_view keyword) {
    std::uint64_t n = 0;
    std::size_t pos = 0;
    // The loop runs while pos is at most the size, so a last line without a trailing newline is
    // still seen; after the final line pos becomes size + 1 and the loop stops. A text ending in
    // '\n' yields one extra empty line, which matches no keyword.
    while (pos <= text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        std::size_t b = 0;
        // Leading blanks and tabs are skipped so indented records are counted too.
        while (b < line.size() && (line[b] == ' ' || line[b] == '\t'))
            ++b;
        std::size_t e = b;
        // The word stops at a blank, a tab or '\r', so in a file with CRLF line ends "NET\r" still
        // compares as "NET".
        while (e < line.size() && line[e] != ' ' && line[e] != '\t' && line[e] != '\r')
            ++e;
        // The comparison is exact and case-sensitive, so "net" or "NETS" is not counted.
        if (line.substr(b, e - b) == keyword) ++n;
    }
    return n;
}

// Netlist point records: lines whose first word is a (signed) decimal number.
std::uint64_t count_point_records(std::string_view text) {
    std::uint64_t n = 0;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        // At most one sign is skipped before the digit test: "-1 3" and "+2" count, "- 1", "$0"
        // and "#x" do not.
        if (!line.empty() && (line.front() == '-' || line.front() == '+')) line.remove_prefix(1);
        if (!line.empty() && line.front() >= '0' && line.front() <= '9') ++n;
    }
    return n;
}

// The match is by prefix, so "contour." covers every finding id in that family.
bool has_id(const Diagnostics& list, std::string_view prefix) {
    return std::any_of(list.begin(), list.end(),
                       [&](const Diagnostic& d) { return d.id.starts_with(prefix); });
}
// Used only as a failure message: the id and message of the first finding, or an empty string when
// there is none.
std::string first_finding(const Diagnostics& list) {
    return list.empty() ? std::string() : std::string(list[0].id) + ": " + list[0].message;
}

TEST(EdaRealData, EveryStepAndLayerOfTheRealDesigns) {
    TARVEK_REQUIRE_DATA(data, "odb");
    for (const fs::path& source : test::design_sources(data)) {
        SCOPED_TRACE(source.string());
        const auto& opened = test::cached_container(source);
        ASSERT_TRUE(opened.ok()) << opened.error().text();
        const Container& c = opened.value();
        std::uint64_t nets = 0, packages = 0, components = 0, points = 0, shorts = 0;
        // Every key of the container index is visited, and only keys under "steps/" are
        // considered.
        for (const auto& [key, entry] : c.index()) {
            // rfind with position 0 can only match at the start, so this is a starts-with test.
            if (key.rfind("steps/", 0) != 0) continue;
            const bool eda = ends_with(key, "/eda/data");
            const bool comps = ends_with(key, "/components");
            // A netlist must both end in "/netlist" and lie under a "/netlists/" folder, e.g.
            // "steps/pcb/netlists/cadnet/netlist".
            const bool netlist = ends_with(key, "/netlist") && key.find("/netlists/") != std::string::npos;
            // Allowed shorts are accepted under either file name.
            const bool shortf = ends_with(key, "/eda/shortf") || ends_with(key, "/eda/shorts");
            // Files of no known kind are skipped before their text is read.
            if (!eda && !comps && !netlist && !shortf) continue;
            SCOPED_TRACE(key);
            Diagnostics read_findings;
            auto text = c.read_text(key, read_findings);
            ASSERT_TRUE(text.ok()) << text.error().text();
            Diagnostics findings;
            if (eda) {
                // No design units are passed, so a file's own UNITS line decides its units.
                const EdaData d = read_eda_data(*text, key, std::nullopt, findings);
                // Each count from the reader is checked against an independent count of lines
                // starting with the record keyword, so every record must be read and none split or
                // dropped.
                EXPECT_EQ(d.nets.size(), count_records(*text, "NET"));
                EXPECT_EQ(d.packages.size(), count_records(*text, "PKG"));
                EXPECT_FALSE(has_id(findings, "eda.syntax")) << first_finding(findings);
                EXPECT_FALSE(has_id(findings, "eda.fid_layer"));
                EXPECT_FALSE(has_id(findings, "eda.orphan"));
                EXPECT_FALSE(has_id(findings, "contour.")) << first_finding(findings);
                std::uint64_t refs = 0;
                for (const auto& n : d.nets)
                    for (const auto& conn : n.connections) {
                        // Connections of kind Unreadable would mean an SNT line the reader could
                        // not parse.
                        EXPECT_NE(conn.kind, EdaConnectionKind::Unreadable);
                        for (const auto& r : conn.feature_refs) {
                            // Each feature reference must point inside the LYR list, i.e. its
                            // layer index is below the number of listed layers.
                            EXPECT_LT(r.layer, d.layers.size());
                            ++refs;
                        }
                    }
                for (const auto& g : d.feature_groups)
                    refs += g.feature_refs.size();
                // References from net connections and feature groups together must equal the FID
                // lines, so no FID was dropped as an orphan or stored twice.
                EXPECT_EQ(refs, count_records(*text, "FID"));
                nets += d.nets.size();
                packages += d.packages.size();
            } else if (comps) {
                const LayerComponents l = read_components(*text, key, std::nullopt, findings);
                EXPECT_EQ(l.components.size(), count_records(*text, "CMP"));
                EXPECT_FALSE(has_id(findings, "components.")) << first_finding(findings);
                std::uint64_t pins = 0;
                for (const auto& comp : l.components) {
                    // A placeholder component would mean a CMP line the reader could not parse.
                    EXPECT_FALSE(comp.placeholder);
                    pins += comp.pins.size();
                }
                // The pins of all components together must match the count of lines whose first
                // word is TOP.
                EXPECT_EQ(pins, count_records(*text, "TOP"));
                components += l.components.size();
            } else if (netlist) {
                const Netlist n = read_netlist(*text, key, std::nullopt, findings);
                EXPECT_EQ(n.points.size(), count_point_records(*text));
                EXPECT_FALSE(has_id(findings, "netlist.syntax")) << first_finding(findings);
                EXPECT_FALSE(has_id(findings, "netlist.bad_net")) << first_finding(findings);
                points += n.points.size();
            } else {
                const AllowedShorts s = read_shorts(*text, key, std::nullopt, findings);
                EXPECT_FALSE(has_id(findings, "shorts.syntax")) << first_finding(findings);
                shorts += s.shorts.size();
            }
        }
        // Prints per-design totals over all steps, next to the pass or fail result.
        std::cout << source.filename().string() << ": nets " << nets << ", packages " << packages
                  << ", components " << components << ", netlist points " << points << ", allowed shorts "
                  << shorts << "\n";
    }
}

} // namespace
} // namespace tarvek::odb
