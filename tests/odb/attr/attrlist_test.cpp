/*
 * Tests read_attrlist, which turns name=value lines into AttrListEntry records (name, value,
 * line). It takes the list's units from its own UNITS lines, or else from the design units passed
 * in. Each test checks the entries and units together with the ids, lines and levels of the
 * findings it collects.
 */
#include "odb/attr/attrlist.h"

#include <gtest/gtest.h>

namespace tarvek::odb {
namespace {

// Collects the finding ids in order, so one assertion can compare the whole sequence of findings.
std::vector<std::string_view> ids(const Diagnostics& d) {
    std::vector<std::string_view> out;
    for (const auto& f : d)
        out.push_back(f.id);
    return out;
}

TEST(ReadAttrlist, UnitsAndQuotedValue) {
    Diagnostics f;
    const AttrList list =
        read_attrlist("UNITS=MM\n.comment = \"hello world\"\n", "misc/attrlist", std::nullopt, f);
    EXPECT_TRUE(f.empty());
    ASSERT_EQ(list.entries.size(), 1u);
    EXPECT_EQ(list.entries[0], (AttrListEntry{".comment", "hello world", 2}));
    EXPECT_EQ(list.units, FileUnits::Mm);
}

// The enclosing pair of quotes is removed only when no other quote lies between them. A lone
// quote, or a quote at only one end, is kept as it is.
TEST(ReadAttrlist, ValueQuotes) {
    struct Case {
        std::string_view line;
        std::string_view value;
    };
    const Case cases[] = {
        {"a=\"a\"b\"", "\"a\"b\""}, // an inner quote keeps all three
        {"a=\"", "\""},             // a lone quote stays
        {"a=", ""},                 // empty value, still an entry
        {"a=\"\"", ""},             // two quotes enclose the empty text
        {"a= \" x \" ", " x "},     // trimmed first, inner blanks kept
        {"a=x\"", "x\""},
    };
    for (const auto& c : cases) {
        Diagnostics f;
        const AttrList list =
            read_attrlist(std::string("UNITS=INCH\n") + std::string(c.line), "l", std::nullopt, f);
        ASSERT_EQ(list.entries.size(), 1u) << c.line;
        EXPECT_EQ(list.entries[0].value, c.value) << c.line;
        EXPECT_TRUE(f.empty()) << c.line;
    }
}

// The UNITS key and its value word ignore case, and a list's own UNITS wins over the design's
// units.
TEST(ReadAttrlist, UnitsSettingAndFallbacks) {
    {
        Diagnostics f; // lower-case key and value
        const AttrList list = read_attrlist("units=inch\n.a=1\n", "l", FileUnits::Mm, f);
        EXPECT_EQ(list.units, FileUnits::Inch);
        EXPECT_TRUE(f.empty());
        EXPECT_EQ(list.entries.size(), 1u);
    }
    {
        Diagnostics f; // entries without UNITS: the design's units, reported
        const AttrList list = read_attrlist(".a=1\n", "steps/pcb/attrlist", FileUnits::Mm, f);
        EXPECT_EQ(list.units, FileUnits::Mm);
        ASSERT_EQ(ids(f), std::vector<std::string_view>{"units.missing"});
        EXPECT_EQ(f[0].file, "steps/pcb/attrlist");
        // units.missing belongs to the whole file, so it carries no line.
        EXPECT_EQ(f[0].line, std::nullopt);
        EXPECT_EQ(f[0].level, DiagnosticLevel::Warning);
    }
    {
        Diagnostics f; // ... Inch when the design has none
        EXPECT_EQ(read_attrlist(".a=1\n", "l", std::nullopt, f).units, FileUnits::Inch);
        EXPECT_EQ(ids(f), std::vector<std::string_view>{"units.missing"});
    }
    {
        // A file that holds only comments and blank lines counts as empty. units.missing needs at
        // least one entry.
        Diagnostics f; // empty file: nothing reported, the design's units as they are
        EXPECT_EQ(read_attrlist("", "l", std::nullopt, f).units, std::nullopt);
        EXPECT_EQ(read_attrlist("# only a comment\n\n", "l", FileUnits::Mm, f).units, FileUnits::Mm);
        EXPECT_TRUE(f.empty());
    }
    {
        Diagnostics f; // the later UNITS counts
        const AttrList list = read_attrlist("UNITS=MICRON\n.a=1\nUNITS=MM\n", "l", FileUnits::Inch, f);
        EXPECT_EQ(list.units, FileUnits::Mm);
        EXPECT_TRUE(f.empty());
    }
    {
        Diagnostics f; // a bad unit word: Error at its line, the design's units
        const AttrList list = read_attrlist(".a=1\nUNITS=MICRON\n", "l", FileUnits::Mm, f);
        EXPECT_EQ(list.units, FileUnits::Mm);
        ASSERT_EQ(ids(f), std::vector<std::string_view>{"units.invalid"});
        // The finding goes on the UNITS line even though it comes after the entry. There is no
        // units.missing as well, because a UNITS line is present.
        EXPECT_EQ(f[0].line, 2u);
        EXPECT_EQ(f[0].level, DiagnosticLevel::Error);
        EXPECT_EQ(f[0].message,
                  "Unknown units \"MICRON\" (expected MM or INCH); the units of the whole design were used");
    }
    {
        Diagnostics f; // UNITS alone, no entries
        EXPECT_EQ(read_attrlist("UNITS=MM\n", "l", std::nullopt, f).units, FileUnits::Mm);
        EXPECT_TRUE(f.empty());
    }
}

TEST(ReadAttrlist, BlocksAreReportedOnceAndNotRead) {
    Diagnostics f;
    const AttrList list = read_attrlist(
        "UNITS=INCH\n.a=1\nFIRST {\nUNITS=MM\n.b=2\n}\nSECOND {\n.c=3\n}\n.d=4\n", "l", std::nullopt, f);
    ASSERT_EQ(ids(f), std::vector<std::string_view>{"attrlist.array"});
    EXPECT_EQ(f[0].line, 3u);
    EXPECT_EQ(f[0].level, DiagnosticLevel::Warning);
    EXPECT_EQ(f[0].message, "Unexpected block FIRST in an attribute list; it was ignored");
    EXPECT_EQ(list.units, FileUnits::Inch); // the UNITS inside the block is not seen
    ASSERT_EQ(list.entries.size(), 2u);
    EXPECT_EQ(list.entries[0].name, ".a");
    EXPECT_EQ(list.entries[1], (AttrListEntry{".d", "4", 10}));
}

// CRLF line ends are accepted. A repeated name keeps both entries in file order, with no finding.
// A line without '=' gives structured.syntax and is skipped, while the line numbering still counts
// it.
TEST(ReadAttrlist, DuplicatesAndStructuredFindingsKept) {
    Diagnostics f;
    const AttrList list =
        read_attrlist("UNITS=INCH\r\n.a=1\r\nbare words here\r\n.a=2\r\n", "l", std::nullopt, f);
    ASSERT_EQ(list.entries.size(), 2u);
    EXPECT_EQ(list.entries[0].value, "1");
    EXPECT_EQ(list.entries[1].value, "2");
    EXPECT_EQ(list.entries[1].line, 4u);
    EXPECT_EQ(ids(f), std::vector<std::string_view>{"structured.syntax"});
}

} // namespace
} // namespace tarvek::odb
