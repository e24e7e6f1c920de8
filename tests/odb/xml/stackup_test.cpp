/*
 * Tests for read_stackup. It reads a stack-up XML file into its units, the first EdaData design
 * section and every SupplierData section. Each section has a company name, its attributes,
 * specifications made of materials and impedance entries, and an optional build-up of groups and
 * layers. Names are matched by their exact local name, so any prefix is ignored but case is not.
 * Thickness values are trimmed and read as finite decimals; a bad value gives a Warning and an
 * empty thickness. Findings follow the order in which the reader walks the tree, not the order of
 * the text.
 */
#include "odb/xml/stackup.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "xml_test_support.h"

namespace tarvek::odb {
namespace {

constexpr std::string_view kFile = "matrix/stackup.xml";

using test_xml::describe;
using test_xml::Lines;

// A small but complete stack-up, written with or without a namespace prefix on every name.
std::string sample(std::string_view p) {
    // The template writes P: wherever a prefix may stand. The loop below swaps each P: for p, so
    // an empty p gives unprefixed names. xmlns:P is left alone because it has no "P:" in it.
    std::string s = R"(<?xml version="1.0" encoding="UTF-8"?>
<P:StackupFile xmlns:P="urn:x" P:Units="MM" DefaultUnits="INCH">
  <P:EdaData P:CompanyName="Board Co" Rev="3">
    <P:Specs>
      <P:Spec P:SpecName="core">
        <P:Material P:MaterialName="FR4">
          <P:Dielectric P:DielectricType="Core"><P:Properties><P:Er Value="4.2"/><P:Df Value="0.02"/></P:Properties></P:Dielectric>
          <P:Conductor/>
          <P:Default_Thickness P:Thickness=" 0.2 "/>
        </P:Material>
        <P:Impedance P:ImpName="se50">
          <P:SingleEnded P:TraceLayerName="L1" Ohms="50"><P:Ref Plane="L2"/></P:SingleEnded>
          <P:Differential P:LayerName="L1" P:TraceLayerName="ignored"/>
        </P:Impedance>
      </P:Spec>
    </P:Specs>
    <P:Stackup P:StackupName="main" P:StackupThickness="1.6">
      <P:Group P:GroupName="all" P:GroupThickness="1.6">
        <P:Layer P:LayerName="L1" P:LayerType="CONDUCTOR" P:Side="TOP" P:Thickness="0.035">
          <P:SpecRef P:MaterialSpecName="core" P:ImpSpecName="se50"><P:Note Text="n"/></P:SpecRef>
        </P:Layer>
        <P:Layer P:Thickness="1.53"/>
      </P:Group>
    </P:Stackup>
  </P:EdaData>
  <P:SupplierData P:CompanyName="Fab"><P:Stackup P:StackupName="fab"/></P:SupplierData>
</P:StackupFile>
)";
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s.compare(i, 2, "P:") == 0) {
            out += p;
            // Skips the ':' of "P:". The loop's own increment then moves past it.
            ++i;
        } else {
            out += s[i];
        }
    }
    return out;
}

