// Reading one layer of a design built in memory: finding step and layer, the files of the folder, the
// component checks against the matrix and the step's EDA data, drill tools, attribute checks, the
// order of the findings; the custom symbol and layer attribute-list readers; and reading many layers
// on a worker pool with exactly the result of reading them one after another.

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "odb/container/archive_fixtures.h"
#include "odb/read/design.h"
#include "odb/read/parallel.h"
#include "read_test_support.h"
#include "support/design_builder.h"

namespace tarvek::odb {
namespace {

using test::DesignBuilder;
using test::LayerSpec;
using test::minimal_design;
using test::open_ok;
using test_read::describe;
using test_read::Lines;

// Reads a layer of step PCB. On failure it records a non-fatal test failure and returns an empty
// OdbLayer so the test goes on. When eda is given, the component checks against the step's EDA
// data run; with null they are skipped.
OdbLayer layer_ok(const OdbDesign& d, std::string_view layer, const EdaData* eda = nullptr) {
    auto l = d.read_layer("PCB", layer, eda);
    if (!l) {
        ADD_FAILURE() << "the layer was not read: " << l.error().text();
        return OdbLayer{};
    }
    return std::move(l).value();
}

// Inserts the finding's file after its id. describe starts with the level letter and a space, so
// the first space from index 2 on ends the id. For example, "W layer.unknown_tool @4 …" becomes "W
// layer.unknown_tool steps/pcb/layers/drill/features @4 …".
std::vector<std::string> with_files(const Diagnostics& list) {
    std::vector<std::string> out;
    for (const Diagnostic& d : list) {
        std::string s = describe(d);
        s.insert(s.find(' ', 2), " " + d.file);
        out.push_back(std::move(s));
    }
    return out;
}

// Folder of the component layer; folders are lower-case even when the matrix name is not.
const char* const kTop = "steps/pcb/layers/comp_+_top";

// A component layer and a signal layer, with EDA data of two packages (the second with two pins) and
// two nets (the first with one connection).
DesignBuilder component_design() {
    DesignBuilder b = minimal_design();
    // The step test relies on results 0 and 2 of a whole-step read being COMP_+_TOP and Assembly,
    // the two component layers.
    b.matrix({"PCB"}, {{"COMP_+_TOP", "COMPONENT"}, {"TOP"}, {"Assembly", "COMPONENT"}});
    // Package and pin numbers count from 0: P0 has no pins, and P1 has pins 0 and 1. Net GND
    // (number 0) has one SNT record and so one connection, while VCC (number 1) has none.
    b.file("steps/pcb/eda/data", "UNITS=MM\nLYR top\n"
                                 "NET GND\nSNT VIA\nNET VCC\n"
                                 "PKG P0 1 0 0 1 1\nRC 0 0 1 1\n"
                                 "PKG P1 1 0 0 1 1\nRC 0 0 1 1\nPIN 1 S 0 0 0 U U\nRC 0 0 1 1\n"
                                 "PIN 2 S 0 0 0 U U\nRC 0 0 1 1\n");
    return b;
}

// Moves the EDA data out of a freshly read step. A missing step or missing EDA data records a
// failure and yields an empty EdaData.
EdaData eda_of(const OdbDesign& d) {
    auto s = d.read_step("pcb");
    EXPECT_TRUE(s && s->eda);
    if (!s || !s->eda) return EdaData{};
    return std::move(*s->eda);
}

// [SECTION] Finding the layer

TEST(LayerRead, NamesMatchIgnoringCaseAndFoldersAreLowerCase) {
    DesignBuilder b = minimal_design();
    b.matrix({"pcb"}, {{"Top_Copper"}});
    b.file("steps/pcb/layers/top_copper/features", "UNITS=MM\n$0 r10\nP 1 2 0 P 0 0\n");
    const OdbDesign d = open_ok(b);
    // The asked name and the matrix name differ in case yet match. The layer keeps the matrix's
    // spelling, and its files are found under the lower-case folder top_copper.
    const OdbLayer l = layer_ok(d, "TOP_COPPER");
    EXPECT_EQ(l.name, "Top_Copper");
    ASSERT_TRUE(l.features);
    EXPECT_EQ(l.features->features.size(), 1u);
    // Only a features file: everything else absent, and nothing said about it.
    EXPECT_FALSE(l.components || l.tools || l.dimensions || l.attributes || l.profile);
    EXPECT_TRUE(l.notes.empty());
    EXPECT_EQ(describe(l.findings), Lines{});
}

TEST(LayerRead, UnknownStepOrLayerFails) {
    const OdbDesign d = open_ok(minimal_design());
    // Both misses are NotFound errors rather than findings, and the text names what was missing,
    // the layer or the step.
    auto l = d.read_layer("PCB", "xyz");
    ASSERT_FALSE(l);
    EXPECT_EQ(l.error().kind, OdbError::Kind::NotFound);
    EXPECT_EQ(l.error().text(), "layer xyz: not found");
    l = d.read_layer("panel", "top");
    ASSERT_FALSE(l);
    EXPECT_EQ(l.error().text(), "step panel: not found");
}

TEST(LayerRead, UnreadableFileIsReportedAndTheRestRead) {
    DesignBuilder b = minimal_design();
    b.file("steps/pcb/layers/top/features", "UNITS=MM\n$0 r10\nP 1 2 0 P 0 0\n");
    // The .Z file does not hold compressed data. The layer is still read, with tools left empty
    // and one error finding whose file is named without the .Z ending.
    b.file("steps/pcb/layers/top/tools.Z", "not compressed");
    b.file("steps/pcb/layers/top/notes", "1,n,0,0,a,b,c,d,e,hello\n");
    const OdbLayer l = layer_ok(open_ok(b), "top");
    EXPECT_TRUE(l.features);
    EXPECT_FALSE(l.tools);
    EXPECT_EQ(l.notes.size(), 1u);
    ASSERT_EQ(l.findings.size(), 1u);
    EXPECT_EQ(l.findings[0].id, "model.unreadable");
    EXPECT_EQ(l.findings[0].file, "steps/pcb/layers/top/tools");
    EXPECT_EQ(l.findings[0].level, DiagnosticLevel::Error);
    EXPECT_TRUE(l.findings[0].message.starts_with("Could not read the file: ")) << l.findings[0].message;
}

// [SECTION] Component checks

TEST(LayerRead, ComponentLayerKindAndName) {
    struct Case {
        LayerSpec layer;
        Lines findings;
    };
    const std::string comps = "UNITS=MM\nCMP 0 0 0 0 N R1 P\n";
    // The misplaced finding words the matrix type: signal and power/ground get names, and any
    // other type, such as GLUE, is given as written. The name check ignores case, so comp_+_bot
    // passes. Both findings are file-wide yet attached to the components file.
    const Case cases[] = {
        {{"COMP_+_TOP", "COMPONENT"}, {}},
        {{"comp_+_bot", "COMPONENT"}, {}},
        {{"Assembly", "COMPONENT"},
         {"W layer.component_layer_name @- Component layer Assembly should be named comp_+_top or "
          "comp_+_bot"}},
        {{"Top", "SIGNAL"},
         {"W layer.components_misplaced @- Layer Top holds components, but it is a signal layer, not a "
          "component layer",
          "W layer.component_layer_name @- Component layer Top should be named comp_+_top or comp_+_bot"}},
        {{"comp_+_top", "POWER_GROUND"},
         {"W layer.components_misplaced @- Layer comp_+_top holds components, but it is a power/ground "
          "layer, "
          "not a component layer"}},
        {{"Odd", "GLUE"},
         {"W layer.components_misplaced @- Layer Odd holds components, but it is a GLUE layer, not a "
          "component "
          "layer",
          "W layer.component_layer_name @- Component layer Odd should be named comp_+_top or comp_+_bot"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layer.name);
        DesignBuilder b = minimal_design();
        b.matrix({"PCB"}, {c.layer});
        b.file("steps/pcb/layers/" + to_ascii_lower(c.layer.name) + "/components", comps);
        const OdbLayer l = layer_ok(open_ok(b), c.layer.name);
        ASSERT_TRUE(l.components);
        EXPECT_EQ(describe(l.findings), c.findings);
        for (const Diagnostic& f : l.findings)
            EXPECT_EQ(f.file, "steps/pcb/layers/" + to_ascii_lower(c.layer.name) + "/components");
    }
}

TEST(LayerRead, DuplicateDesignators) {
    struct Case {
        std::string records;
        Lines findings;
    };
    // Empty designators written as '' count like any other name.
    const Case cases[] = {
        {"CMP 0 0 0 0 N R1\nCMP 0 0 0 0 N C1\nCMP 0 0 0 0 N R1\nCMP 0 0 0 0 N C1\n",
         {"W components.duplicate_name @- Reference designator C1 is used more than once"}},
        {"CMP 0 0 0 0 N R1\nCMP 0 0 0 0 N R2\n", {}},
        {"CMP 0 0 0 0 N ''\nCMP 0 0 0 0 N ''\n",
         {"W components.duplicate_name @- Reference designator  is used more than once"}},
        // Records that could not be read stand in as placeholders and take no part.
        {"CMP 0 0 x 0 N R1\nCMP 0 0 0 0 N R1\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.records);
        DesignBuilder b = component_design();
        b.file(std::string(kTop) + "/components", "UNITS=MM\n" + c.records);
        const OdbLayer l = layer_ok(open_ok(b), "comp_+_top");
        // Only the components.duplicate* findings are compared, so other findings of these layers
        // do not matter.
        Lines dups;
        for (const Diagnostic& f : l.findings)
            if (std::string_view(f.id).starts_with("components.duplicate")) dups.push_back(describe(f));
        EXPECT_EQ(dups, c.findings);
    }
}

TEST(LayerRead, ComponentsAgainstEdaData) {
    DesignBuilder b = component_design();
    b.file(std::string(kTop) + "/components",
           "UNITS=MM\n"
           "CMP 2 0 0 0 N U1\n"    // 2: package 2 of 2 packages
           "TOP 9 0 0 0 N 9 9\n"   // 3: not looked at
           "CMP 1 0 0 0 N U2\n"    // 4
           "TOP 0 0 0 0 N 5 0\n"   // 5: net out of range, subnet not checked
           "TOP 7 0 0 0 N 0 3\n"   // 6: pin and subnet out of range
           "TOP 1 0 0 0 N 1 0\n"   // 7: net VCC has no connection 0
           "TOP 0 0 0 0 N 0 0\n"   // 8: fine
           "TOP 5 0 0 0 N -1 -1\n" // 9: on no net: only the pin is checked
           "CMP 0 0 0 0 N U3\n"    // 10: package without pins
           "TOP 0 0 0 0 N 0 0\n"); // 11
    const OdbDesign d = open_ok(b);
    // Worked numbers: with packages 0 and 1, number 2 is the first out of range. P1's pins are 0
    // and 1, so 5 and 7 fail while 0 passes. A net out of range stops the subnet check, but a bad
    // pin does not. U3 uses P0, which has no pins at all.
    const Lines expected = {
        "E components.bad_package @2 Component U1 uses package number 2, but the design has only 2 packages",
        "E components.bad_net @5 A pin of component U2 is on net number 5, which does not exist",
        "E components.bad_pin @6 Component U2 uses pin 7, which package P1 does not have",
        "E components.bad_subnet @6 A pin of component U2 points to connection 3 of net GND, which does not "
        "exist",
        "E components.bad_subnet @7 A pin of component U2 points to connection 0 of net VCC, which does not "
        "exist",
        "E components.bad_pin @9 Component U2 uses pin 5, which package P1 does not have",
        "E components.bad_pin @11 Component U3 uses pin 0, which package P0 does not have",
    };
    const EdaData eda = eda_of(d);
    EXPECT_EQ(describe(layer_ok(d, "comp_+_top", &eda).findings), expected);
    // Without the step's EDA data nothing is checked against it.
    EXPECT_EQ(describe(layer_ok(d, "comp_+_top").findings), Lines{});
}

TEST(LayerRead, PlaceholderPackageAndComponentAreNotChecked) {
    DesignBuilder b = component_design();
    // The first PKG record cannot be read: package 0 is a placeholder without pins.
    b.file("steps/pcb/eda/data", "UNITS=MM\nNET GND\nSNT VIA\nPKG\nPKG P1 1 0 0 1 1\nRC 0 0 1 1\n");
    b.file(std::string(kTop) + "/components",
           "UNITS=MM\nCMP 0 0 0 0 N U1\nTOP 3 0 0 0 N 0 0\nCMP 9 x 0 0 N U2\nTOP 0 0 0 0 N 9 9\n");
    const OdbDesign d = open_ok(b);
    const EdaData eda = eda_of(d);
    // The placeholder keeps index 0, so P1 stays package 1.
    ASSERT_EQ(eda.packages.size(), 2u);
    ASSERT_TRUE(eda.packages[0].placeholder);
    const OdbLayer l = layer_ok(d, "comp_+_top", &eda);
    for (const Diagnostic& f : l.findings)
        EXPECT_FALSE(std::string_view(f.id).starts_with("components.bad_")) << describe(f);
}

// [SECTION] Drill tools and symbols

TEST(LayerRead, DrillHolesAgainstTools) {
    DesignBuilder b = minimal_design();
    b.matrix({"PCB"}, {{"drill", "DRILL"}});
    // The hole records on the third to seventh lines use tools 1, 4, 4, 4 and 0. Tool 1 is listed.
    // Tool 4 is reported once, at its first use on the fourth line, even though three holes use
    // it, and tool 0 draws nothing.
    b.file("steps/pcb/layers/drill/features",
           "UNITS=MM\n$0 r10\nP 0 0 0 P 1 0\nP 0 0 0 P 4 0\nP 1 1 0 P 4 0\nP 2 2 0 P 4 0\nP 3 3 0 P 0 0\n");
    b.file("steps/pcb/layers/drill/tools", "UNITS=MM\nTOOLS {\n  NUM=1\n  TYPE=VIA\n}\n");
    OdbLayer l = layer_ok(open_ok(b), "drill");
    EXPECT_EQ(with_files(l.findings),
              (Lines{"W layer.unknown_tool steps/pcb/layers/drill/features @4 A drill "
                     "hole uses tool 4, which is not in the drill tool list"}));
    // Without a tools file, no hole is checked.
    b.remove("steps/pcb/layers/drill/tools");
    l = layer_ok(open_ok(b), "drill");
    EXPECT_EQ(describe(l.findings), Lines{});
}

TEST(LayerRead, SymbolNamesOfFeaturesAndProfile) {
    DesignBuilder b = minimal_design();
    b.file("symbols/mine/features", "UNITS=MM\n");
    // MINE matches the custom symbol mine regardless of case, and r10 passes as a standard symbol.
    // theirs and the profile's nowhere are undefined, and each is reported against its own file,
    // features first.
    b.file("steps/pcb/layers/top/features", "UNITS=MM\n$0 MINE\n$1 theirs\n$2 r10\n");
    b.file("steps/pcb/layers/top/profile", "UNITS=MM\n$0 nowhere\n");
    const OdbLayer l = layer_ok(open_ok(b), "top");
    ASSERT_EQ(l.findings.size(), 2u);
    EXPECT_EQ(l.findings[0].id, "symbol.undefined");
    EXPECT_EQ(l.findings[0].file, "steps/pcb/layers/top/features");
    EXPECT_NE(l.findings[0].message.find("theirs"), std::string::npos);
    EXPECT_EQ(l.findings[1].id, "symbol.undefined");
    EXPECT_EQ(l.findings[1].file, "steps/pcb/layers/top/profile");
}

// [SECTION] Attribute checks

TEST(LayerRead, FeatureSettingsCheckedOnceComponentSettingsEveryTime) {
    DesignBuilder b = component_design();
    std::string features = "UNITS=MM\n$0 r10\n@0 .bogus_feature_attr\n";
    for (int i = 0; i < 10; ++i)
        features += "P 0 0 0 P 0 0;0=x\n";
    features += "P 0 0 0 P 0 0;0=y\nP 0 0 0 P 0 0;0\n";
    b.file(std::string(kTop) + "/features", features);
    std::string comps = "UNITS=MM\n@0 .bogus_comp_attr\n";
    for (int i = 0; i < 10; ++i)
        comps += "CMP 0 0 0 0 N R" + std::to_string(i) + ";0=x\n";
    b.file(std::string(kTop) + "/components", comps);
    b.file(std::string(kTop) + "/attrlist", "UNITS=MM\n.bogus_layer_attr=1\n");
    const OdbLayer l = layer_ok(open_ok(b), "comp_+_top");
    std::vector<std::string> seen;
    for (const Diagnostic& f : l.findings)
        seen.push_back(std::string(f.id) + " " + f.file.substr(std::strlen(kTop) + 1) + " @" +
                       (f.line ? std::to_string(*f.line) : "-"));
    // Features: three distinct settings (x, y, no value) at their first lines; components: all ten,
    // five kept and one summary.
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "attr.undefined attrlist @2",
                        "attr.undefined features @4",
                        "attr.undefined features @14",
                        "attr.undefined features @15",
                        "attr.undefined components @3",
                        "attr.undefined components @4",
                        "attr.undefined components @5",
                        "attr.undefined components @6",
                        "attr.undefined components @7",
                        "attr.undefined components @-",
                    }));
}

TEST(LayerRead, FindingsInReadingOrder) {
    DesignBuilder b = minimal_design();
    b.matrix({"PCB"}, {{"top", "SIGNAL"}});
    const std::string folder = "steps/pcb/layers/top/";
    b.file(folder + "attrlist", "UNITS=MM\n.bogus=1\n");
    b.file(folder + "features", "UNITS=MM\n$0 nosuch\nP 0 0 0 P 3 0\n");
    b.file(folder + "components", "UNITS=MM\nCMP 0 0 0 0 N R1\n");
    b.file(folder + "tools", "UNITS=MM\nTOOLS {\n  NUM=1\n  TYPE=VIA\n}\n");
    b.file(folder + "notes", "this is no note\n");
    const OdbLayer l = layer_ok(open_ok(b), "top");
    std::vector<std::string> ids;
    for (const Diagnostic& f : l.findings)
        ids.push_back(std::string(f.id));
    // The attribute finding from attrlist comes last, after the notes, component, symbol and tool
    // findings. The tools check runs here on a signal layer because a tools file is present.
    EXPECT_EQ(ids, (std::vector<std::string>{"notes.syntax", "layer.components_misplaced",
                                             "layer.component_layer_name", "symbol.undefined",
                                             "layer.unknown_tool", "attr.undefined"}));
}

// [SECTION] Custom symbols and layer attribute lists

TEST(LayerRead, CustomSymbol) {
    DesignBuilder b = minimal_design();
    // PAD_A matches the folder pad_a. pad_b is defined by its own features file but other is not,
    // hence the single finding.
    b.file("symbols/pad_a/features", "UNITS=MM\n$0 pad_b\n$1 other\nP 0 0 0 P 0 0\n");
    b.file("symbols/pad_b/features", "UNITS=MM\n");
    b.file("symbols/empty/attrlist", "UNITS=MM\n");
    const OdbDesign d = open_ok(b);
    auto s = d.read_custom_symbol("PAD_A");
    ASSERT_TRUE(s) << s.error().text();
    EXPECT_EQ(s->features.features.size(), 1u);
    EXPECT_EQ(s->features.units, FileUnits::Mm);
    ASSERT_EQ(s->findings.size(), 1u);
    EXPECT_EQ(s->findings[0].id, "symbol.undefined");
    EXPECT_EQ(s->findings[0].file, "symbols/pad_a/features");

    // A symbol folder without a features file counts as not found.
    auto missing = d.read_custom_symbol("empty");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, OdbError::Kind::NotFound);
    auto unknown = d.read_custom_symbol("nosuch");
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().text(), "symbol nosuch: not found");
}

