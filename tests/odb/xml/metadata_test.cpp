/*
 * Tests for read_metadata. It accepts a root of any name and collects sections from recognised
 * root children, such as header, final or requirements, and steps from step elements inside steps
 * wrappers. Section and entry element names are matched case-insensitively with any prefix
 * ignored, and each section's name is stored in lower case. An entry is a node element with nested
 * classify_by children, and each entry records the line of its start tag. Nameless entries give
 * warnings, nesting is cut off below a fixed depth, and after 10000 findings the rest are summed
 * up in one message.
 */
#include "odb/xml/metadata.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "xml_test_support.h"

namespace tarvek::odb {
namespace {

constexpr std::string_view kFile = "misc/metadata.xml";

using test_xml::describe;
using test_xml::Lines;

TEST(Metadata, SectionsEntriesAndSteps) {
    std::string text = R"(<?xml version="1.0"?>
<anything>
  <Header description="job">
    <node name="board" value="B1" units="mm" layer="top" display="Board"/>
    <NODE NAME="thickness" VALUE="1.6">
      <classify_by name="min" value="1.5"/>
      <other name="ignored"/>
    </NODE>
    <other name="x"/>
  </Header>
  <x:FINAL/>
  <headers><node name="no"/></headers>
  <notes/>
  <step name="direct"/>
  <Steps>
    <step name="pcb" description="main"><final><node name="f"/></final></step>
    <x:Step><Assembly description="a"/><Final/></x:Step>
  </Steps>
  <steps><step name="again"/></steps>
</anything>
)";
    Diagnostics findings;
    auto f = read_metadata(text, kFile, findings);
    ASSERT_TRUE(f);
    EXPECT_TRUE(findings.empty());
    // Only Header and x:FINAL become root sections. headers, notes and the step sitting directly
    // under the root are not read.
    ASSERT_EQ(f->sections.size(), 2u);
    EXPECT_EQ(f->sections[0].name, "header");
    EXPECT_EQ(f->sections[0].description, "job");
    EXPECT_EQ(f->sections[1].name, "final");
    EXPECT_FALSE(f->sections[1].description);
    const auto& entries = f->sections[0].entries;
    // Only node elements count as entries, whatever their case; <other> is skipped.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "board");
    EXPECT_EQ(entries[0].value, "B1");
    EXPECT_EQ(entries[0].units, "mm");
    EXPECT_EQ(entries[0].layer, "top");
    EXPECT_EQ(entries[0].display, "Board");
    EXPECT_EQ(entries[0].line, 4u);
    EXPECT_EQ(entries[1].name, "thickness");
    EXPECT_EQ(entries[1].value, "1.6");
    EXPECT_FALSE(entries[1].units);
    // Only classify_by becomes a nested entry; the <other> inside NODE is dropped.
    ASSERT_EQ(entries[1].children.size(), 1u);
    EXPECT_EQ(entries[1].children[0].name, "min");
    EXPECT_EQ(entries[1].children[0].line, 6u);

