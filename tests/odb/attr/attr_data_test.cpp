// Every attribute list and attribute definition file of the real designs reads without findings,
// apart from the few the files really deserve; the attribute checks of the lists are listed too.

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/text.h"
#include "odb/attr/attr_check.h"
#include "odb/attr/attr_definitions.h"
#include "odb/attr/attrlist.h"
#include "odb/attr/grouping.h"
#include "odb/container/container.h"
#include "odb/read/info.h"
#include "support/test_support.h"

namespace tarvek::odb {
namespace {

namespace fs = std::filesystem;

// The entity an attrlist belongs to, by where it lies; empty when it is none of the known places.
std::string_view attrlist_entity(std::string_view key) {
    auto parts = [&] {
        std::vector<std::string_view> out;
        std::size_t start = 0;
        while (true) {
            const std::size_t slash = key.find('/', start);
            out.push_back(key.substr(start, slash - start));
            if (slash == std::string_view::npos) return out;
            start = slash + 1;
        }
    }();
    if (parts.back() != "attrlist") return {};
    if (parts.size() == 2 && parts[0] == "misc") return "JOB";
    if (parts.size() == 3 && parts[0] == "steps") return "STEP";
    if (parts.size() == 5 && parts[0] == "steps" && parts[2] == "layers") return "LAYER";
    if (parts.size() == 3 && parts[0] == "symbols") return "SYMBOL";
    if (parts.size() == 3 && parts[0] == "wheels") return "WHEEL";
    return {};
}

// True when a line of the text sets UNITS (any case): such a file must not be reported as without units.
bool has_units_line(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        if (starts_with_ignore_case(line, "units")) return true;
        pos = end + 1;
    }
    return false;
}

using Counts = std::map<std::string, std::map<std::string, int>>; // design -> id -> count

TEST(AttrData, AttributeListsAndDefinitionsReadCleanly) {
    TARVEK_REQUIRE_DATA(root, "odb");
    // Reading findings the files deserve: Altium writes no UNITS into any attrlist, KiCad none into its
    // layer attrlists, the older Allegro export none into any attrlist nor its userattr (each such file
    // is checked below to have entries or definitions and no UNITS line).
    const Counts deserved_reading = {
        {"allegro-beagleboneblack/beagleboneblack.tgz", {{"units.missing", 24}}},
        {"altium-dueshield/dueshield_odb.zip", {{"units.missing", 21}}},
        {"altium-pc4-sodimm/sandbox-odb_pc4.tgz", {{"units.missing", 34}}},
        {"altium-wifi/sandbox-odb_wifi.tgz", {{"units.missing", 22}}},
        {"kicad-nightly-odb2kicad/odb-kitchen-sink", {{"units.missing", 10}}},
        {"kicad-nightly-odb2kicad/test-odb.tgz", {{"units.missing", 7}}},
        {"kicad-nightly-odb2kicad/test-odb.zip", {{"units.missing", 7}}},
    };
    // What the attribute checks find in the lists (before grouping):
    // - .entity_name is defined by the designs' own sysattr files with ENTITY=eall (every entity), so
    //   the Valor and the newer Allegro lists that set it give nothing;
    // - Altium sets the obsolete .global_camtek_aoiset and .out_name, .gold_plating (a feature
    //   attribute) on the step, the undeclared custom _board_material and undefined dotted names such
    //   as .flipped_out_of_date, .etm_tester, .pnl_scheme; PC4 rev B has .board_thickness = -845.466003
    //   and the undefined .product_name;
    // - KiCad sets the undefined .material on its mask, silkscreen and dielectric layers;
    // - the older Allegro export has no definition files at all, so .entity_name and
    //   .sym_units_resolution, which it sets in the job's and every symbol's and layer's list, are
    //   undefined, and it sets the step-level .thickness_over_cu/_sm on the job.
    const Counts deserved_checks = {
        {"allegro-beagleboneblack/beagleboneblack.tgz",
         {{"attr.entity", 2}, {"attr.obsolete", 2}, {"attr.undefined", 969}}},
        {"altium-dueshield/dueshield_odb.zip",
         {{"attr.entity", 1}, {"attr.obsolete", 2}, {"attr.undefined", 10}, {"attr.user_undefined", 1}}},
        {"altium-pc4-sodimm/PC4-SODIMM-RevB.tgz", {{"attr.out_of_range", 1}, {"attr.undefined", 1}}},
        {"altium-pc4-sodimm/sandbox-odb_pc4.tgz",
         {{"attr.entity", 1}, {"attr.obsolete", 2}, {"attr.undefined", 10}, {"attr.user_undefined", 1}}},
        {"altium-wifi/sandbox-odb_wifi.tgz",
         {{"attr.entity", 1}, {"attr.obsolete", 2}, {"attr.undefined", 10}, {"attr.user_undefined", 1}}},
        {"kicad-nightly-odb2kicad/odb-kitchen-sink", {{"attr.undefined", 5}}},
        {"kicad-nightly-odb2kicad/test-odb.tgz", {{"attr.undefined", 5}}},
        {"kicad-nightly-odb2kicad/test-odb.zip", {{"attr.undefined", 5}}},
    };
    Counts reading, checking;
    std::size_t lists = 0, entries = 0, definition_files = 0, definitions = 0, summaries = 0;
    for (const fs::path& path : test::grouped_designs(root)) {
        const std::string design = path.parent_path().filename().string() + "/" + path.filename().string();
        SCOPED_TRACE(design);
        const auto& c = test::cached_container(path);
        ASSERT_TRUE(c.ok()) << c.error().text();

        Diagnostics findings;
        std::optional<FileUnits> design_units;
        if (auto info_path = c->find_entry("misc/info")) {
            auto text = c->read_text(*info_path, findings);
            ASSERT_TRUE(text.ok());
            Diagnostics info_findings; // the job info's own findings belong to its reader's tests
            design_units = read_misc_info(*text, *info_path, info_findings).units;
        }

        const AttrDefinitions defs = read_attr_definition_files(*c, design_units, findings);
        definition_files += defs.size();
        std::set<std::string> without_units;
        for (const auto& [name, file] : defs) {
            definitions += file.definitions.size();
            const std::string def_path = "misc/" + name;
            auto text = c->read_text(def_path, findings);
            if (text.ok() && !file.definitions.empty() && !has_units_line(*text))
                without_units.insert(def_path);
        }

        Diagnostics checks;
        for (const auto& [key, entry] : c->index()) {
            const std::string_view entity = attrlist_entity(key);
            if (entity.empty()) continue;
            auto text = c->read_text(entry.path, findings);
            ASSERT_TRUE(text.ok()) << entry.path;
            const AttrList list = read_attrlist(*text, entry.path, design_units, findings);
            ++lists;
            entries += list.entries.size();
            if (!list.entries.empty() && !has_units_line(*text)) without_units.insert(entry.path);
            check_attribute_list(defs, list.entries, entity, entry.path, checks);
        }
        for (const Diagnostic& d : findings) {
            ++reading[design][std::string(d.id)];
            if (d.id == "units.missing") {
                EXPECT_TRUE(without_units.count(d.file)) << d.file;
            } else {
                ADD_FAILURE() << d.file << ":" << d.line.value_or(0) << " " << d.id << ": " << d.message;
            }
        }
        for (const Diagnostic& d : checks)
            ++checking[design][std::string(d.id)];
        // Altium's step attrlist sets ten undefined names: five are kept, one summary stands for the rest;
        // the Allegro export's lists with more than five undefined names get one summary each.
        for (const Diagnostic& d : group_diagnostics(std::move(checks))) {
            if (!d.line) ++summaries;
        }
    }
    EXPECT_EQ(reading, deserved_reading);
    EXPECT_EQ(checking, deserved_checks);
    EXPECT_EQ(summaries, 25u);
    std::cout << "  " << lists << " attribute lists with " << entries << " entries, " << definition_files
              << " definition files with " << definitions << " definitions\n";
    EXPECT_GT(lists, 0u);
    EXPECT_GT(definitions, 0u);
}

} // namespace
} // namespace tarvek::odb