TEST(Stackup, ReadsCompleteFileWithAndWithoutPrefix) {
    for (std::string_view prefix : {"", "x:", "ns-1:"}) {
        SCOPED_TRACE(prefix);
        Diagnostics findings;
        auto f = read_stackup(sample(prefix), kFile, findings);
        ASSERT_TRUE(f);
        EXPECT_EQ(describe(findings), Lines{});
        // Units comes from the Units attribute; DefaultUnits is not used when Units is present.
        EXPECT_EQ(f->units, "MM");
        ASSERT_TRUE(f->eda);
        const auto& eda = *f->eda;
        EXPECT_EQ(eda.company_name, "Board Co");
        ASSERT_EQ(eda.attributes.size(), 2u);
        EXPECT_EQ(eda.attributes[1], (XmlAttribute{"Rev", "3"}));

        ASSERT_EQ(eda.specs.size(), 1u);
        const auto& spec = eda.specs[0];
        EXPECT_EQ(spec.name, "core");
        ASSERT_EQ(spec.materials.size(), 1u);
        const auto& m = spec.materials[0];
        EXPECT_EQ(m.name, "FR4");
        ASSERT_TRUE(m.kind);
        EXPECT_EQ(m.kind->name, "Dielectric"); // the first of Dielectric and Conductor
        // The Thickness text " 0.2 " is trimmed before it is read.
        EXPECT_EQ(m.thickness, 0.2);
        ASSERT_EQ(m.properties.size(), 2u);
        // Properties are the children of Properties inside the material kind. Each is stored under
        // its local name with its attributes, so the prefix is gone here.
        EXPECT_EQ(m.properties[0], (ElementItem{"Er", {{"Value", "4.2"}}}));
        EXPECT_EQ(m.properties[1].name, "Df");
        ASSERT_EQ(spec.impedances.size(), 1u);
        const auto& imp = spec.impedances[0];
        EXPECT_EQ(imp.name, "se50");
        ASSERT_EQ(imp.entries.size(), 2u);
        // The entry's kind is the local name of its element.
        EXPECT_EQ(imp.entries[0].kind, "SingleEnded");
        EXPECT_EQ(imp.entries[0].layer_name, "L1");
        ASSERT_EQ(imp.entries[0].items.size(), 1u);
        EXPECT_EQ(imp.entries[0].items[0], (ElementItem{"Ref", {{"Plane", "L2"}}}));
        EXPECT_EQ(imp.entries[1].layer_name, "L1"); // LayerName before TraceLayerName

        // The build-up is read from EdaData's Stackup child, which gives the name and thickness of
        // the whole stack-up.
        ASSERT_TRUE(eda.build_up);
        const auto& b = *eda.build_up;
        EXPECT_EQ(b.name, "main");
        EXPECT_EQ(b.thickness, 1.6);
        ASSERT_EQ(b.groups.size(), 1u);
        EXPECT_EQ(b.groups[0].name, "all");
        EXPECT_EQ(b.groups[0].thickness, 1.6);
        ASSERT_EQ(b.groups[0].layers.size(), 2u);
        const auto& l1 = b.groups[0].layers[0];
        EXPECT_EQ(l1.name, "L1");
        EXPECT_EQ(l1.layer_type, "CONDUCTOR");
        EXPECT_EQ(l1.side, "TOP");
        EXPECT_EQ(l1.thickness, 0.035);
        ASSERT_EQ(l1.spec_refs.size(), 1u);
        EXPECT_EQ(l1.spec_refs[0].material_spec_name, "core");
        EXPECT_EQ(l1.spec_refs[0].imp_spec_name, "se50");
        ASSERT_EQ(l1.spec_refs[0].items.size(), 1u);
        EXPECT_EQ(l1.spec_refs[0].items[0].name, "Note");
        // A layer without LayerName has the empty name; without LayerType no type.
        const auto& l2 = b.groups[0].layers[1];
        EXPECT_EQ(l2.name, "");
        EXPECT_FALSE(l2.layer_type);
        EXPECT_FALSE(l2.side);
        // An unprefixed Thickness is still read, because attributes are matched by local name.
        EXPECT_EQ(l2.thickness, 1.53);

        ASSERT_EQ(f->suppliers.size(), 1u);
        EXPECT_EQ(f->suppliers[0].company_name, "Fab");
        ASSERT_TRUE(f->suppliers[0].build_up);
        EXPECT_EQ(f->suppliers[0].build_up->name, "fab");
        // An absent thickness is simply empty and raises no finding.
        EXPECT_FALSE(f->suppliers[0].build_up->thickness);

        // The root keeps its full element, and local_name() drops the prefix. Its two children are
        // EdaData and SupplierData.
        EXPECT_EQ(f->root.local_name(), "StackupFile");
        EXPECT_EQ(f->root.children.size(), 2u);
    }
}