    // Both the Steps and the steps wrappers are read, in document order.
    ASSERT_EQ(f->steps.size(), 3u);
    EXPECT_EQ(f->steps[0].name, "pcb");
    EXPECT_EQ(f->steps[0].description, "main");
    ASSERT_EQ(f->steps[0].sections.size(), 1u);
    EXPECT_EQ(f->steps[0].sections[0].entries.at(0).name, "f");
    // A step without a name gets the empty name. Its Assembly and Final both become sections of
    // that step.
    EXPECT_EQ(f->steps[1].name, "");
    ASSERT_EQ(f->steps[1].sections.size(), 2u);
    EXPECT_EQ(f->steps[1].sections[0].name, "assembly");
    EXPECT_EQ(f->steps[1].sections[0].description, "a");
    EXPECT_EQ(f->steps[2].name, "again");
    EXPECT_EQ(f->root.name, "anything");
}

// Each step keeps its own Final section, and neither one leaks into the root sections.
TEST(Metadata, TwoStepsWithAFinalSectionEach) {
    Diagnostics findings;
    auto f =
        read_metadata("<m><steps><step name='a'><Final/></step><step name='b'><Final/></step></steps></m>",
                      kFile, findings);
    ASSERT_TRUE(f);
    ASSERT_EQ(f->steps.size(), 2u);
    EXPECT_EQ(f->steps[0].sections.size(), 1u);
    EXPECT_EQ(f->steps[1].sections.size(), 1u);
    EXPECT_EQ(f->steps[1].sections[0].name, "final");
    EXPECT_TRUE(f->sections.empty());
}

// An empty name is treated like a missing one. Nameless entries are still kept, and attribute
// names are matched case-insensitively.
TEST(Metadata, MissingOrEmptyNames) {
    std::string text = "<m>\n"
                       "<requirements>\n"
                       "<node value='v'>\n"
                       "  <Classify_By name=''/>\n"
                       "</node>\n"
                       "<x:Node name='' units='u'/>\n"
                       "<node NAME='a' Name='b'/>\n"
                       "</requirements>\n"
                       "<steps><step><manufacturing><node/></manufacturing></step></steps>\n"
                       "</m>\n";
    Diagnostics findings;
    auto f = read_metadata(text, kFile, findings);
    ASSERT_TRUE(f);
    // Nested entries report before their parent; root sections before steps.
    EXPECT_EQ(describe(findings), (Lines{"metadata.no_name@4: Metadata entry <Classify_By> has no name",
                                         "metadata.no_name@3: Metadata entry <node> has no name",
                                         "metadata.no_name@6: Metadata entry <x:Node> has no name",
                                         "metadata.no_name@9: Metadata entry <node> has no name"}));
    EXPECT_EQ(findings[0].level, DiagnosticLevel::Warning);
    const auto& entries = f->sections.at(0).entries;
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, "");
    EXPECT_EQ(entries[0].value, "v");
    EXPECT_EQ(entries[0].children.size(), 1u);
    EXPECT_EQ(entries[1].units, "u");
    EXPECT_EQ(entries[2].name, "a"); // the first attribute whose name matches
}

TEST(Metadata, EntryDepthIsBounded) {
    constexpr int kChain = 20;
    // Below the top node n0 sits a chain of 20 nested classify_by entries named n1 to n20, with a
    // nameless one at the very bottom.
    std::string text = "<m><header><node name='n0'>";
    for (int i = 1; i <= kChain; ++i)
        text += "<classify_by name='n" + std::to_string(i) + "'>";
    text += "<classify_by/>"; // nameless, below the limit: no finding
    for (int i = 1; i <= kChain; ++i)
        text += "</classify_by>";
    text += "</node></header></m>";
    Diagnostics findings;
    auto f = read_metadata(text, kFile, findings);
    ASSERT_TRUE(f);
    EXPECT_TRUE(findings.empty());
    const MetadataEntry* e = &f->sections.at(0).entries.at(0);
    int depth = 0;
    while (!e->children.empty()) {
        ASSERT_EQ(e->children.size(), 1u);
        e = &e->children[0];
        ++depth;
    }
    // Only 16 levels below the top node survive. n17 and everything under it are dropped,
    // including the nameless entry, which is why nothing is reported.
    EXPECT_EQ(depth, 16);
    EXPECT_EQ(e->name, "n16");
}

TEST(Metadata, RootOnlyRequired) {
    Diagnostics findings;
    // Text that is only whitespace counts as empty XML, and no result is returned.
    EXPECT_FALSE(read_metadata("  ", kFile, findings));
    EXPECT_EQ(describe(findings), (Lines{"xml.empty@-: The XML file is empty"}));
    findings.clear();
    // Any root name is accepted without a finding.
    auto f = read_metadata("<whatever><Header/></whatever>", kFile, findings);
    ASSERT_TRUE(f);
    EXPECT_TRUE(findings.empty());
    EXPECT_EQ(f->sections.size(), 1u);
}

TEST(Metadata, RepeatedFindingsAreBounded) {
    std::string text = "<m><header>";
    for (int i = 0; i < 10003; ++i)
        text += "<node/>";
    text += "</header></m>";
    Diagnostics findings;
    auto f = read_metadata(text, kFile, findings);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->sections.at(0).entries.size(), 10003u); // every entry kept
    // 10003 nameless entries give 10000 individual findings plus one summary, which counts the 3
    // left over.
    ASSERT_EQ(findings.size(), 10001u);
    EXPECT_EQ(findings.back().id, "metadata.no_name");
    EXPECT_EQ(findings.back().level, DiagnosticLevel::Warning);
    EXPECT_EQ(findings.back().message, "\u2026and 3 more messages like this in this file");
}

} // namespace
} // namespace tarvek::odb