TEST(LayerRead, LayerAttributeList) {
    DesignBuilder b = minimal_design();
    // The second UNITS line adds no entry; only the attribute is kept.
    b.file("steps/pcb/layers/top/attrlist", "UNITS=MM\n.layer_dielectric=FR4\nUNITS=bogus\n");
    b.file("steps/pcb/layers/bottom/attrlist.Z", "not compressed");
    const OdbDesign d = open_ok(b);
    auto list = d.read_layer_attrlist("pcb", "TOP");
    ASSERT_TRUE(list);
    ASSERT_EQ(list->entries.size(), 1u);
    EXPECT_EQ(list->entries[0].value, "FR4");
    // bottom's unreadable attrlist.Z, the layer inner, the unknown step panel and, below, the
    // removed file all give no list.
    EXPECT_FALSE(d.read_layer_attrlist("pcb", "bottom"));
    EXPECT_FALSE(d.read_layer_attrlist("pcb", "inner"));
    EXPECT_FALSE(d.read_layer_attrlist("panel", "top"));
    b.remove("steps/pcb/layers/top/attrlist");
    EXPECT_FALSE(open_ok(b).read_layer_attrlist("pcb", "top"));
}

// [SECTION] Many layers at once

// Equal down to the bits of every number: what a caller gets may not depend on the scheduling.
void expect_same_layer(const OdbLayer& a, const OdbLayer& b) {
    EXPECT_EQ(a.name, b.name);
    // Findings are compared whole, so their order and every field must match.
    EXPECT_EQ(a.findings, b.findings);
    ASSERT_EQ(a.features.has_value(), b.features.has_value());
    if (a.features) {
        ASSERT_EQ(a.features->features.size(), b.features->features.size());
        EXPECT_EQ(std::memcmp(a.features->features.data(), b.features->features.data(),
                              a.features->features.size() * sizeof(Feature)),
                  0);
        EXPECT_EQ(a.features->chars, b.features->chars);
        EXPECT_EQ(a.features->contours.contours, b.features->contours.contours);
    }
    EXPECT_EQ(a.components, b.components);
    EXPECT_EQ(a.tools, b.tools);
    EXPECT_EQ(a.notes, b.notes);
}

