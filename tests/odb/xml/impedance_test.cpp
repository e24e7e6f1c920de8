/*
 * Tests for read_impedance. It parses an impedance XML file into its version, its highest used id
 * and one definition for each Descriptor child of the root, and it keeps the parsed root tree.
 * Element and attribute names are matched by local name, so prefixes are ignored, but case is not.
 * Findings come out in order: XML syntax first, then the root-name check, then the per-definition
 * warnings. Empty text gives no result at all.
 */
#include "odb/xml/impedance.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "xml_test_support.h"

namespace tarvek::odb {
namespace {

constexpr std::string_view kFile = "steps/pcb/impedance.xml";

using test_xml::describe;
using test_xml::Lines;

TEST(Impedance, ReadsDefinitions) {
    std::string text = R"(<?xml version="1.0"?>
<Impedances Version="2.0" MaxImpIdValUsed="7">
  <Descriptor Id="3" TraceLayerName="L1" Kind="se">
    <RequiredImpedance Value="50" Tol="10"/>
    <RequiredImpedance Value="99"/>
    <OriginalTraceWidth Value="0.1"/>
    <OriginalSpacing/>
    <RefPlane Val="L2"/>
    <RefPlane Other="x"/>
    <RefPlane Val="L3"/>
  </Descriptor>
  <Other/>
  <x:Descriptor x:Id="+12" x:TraceLayerName="L4"><x:RefPlane x:Val="L5"/></x:Descriptor>
</Impedances>
)";
    Diagnostics findings;
    auto f = read_impedance(text, kFile, findings);
    ASSERT_TRUE(f);
    EXPECT_TRUE(findings.empty());
    EXPECT_EQ(f->version, "2.0");
    EXPECT_EQ(f->max_imp_id, 7u);
    // Only Descriptor children become definitions. <Other/> is skipped, but root.children still
    // holds all three elements.
    ASSERT_EQ(f->definitions.size(), 2u);
    const auto& d = f->definitions[0];
    EXPECT_EQ(d.id, 3u);
    EXPECT_EQ(d.trace_layer_name, "L1");
    EXPECT_EQ(d.required_impedance, (XmlAttributes{{"Value", "50"}, {"Tol", "10"}})); // the first only
    EXPECT_EQ(d.original_trace_width, (XmlAttributes{{"Value", "0.1"}}));
    // An element with no attributes gives an empty attribute list, not an absent one.
    EXPECT_TRUE(d.original_spacing.empty());
    EXPECT_EQ(d.ref_planes, (std::vector<std::string>{"L2", "L3"})); // a RefPlane without Val is skipped
    // These are the Descriptor's own three attributes, as written.
    EXPECT_EQ(d.attributes.size(), 3u);
    const auto& p = f->definitions[1];
    EXPECT_EQ(p.id, 12u);
    EXPECT_EQ(p.trace_layer_name, "L4");
    EXPECT_EQ(p.ref_planes, (std::vector<std::string>{"L5"}));
    // Attribute names are matched without their prefix but kept with it, exactly as written.
    EXPECT_EQ(p.attributes, (XmlAttributes{{"x:Id", "+12"}, {"x:TraceLayerName", "L4"}}));
    EXPECT_EQ(f->root.children.size(), 3u);
}

// An id may have one leading '+' and leading zeros, and may be as large as uint64 allows. Anything
// else gives an empty id and no finding. MaxImpIdValUsed is read by the same rules.
TEST(Impedance, IdReadings) {
    struct Case {
        std::string_view id;
        std::optional<std::uint64_t> value;
    };
    const Case cases[] = {
        {"12", 12u},
        {"+12", 12u},
        {"007", 7u},
        {"18446744073709551615", 18446744073709551615ull},
        {"18446744073709551616", std::nullopt},
        {" 12", std::nullopt},
        {"12 ", std::nullopt},
        {"-1", std::nullopt},
        {"1.0", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"++1", std::nullopt},
        {"1e3", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        Diagnostics findings;
        auto f = read_impedance("<Impedances MaxImpIdValUsed='" + std::string(c.id) + "'><Descriptor Id='" +
                                    std::string(c.id) + "'/></Impedances>",
                                kFile, findings);
        ASSERT_TRUE(f);
        // A bad id is never reported; the field is simply left empty.
        EXPECT_TRUE(findings.empty());
        ASSERT_EQ(f->definitions.size(), 1u);
        EXPECT_EQ(f->definitions[0].id, c.value);
        EXPECT_EQ(f->max_imp_id, c.value);
    }
}

// A Descriptor with more than two reference planes gives a line-less Warning naming its id as
// Some(n) or None. An id that fails to read, such as 'x', prints as None.
TEST(Impedance, MoreThanTwoReferencePlanes) {
    std::string text =
        "<Impedances>\n"
        "<Descriptor Id='12'><RefPlane Val='a'/><RefPlane Val='b'/><RefPlane Val='c'/></Descriptor>\n"
        "<Descriptor><RefPlane Val='a'/><RefPlane Val='b'/><RefPlane Val='c'/><RefPlane Val='d'/>"
        "</Descriptor>\n"
        "<Descriptor Id='5'><RefPlane Val='a'/><RefPlane Val='b'/><RefPlane/></Descriptor>\n"
        "<Descriptor Id='x'><RefPlane Val='a'/><RefPlane Val='b'/><RefPlane Val='c'/></Descriptor>\n"
        "</Impedances>\n";
    Diagnostics findings;
    auto f = read_impedance(text, kFile, findings);
    ASSERT_TRUE(f);
    EXPECT_EQ(describe(findings),
              (Lines{"impedance.ref_planes@-: Impedance Some(12) has more than two reference planes",
                     "impedance.ref_planes@-: Impedance None has more than two reference planes",
                     "impedance.ref_planes@-: Impedance None has more than two reference planes"}));
    EXPECT_EQ(findings[0].level, DiagnosticLevel::Warning);
    ASSERT_EQ(f->definitions.size(), 4u);
    // Planes are reported but not trimmed, so all of them stay.
    EXPECT_EQ(f->definitions[0].ref_planes.size(), 3u); // all kept
    EXPECT_EQ(f->definitions[1].ref_planes.size(), 4u);
    // The RefPlane without Val is dropped before counting. That leaves two planes, so this
    // Descriptor is not reported.
    EXPECT_EQ(f->definitions[2].ref_planes.size(), 2u);
}

TEST(Impedance, RootNameAndXmlFindingsFirst) {
    Diagnostics findings;
    // The text is cut off inside the second Descriptor and the root name is wrong. Reading still
    // returns a result that holds both definitions.
    auto f = read_impedance("<Impedance>\n<Descriptor Id='1'><RefPlane Val='a'/><RefPlane Val='b'/>"
                            "<RefPlane Val='c'/></Descriptor>\n<Descriptor Id='2'>",
                            kFile, findings);
    ASSERT_TRUE(f);
    EXPECT_EQ(
        describe(findings),
        (Lines{
            "xml.syntax@3: The XML is damaged: the file ends before <Descriptor> is closed",
            "impedance.root@1: This does not look like an impedance file: it starts with <Impedance> instead "
            "of <Impedances>",
            "impedance.ref_planes@-: Impedance Some(1) has more than two reference planes"}));
    ASSERT_EQ(f->definitions.size(), 2u);
    EXPECT_EQ(f->definitions[1].id, 2u);

    findings.clear();
    // Empty text yields no file at all, only the xml.empty finding.
    EXPECT_FALSE(read_impedance("", kFile, findings));
    EXPECT_EQ(describe(findings), (Lines{"xml.empty@-: The XML file is empty"}));

    findings.clear();
    // A prefixed root is accepted, but a lower-case root name is reported, because the comparison
    // is case-sensitive.
    f = read_impedance("<p:Impedances/>", kFile, findings);
    EXPECT_TRUE(findings.empty());
    f = read_impedance("<impedances/>", kFile, findings);
    EXPECT_EQ(findings.size(), 1u);
}

} // namespace
} // namespace tarvek::odb