// A wrong root name is reported at the line of its start tag, but reading goes on, so EdaData
// under a <Stackup> root is still read.
TEST(Stackup, RootNames) {
    struct Case {
        std::string_view text;
        Lines findings;
        bool eda;
    };
    const Case cases[] = {
        {"<StackupFile/>", {}, false},
        {"<Stackup>\n<EdaData><Stackup/></EdaData></Stackup>",
         {"stackup.root@1: This does not look like a stack-up file: it starts with <Stackup> instead of "
          "<StackupFile>"},
         true},
        {"\n<stackupfile/>",
         {"stackup.root@2: This does not look like a stack-up file: it starts with <stackupfile> instead of "
          "<StackupFile>"},
         false},
        {"<a:b:StackupFile/>", {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Diagnostics findings;
        auto f = read_stackup(c.text, kFile, findings);
        ASSERT_TRUE(f);
        EXPECT_EQ(describe(findings), c.findings);
        EXPECT_EQ(f->eda.has_value(), c.eda);
    }
}

TEST(Stackup, NoRootIsAbsent) {
    Diagnostics findings;
    // A declaration with no element counts as empty, and no file is returned.
    EXPECT_FALSE(read_stackup("<?xml version='1.0'?>\n", kFile, findings));
    EXPECT_EQ(describe(findings), (Lines{"xml.empty@-: The XML file is empty"}));
}

TEST(Stackup, OnlyTheFirstDesignSectionIsRead) {
    std::string text = "<StackupFile>\n"
                       "<EdaData CompanyName='one'><Stackup StackupThickness='x'/></EdaData>\n"
                       "<EdaData CompanyName='two'/>\n"
                       "<SupplierData/>\n"
                       "</StackupFile>\n";
    Diagnostics findings;
    auto f = read_stackup(text, kFile, findings);
    ASSERT_TRUE(f);
    EXPECT_EQ(
        describe(findings),
        (Lines{
            "stackup.multiple_eda@3: The stack-up file has more than one design section; only the first "
            "is used",
            "stackup.bad_number@2: In the stack-up file, StackupThickness of <Stackup> should be a number, "
            "but is \"x\"",
            "stackup.no_stackup@4: Stack-up section <SupplierData> contains no layer build-up"}));
    ASSERT_TRUE(f->eda);
    EXPECT_EQ(f->eda->company_name, "one");
    EXPECT_EQ(f->suppliers.size(), 1u);
}

TEST(Stackup, SectionWithoutBuildUpKeepsTheRest) {
    Diagnostics findings;
    auto f = read_stackup("<StackupFile><x:EdaData CompanyName='c'>\n<Specs><Spec SpecName='s'/></Specs>"
                          "</x:EdaData></StackupFile>",
                          kFile, findings);
    ASSERT_TRUE(f);
    EXPECT_EQ(describe(findings),
              (Lines{"stackup.no_stackup@1: Stack-up section <x:EdaData> contains no layer build-up"}));
    ASSERT_TRUE(f->eda);
    EXPECT_FALSE(f->eda->build_up);
    EXPECT_EQ(f->eda->company_name, "c");
    ASSERT_EQ(f->eda->specs.size(), 1u);
    EXPECT_EQ(f->eda->specs[0].name, "s");
}

TEST(Stackup, ThicknessReadings) {
    struct Case {
        std::string_view value;
        std::optional<double> thickness;
    };
    const Case cases[] = {
        {" 0.0035 ", 0.0035},
        {"\t1.6\n", 1.6},
        {"+1.5", 1.5},
        {"-0.5", -0.5},
        {".5", 0.5},
        {"2.", 2.0},
        {"1e-3", 0.001},
        {"35E-3", 0.035},
        {"1,6", std::nullopt},
        {"inf", std::nullopt},
        {"-Infinity", std::nullopt},
        {"nan", std::nullopt},
        {"1e400", std::nullopt},
        {"", std::nullopt},
        {" ", std::nullopt},
        {"0x10", std::nullopt},
        {"1.6mm", std::nullopt},
        {"1 000", std::nullopt},
        {".", std::nullopt},
        {"e3", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        std::string text = "<StackupFile><EdaData><Stackup><Group>\n<Layer Thickness=\"" +
                           std::string(c.value) + "\"/></Group></Stackup></EdaData></StackupFile>";
        Diagnostics findings;
        auto f = read_stackup(text, kFile, findings);
        ASSERT_TRUE(f && f->eda && f->eda->build_up);
        const auto& layer = f->eda->build_up->groups.at(0).layers.at(0);
        EXPECT_EQ(layer.thickness, c.thickness);
        if (c.thickness) {
            EXPECT_TRUE(findings.empty());
        } else {
            ASSERT_EQ(findings.size(), 1u);
            EXPECT_EQ(findings[0].id, "stackup.bad_number");
            EXPECT_EQ(findings[0].level, DiagnosticLevel::Warning);
            EXPECT_EQ(findings[0].line, 2u);
            // The refused value is quoted as written, without the trimming.
            EXPECT_EQ(findings[0].message,
                      "In the stack-up file, Thickness of <Layer> should be a number, but is " +
                          quote_text(c.value));
        }
    }
    // The exact texts of two refusals: the value as written, in quoted form.
    Diagnostics findings;
    // An empty GroupThickness is reported, whereas an absent thickness attribute raises nothing.
    auto f = read_stackup("<StackupFile><EdaData><Stackup><Group GroupThickness='' ><Layer Thickness=' 1,6'/>"
                          "</Group></Stackup></EdaData></StackupFile>",
                          kFile, findings);
    ASSERT_TRUE(f);
    EXPECT_EQ(
        describe(findings),
        (Lines{
            "stackup.bad_number@1: In the stack-up file, GroupThickness of <Group> should be a number, but "
            "is \"\"",
            "stackup.bad_number@1: In the stack-up file, Thickness of <Layer> should be a number, but is "
            "\" 1,6\""}));
}

TEST(Stackup, FindingsFollowTheReadingOrder) {
    // Specs comes after the Stackup in the text, yet its finding comes first below.
    std::string text = "<StackupFile>\n"
                       "<EdaData>\n"
                       "<Stackup StackupThickness='a'>\n"
                       "<Group GroupThickness='b'>\n"
                       "<Layer Thickness='c'/>\n"
                       "</Group>\n"
                       "</Stackup>\n"
                       "<Specs><Spec><Material>\n"
                       "<Default_Thickness Thickness='d'/>\n"
                       "</Material></Spec></Specs>\n"
                       "</EdaData>\n"
                       "</StackupFile>\n";
    Diagnostics findings;
    auto f = read_stackup(text, kFile, findings);
    ASSERT_TRUE(f);
    // Specifications before the build-up; the build-up before its groups, each group before its layers.
    EXPECT_EQ(
        describe(findings),
        (Lines{
            "stackup.bad_number@9: In the stack-up file, Thickness of <Default_Thickness> should be a "
            "number, but is \"d\"",
            "stackup.bad_number@3: In the stack-up file, StackupThickness of <Stackup> should be a number, "
            "but is \"a\"",
            "stackup.bad_number@4: In the stack-up file, GroupThickness of <Group> should be a number, but "
            "is \"b\"",
            "stackup.bad_number@5: In the stack-up file, Thickness of <Layer> should be a number, but is "
            "\"c\""}));
}

TEST(Stackup, UnitsAndSpecOrder) {
    Diagnostics findings;
    // Units wins over DefaultUnits and is kept as raw text, unchecked: MICRON raises nothing.
    // Specs from several Specs elements are joined in order, and non-Spec children are skipped.
    auto f = read_stackup("<StackupFile DefaultUnits='INCH' Units='MICRON'>"
                          "<EdaData><Stackup/>"
                          "<Specs><Spec SpecName='a'/><Spec SpecName='b'/></Specs>"
                          "<Specs><Spec SpecName='c'/><Other/><Spec SpecName='d'/></Specs>"
                          "</EdaData></StackupFile>",
                          kFile, findings);
    ASSERT_TRUE(f && f->eda);
    EXPECT_EQ(f->units, "MICRON");
    ASSERT_EQ(f->eda->specs.size(), 4u);
    EXPECT_EQ(f->eda->specs[0].name, "a");
    EXPECT_EQ(f->eda->specs[3].name, "d");

    // DefaultUnits is used when Units is absent.
    f = read_stackup("<StackupFile DefaultUnits='INCH'/>", kFile, findings);
    EXPECT_EQ(f->units, "INCH");
    // A lower-case units attribute is not matched, so no units are set.
    f = read_stackup("<StackupFile units='MM'/>", kFile, findings);
    EXPECT_FALSE(f->units);
    // findings is never cleared across the three reads, so this checks that none of them reported
    // anything.
    EXPECT_TRUE(findings.empty());
}

TEST(Stackup, NamesAreCaseSensitive) {
    Diagnostics findings;
    // Lower-case edadata and stackup elements are ignored, so they raise no multiple-sections
    // finding. The lower-case stackupname is not read either, which leaves the name empty.
    auto f = read_stackup("<StackupFile><edadata/><EdaData><stackup/><Stackup stackupname='x'/></EdaData>"
                          "</StackupFile>",
                          kFile, findings);
    ASSERT_TRUE(f && f->eda && f->eda->build_up);
    EXPECT_EQ(f->eda->build_up->name, "");
    EXPECT_TRUE(findings.empty());
}

} // namespace
} // namespace tarvek::odb