TEST(LayerRead, PoolGivesTheSequentialResult) {
    DesignBuilder b = minimal_design();
    std::vector<LayerSpec> layers;
    // Each of the 24 layers draws findings: an undefined symbol nosuch<i>, an undefined attribute,
    // and a last record with x where a number goes. Every third layer also has duplicate R1
    // components. The line records number (i % 5) * 400 + 3, so 3, 403, 803, 1203 or 1603.
    for (int i = 0; i < 24; ++i) {
        const std::string name = "L" + std::to_string(i);
        layers.push_back({name});
        std::string f = "UNITS=MM\n$0 r10\n$1 nosuch" + std::to_string(i) + "\n@0 .bogus\n";
        // Layers of very different sizes, so that the threads finish them out of order.
        for (int k = 0; k < (i % 5) * 400 + 3; ++k)
            f += "L 0 0 " + std::to_string(k) + " 1 0 P 0;0=" + std::to_string(k % 7) + "\n";
        f += "P 0 0 x P 0 0\n";
        b.file("steps/pcb/layers/" + to_ascii_lower(name) + "/features", f);
        if (i % 3 == 0)
            b.file("steps/pcb/layers/" + to_ascii_lower(name) + "/components",
                   "UNITS=MM\nCMP 0 0 0 0 N R1\nCMP 0 0 0 0 N R1\n");
    }
    // ghost is in the matrix but has no files.
    layers.push_back({"ghost"});
    b.matrix({"PCB"}, layers);
    const OdbDesign d = open_ok(b);
    std::vector<std::string> names;
    for (const LayerSpec& l : layers)
        names.push_back(l.name);
    names.push_back("not_in_matrix");

    // With a null pool the layers are read one after another. There is one result per name, in the
    // order of names, failures included.
    const auto sequential = read_layers(d, "pcb", names, nullptr, nullptr);
    ASSERT_EQ(sequential.size(), names.size());
    // Each thread count from 1 to 8 gets three rounds, since a scheduling difference may show only
    // in some runs.
    for (unsigned threads : {1u, 2u, 4u, 8u}) {
        SCOPED_TRACE(threads);
        WorkerPool pool(threads);
        for (int round = 0; round < 3; ++round) {
            const auto parallel = read_layers(d, "pcb", names, nullptr, &pool);
            ASSERT_EQ(parallel.size(), names.size());
            for (std::size_t i = 0; i < names.size(); ++i) {
                ASSERT_EQ(bool(sequential[i]), bool(parallel[i])) << names[i];
                if (!sequential[i]) {
                    EXPECT_EQ(sequential[i].error().text(), parallel[i].error().text());
                    continue;
                }
                // The sequential result must also equal a single read_layer call.
                auto direct = d.read_layer("pcb", names[i]);
                ASSERT_TRUE(direct);
                expect_same_layer(*sequential[i], *direct);
                expect_same_layer(*sequential[i], *parallel[i]);
            }
        }
    }
    EXPECT_FALSE(sequential.back());
    EXPECT_EQ(sequential.back().error().text(), "layer not_in_matrix: not found");
    // L3 has findings, so the comparisons above were not all between empty lists.
    EXPECT_FALSE(sequential[3]->findings.empty());

    // There is one result per matrix layer, ghost included, so 25.
    const auto all = read_all_layers(d, "PCB", nullptr, nullptr);
    EXPECT_EQ(all.size(), layers.size());
}

