/*
 * Tests group_diagnostics, which caps the findings in each (id, file) group. The first ones of
 * each group pass through in input order, five by default or as many as a second argument says,
 * and the rest are dropped. After all kept findings it appends one summary for each group that
 * overflowed. A summary has the group's id and file, no line, the highest level in the group, and
 * a message that counts the dropped findings. Summaries are sorted by id and then by file,
 * comparing bytes.
 */
#include "odb/attr/grouping.h"

#include <gtest/gtest.h>

namespace tarvek::odb {
namespace {

// The message is "m" plus the line number, so every finding is distinct and the equality checks
// can tell kept findings apart.
Diagnostic finding(std::string_view id, std::string_view file, std::uint32_t line,
                   DiagnosticLevel level = DiagnosticLevel::Warning) {
    return Diagnostic::make(level, id, file, line, "m" + std::to_string(line));
}

// A group of exactly five comes back unchanged. With a sixth finding, that one is dropped and a
// summary counting 1 is added at the end.
TEST(GroupDiagnostics, FiveStayAsTheyAreTheSixthBecomesASummary) {
    Diagnostics five;
    for (std::uint32_t i = 1; i <= 5; ++i)
        five.push_back(finding("attr.undefined", "a", i));
    EXPECT_EQ(group_diagnostics(five), five);

    Diagnostics six = five;
    six.push_back(finding("attr.undefined", "a", 6));
    const Diagnostics out = group_diagnostics(six);
    ASSERT_EQ(out.size(), 6u);
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_EQ(out[i], five[i]);
    EXPECT_EQ(out[5].id, "attr.undefined");
    EXPECT_EQ(out[5].file, "a");
    EXPECT_EQ(out[5].line, std::nullopt);
    EXPECT_EQ(out[5].level, DiagnosticLevel::Warning);
    EXPECT_EQ(out[5].message, "\xE2\x80\xA6"
                              "and 1 more messages like this in this file");
}

TEST(GroupDiagnostics, GroupsAreKeyedByIdAndFile) {
    Diagnostics in;
    // Interleaved: seven in file a, five in file b.
    for (std::uint32_t i = 1; i <= 12; ++i)
        in.push_back(finding("attr.bad_value", i % 2 ? "a" : "b", i));
    in.push_back(finding("attr.bad_value", "a", 13));
    in.erase(in.begin() + 11); // line 12 (file b): b keeps exactly five (2, 4, 6, 8, 10)
    const Diagnostics out = group_diagnostics(in);
    // a: 1, 3, 5, 7, 9 kept; 11 and 13 dropped. b: all five kept.
    std::vector<std::uint32_t> lines;
    for (const auto& d : out)
        lines.push_back(d.line.value_or(0));
    EXPECT_EQ(lines, (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0}));
    EXPECT_EQ(out.back().file, "a");
    EXPECT_EQ(out.back().message, "\xE2\x80\xA6"
                                  "and 2 more messages like this in this file");
}

TEST(GroupDiagnostics, SummaryTakesTheHighestLevelOfTheGroup) {
    Diagnostics in;
    for (std::uint32_t i = 1; i <= 7; ++i)
        in.push_back(finding("attr.x", "f", i, i == 3 ? DiagnosticLevel::Error : DiagnosticLevel::Warning));
    const Diagnostics out = group_diagnostics(in);
    ASSERT_EQ(out.size(), 6u);
    EXPECT_EQ(out[2].level, DiagnosticLevel::Error);
    EXPECT_EQ(out[5].level, DiagnosticLevel::Error);
    EXPECT_EQ(out[5].message, "\xE2\x80\xA6"
                              "and 2 more messages like this in this file");

    // A dropped Error still raises the summary's level.
    Diagnostics late;
    for (std::uint32_t i = 1; i <= 7; ++i)
        late.push_back(finding("attr.x", "f", i, i == 7 ? DiagnosticLevel::Error : DiagnosticLevel::Note));
    EXPECT_EQ(group_diagnostics(late).back().level, DiagnosticLevel::Error);
}

// There are five groups of six findings each. Five kept per group gives 25 findings in input
// order, followed by one summary per group, ordered by id and then by file bytes.
TEST(GroupDiagnostics, SummariesComeInIdThenFileByteOrder) {
    Diagnostics in;
    for (std::uint32_t i = 1; i <= 6; ++i) {
        in.push_back(finding("attr.undefined", "b", i));
        in.push_back(finding("attr.bad_value", "z", i));
        in.push_back(finding("attr.undefined", "a", i));
        in.push_back(finding("attr.undefined", "a/\xC3\xA9", i)); // non-ASCII sorts after ASCII
        in.push_back(finding("attr.undefined", "a/", i));         // a prefix sorts first
    }
    const Diagnostics out = group_diagnostics(in);
    ASSERT_EQ(out.size(), 25u + 5u);
    std::vector<std::pair<std::string, std::string>> keys;
    for (std::size_t i = 25; i < out.size(); ++i)
        keys.emplace_back(out[i].id, out[i].file);
    EXPECT_EQ(keys, (std::vector<std::pair<std::string, std::string>>{{"attr.bad_value", "z"},
                                                                      {"attr.undefined", "a"},
                                                                      {"attr.undefined", "a/"},
                                                                      {"attr.undefined", "a/\xC3\xA9"},
                                                                      {"attr.undefined", "b"}}));
}

// An empty input gives an empty output. With a keep of 2, four findings leave the first two plus a
// summary counting the other 2.
TEST(GroupDiagnostics, EmptyAndCustomKeep) {
    EXPECT_TRUE(group_diagnostics({}).empty());
    Diagnostics in;
    for (std::uint32_t i = 1; i <= 4; ++i)
        in.push_back(finding("lex.exponent", "f", i));
    const Diagnostics out = group_diagnostics(in, 2);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[2].message, "\xE2\x80\xA6"
                              "and 2 more messages like this in this file");
}

} // namespace
} // namespace tarvek::odb