TEST(LayerRead, StepWithLayersGivesTheSequentialResult) {
    DesignBuilder b = component_design();
    // U1's package 5 is out of range, and U2 uses pin 7 and net 9. In Assembly, U3's pin points to
    // connection 4 of VCC. So both component layers get findings only from the EDA checks.
    b.file(std::string(kTop) + "/components",
           "UNITS=MM\nCMP 5 0 0 0 N U1\nCMP 1 0 0 0 N U2\nTOP 7 0 0 0 N 9 0\n");
    b.file("steps/pcb/layers/assembly/components", "UNITS=MM\nCMP 1 0 0 0 N U3\nTOP 0 0 0 0 N 1 4\n");
    std::string big = "UNITS=MM\n$0 r10\n";
    for (int k = 0; k < 3000; ++k)
        big += "L 0 0 " + std::to_string(k) + " 1 0 P 0\n";
    b.file("steps/pcb/layers/top/features", big);
    b.file("steps/pcb/profile", "UNITS=MM\n");
    const OdbDesign d = open_ok(b);

    auto step = d.read_step("PCB");
    ASSERT_TRUE(step && step->eda);
    // The reference result: the step read alone, then all its layers read one after another with
    // its EDA data.
    const auto sequential = read_all_layers(d, "PCB", &*step->eda, nullptr);
    for (unsigned threads : {1u, 2u, 8u}) {
        SCOPED_TRACE(threads);
        WorkerPool pool(threads);
        for (int round = 0; round < 5; ++round) {
            // Reads the step and passes its EDA data to every layer read on the pool. The step and
            // the layers must equal the separate reads.
            auto both = read_step_with_layers(d, "pcb", &pool);
            ASSERT_TRUE(both);
            EXPECT_EQ(both->step.name, "PCB");
            EXPECT_EQ(both->step.findings, step->findings);
            EXPECT_EQ(both->step.eda, step->eda);
            ASSERT_EQ(both->layers.size(), sequential.size());
            for (std::size_t i = 0; i < sequential.size(); ++i) {
                ASSERT_TRUE(both->layers[i]);
                expect_same_layer(*both->layers[i], *sequential[i]);
            }
        }
    }
    // The EDA checks ran: the component layers carry their findings.
    EXPECT_FALSE(sequential[0]->findings.empty());
    EXPECT_FALSE(sequential[2]->findings.empty());

    WorkerPool pool(4);
    // An unknown step fails the whole call with the step's not-found error.
    auto missing = read_step_with_layers(d, "panel", &pool);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), "step panel: not found");
}

} // namespace
} // namespace tarvek::odb
