#include "odb/attr/attr_definitions.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace tarvek::odb {
namespace {

// Collects only the finding ids, in order, so one assertion can compare the whole sequence of
// findings, including how many there are.
std::vector<std::string_view> ids(const Diagnostics& d) {
    std::vector<std::string_view> out;
    for (const auto& f : d)
        out.push_back(f.id);
    return out;
}

// The leading UNITS=INCH line prevents a units.missing finding, and it shifts every reported line
// number by one. The user flag chooses the misc/userattr path and turns on the custom-name checks.
// Design units are always nullopt here.
AttrDefinitionFile read(std::string_view text, Diagnostics& f, bool user = false) {
    return read_attr_definitions(std::string("UNITS=INCH\n") + std::string(text),
                                 user ? "misc/userattr" : "misc/sysattr", std::nullopt, user, f);
}

// One OPTION block uses every recognised key. OPTIONS and ENTITY split on ';' with the blanks
// trimmed. ENTITY words are upper-cased. For DELETED, only "yes" is true, while "no" and "n" are
// false. MAX_LEN accepts a leading '+'. The nested inner block and its DEEP key are left out of
// the result, with no finding. Unrecognised keys such as SERIES and Extra go into other_settings
// in file order, keeping the case of the key; their values are trimmed but keep their inner
// blanks.
TEST(ReadAttrDefinitions, FullBlock) {
    Diagnostics f;
    const AttrDefinitionFile file = read(R"(OPTION {
  NAME=.my_choice
  PROMPT=Pick one
  OPTIONS=a;b; c
  DELETED=no;yes;n
  ENTITY=feature; comp
  GROUP=g
  DEF=a
  MIN_LEN=1
  MAX_LEN=+64
  UNIT_TYPE=none
  UNITS=
  SERIES=x
  inner {
    DEEP=1
  }
  Extra =  y y
}
)",
                                         f);
    EXPECT_TRUE(f.empty()) << (f.empty() ? "" : f[0].message);
    EXPECT_EQ(file.units, FileUnits::Inch);
    ASSERT_EQ(file.definitions.size(), 1u);
    const AttrDefinition& d = file.definitions[0];
    EXPECT_EQ(d.name, ".my_choice");
    EXPECT_EQ(d.kind, AttrKind::Option);
    EXPECT_EQ(d.line, 2u);
    EXPECT_EQ(d.prompt, "Pick one");
    EXPECT_EQ(d.options, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(d.deleted, (std::vector<bool>{false, true, false}));
    EXPECT_EQ(d.entities, (std::vector<std::string>{"FEATURE", "COMP"}));
    EXPECT_EQ(d.group, "g");
    EXPECT_EQ(d.default_value, "a");
    EXPECT_EQ(d.min_length, 1u);
    EXPECT_EQ(d.max_length, 64u);
    EXPECT_EQ(d.unit_type, "none");
    // An empty UNITS= still gives a present, empty string, so "given but empty" stays distinct
    // from "absent".
    EXPECT_EQ(d.units, std::optional<std::string>(""));
    EXPECT_EQ(d.min_value, std::nullopt);
    EXPECT_EQ(d.max_value, std::nullopt);
    EXPECT_EQ(d.other_settings,
              (std::vector<std::pair<std::string, std::string>>{{"SERIES", "x"}, {"Extra", "y y"}}));
}

// STRING is not a kind word, so its block is dropped with a Warning. The lower-case "text" and
// "name=" are accepted. A NAME made only of blanks and a missing NAME are both "no name", and each
// drops its block with an Error. That leaves only .y.
TEST(ReadAttrDefinitions, KindAndNameProblems) {
    Diagnostics f;
    const AttrDefinitionFile file = read("STRING {\nNAME=.x\n}\ntext {\nname=.y\n}\nBOOLEAN {\nNAME=  \n}\n"
                                         "INTEGER {\nPROMPT=p\n}\n",
                                         f);
    ASSERT_EQ(ids(f),
              (std::vector<std::string_view>{"attrdef.unknown_kind", "attrdef.no_name", "attrdef.no_name"}));
    EXPECT_EQ(f[0].message, "Unknown attribute definition type STRING; it was ignored");
    EXPECT_EQ(f[0].line, 2u);
    EXPECT_EQ(f[0].level, DiagnosticLevel::Warning);
    EXPECT_EQ(f[1].message, "An attribute definition (BOOLEAN) has no name; it was ignored");
    EXPECT_EQ(f[1].line, 8u);
    EXPECT_EQ(f[1].level, DiagnosticLevel::Error);
    EXPECT_EQ(f[2].message, "An attribute definition (INTEGER) has no name; it was ignored");
    ASSERT_EQ(file.definitions.size(), 1u);
    EXPECT_EQ(file.definitions[0].name, ".y");
    EXPECT_EQ(file.definitions[0].kind, AttrKind::Text);
}

// In a userattr file, a leading dot gives two findings: name.illegal on the NAME line and
// attrdef.user_dot on the block line. The definition is still kept. The same block in a sysattr
// file gives no finding.
TEST(ReadAttrDefinitions, LeadingPointInUserAndSystemFiles) {
    const std::string block = "TEXT {\nNAME=.my_attr\n}\n";
    Diagnostics user;
    const AttrDefinitionFile u = read(block, user, true);
    ASSERT_EQ(ids(user), (std::vector<std::string_view>{"name.illegal", "attrdef.user_dot"}));
    EXPECT_EQ(user[0].line, 3u); // the NAME line
    EXPECT_EQ(user[0].file, "misc/userattr");
    EXPECT_EQ(user[1].line, 2u); // the block line
    EXPECT_EQ(user[1].message,
              "Custom attribute .my_attr starts with '.', which is reserved for standard ODB++ attributes");
    EXPECT_EQ(u.definitions.size(), 1u);

    Diagnostics sys;
    EXPECT_EQ(read(block, sys, false).definitions.size(), 1u);
    EXPECT_TRUE(sys.empty());
}

// The count of flags is compared with the count of choices only on OPTION blocks that have a
// DELETED line. When the counts differ, the finding goes on the block line and both lists are kept
// as they were read, neither padded nor cut. An unrecognised flag word such as "maybe" becomes
// false without a finding.
TEST(ReadAttrDefinitions, DeletedFlagsAgainstOptions) {
    {
        Diagnostics f;
        const auto file = read("OPTION {\nNAME=o\nOPTIONS=a;b;c\nDELETED=no;yes\n}\n", f);
        ASSERT_EQ(ids(f), std::vector<std::string_view>{"attrdef.deleted_mismatch"});
        EXPECT_EQ(f[0].message, "Attribute definition o has 3 choices but 2 deleted flags");
        EXPECT_EQ(f[0].line, 2u);
        EXPECT_EQ(file.definitions.at(0).options.size(), 3u);
        EXPECT_EQ(file.definitions.at(0).deleted.size(), 2u);
    }
    {
        Diagnostics f; // the same lists on a TEXT block are not compared
        read("TEXT {\nNAME=t\nOPTIONS=a;b;c\nDELETED=no;yes\n}\n", f);
        EXPECT_TRUE(f.empty());
    }
    {
        Diagnostics f; // no flags at all: nothing to compare
        read("OPTION {\nNAME=o\nOPTIONS=a;b;c\n}\n", f);
        EXPECT_TRUE(f.empty());
    }
    {
        Diagnostics f;
        const auto file = read("OPTION {\nNAME=o\nOPTIONS=a;b;c\nDELETED=no;maybe;yes\n}\n", f);
        EXPECT_TRUE(f.empty());
        EXPECT_EQ(file.definitions.at(0).deleted, (std::vector<bool>{false, false, true}));
    }
}

// MIN_VAL and MAX_VAL must parse as finite doubles. Text, inf, NaN and 1e400 (which overflows a
// double) give attrdef.bad_number and leave the bound nullopt, while an empty value just stays
// absent. The two bounds are never checked against each other. MAX_LEN is read as a uint32 and
// accepts a leading '+'. A negative value, 4294967296 (one more than the largest uint32), a bare
// '+' or a fraction leave MAX_LEN nullopt, with no finding.
TEST(ReadAttrDefinitions, RangeNumbersAndLengths) {
    struct Case {
        std::string_view settings;
        std::optional<double> min, max;
        std::optional<std::uint32_t> max_len;
        std::vector<std::string_view> findings;
    };
    const Case cases[] = {
        {"MIN_VAL=abc", std::nullopt, std::nullopt, std::nullopt, {"attrdef.bad_number"}},
        {"MIN_VAL=", std::nullopt, std::nullopt, std::nullopt, {}},
        {"MAX_VAL=1e3", std::nullopt, 1000.0, std::nullopt, {}},
        {"MIN_VAL=1e3", 1000.0, std::nullopt, std::nullopt, {}}, // no exponent finding here
        {"MAX_VAL=inf", std::nullopt, std::nullopt, std::nullopt, {"attrdef.bad_number"}},
        {"MAX_VAL=NaN", std::nullopt, std::nullopt, std::nullopt, {"attrdef.bad_number"}},
        {"MAX_VAL=1e400", std::nullopt, std::nullopt, std::nullopt, {"attrdef.bad_number"}},
        {"MIN_VAL=10\nMAX_VAL=1", 10.0, 1.0, std::nullopt, {}}, // kept as read
        {"MIN_VAL=x\nMAX_VAL=y",
         std::nullopt,
         std::nullopt,
         std::nullopt,
         {"attrdef.bad_number", "attrdef.bad_number"}},
        {"MAX_LEN=+64", std::nullopt, std::nullopt, 64u, {}},
        {"MAX_LEN=-1", std::nullopt, std::nullopt, std::nullopt, {}},
        {"MAX_LEN=4294967296", std::nullopt, std::nullopt, std::nullopt, {}},
        {"MAX_LEN=4294967295", std::nullopt, std::nullopt, 4294967295u, {}},
        {"MAX_LEN=+", std::nullopt, std::nullopt, std::nullopt, {}},
        {"MAX_LEN=1.5", std::nullopt, std::nullopt, std::nullopt, {}},
    };
    for (const auto& c : cases) {
        Diagnostics f;
        const auto file = read("FLOAT {\nNAME=n\n" + std::string(c.settings) + "\n}\n", f);
        SCOPED_TRACE(std::string(c.settings));
        ASSERT_EQ(file.definitions.size(), 1u);
        EXPECT_EQ(file.definitions[0].min_value, c.min);
        EXPECT_EQ(file.definitions[0].max_value, c.max);
        EXPECT_EQ(file.definitions[0].max_length, c.max_len);
        EXPECT_EQ(ids(f), c.findings);
    }
    Diagnostics f;
    read("FLOAT {\nNAME=n\nMIN_VAL= abc \n}\n", f);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].message, "Attribute definition n: MIN_VAL should be a number, but is \"abc\"");
    EXPECT_EQ(f[0].line, 4u);
    EXPECT_EQ(f[0].level, DiagnosticLevel::Warning);
}

// This pins the order of findings within one block: the two name checks, then the deleted-flag
// count, then MIN_VAL and MAX_VAL.
TEST(ReadAttrDefinitions, FindingOrderWithinABlock) {
    Diagnostics f;
    read("OPTION {\nNAME=.bad name\nOPTIONS=a\nDELETED=no;no\nMIN_VAL=x\nMAX_VAL=y\n}\n", f, true);
    EXPECT_EQ(ids(f),
              (std::vector<std::string_view>{"name.illegal", "attrdef.user_dot", "attrdef.deleted_mismatch",
                                             "attrdef.bad_number", "attrdef.bad_number"}));
}

TEST(ReadAttrDefinitions, EmptyValuesAreKeptAndRepeatsAllKept) {
    Diagnostics f;
    const auto file = read("TEXT {\nNAME=a\nPROMPT=\nprompt=second\n}\nTEXT {\nNAME=a\n}\n", f);
    EXPECT_TRUE(f.empty());
    ASSERT_EQ(file.definitions.size(), 2u);
    EXPECT_EQ(file.definitions[0].prompt, std::optional<std::string>("")); // the first key counts
    EXPECT_EQ(file.definitions[1].prompt, std::nullopt);
    EXPECT_EQ(file.definitions[1].line, 7u);
}

// These calls skip the helper, so there is no UNITS prefix. A file without UNITS takes the design
// units passed in, here Mm, and gets units.missing. In a definition file the first of several
// UNITS lines wins, while in an attribute list the later one does.
TEST(ReadAttrDefinitions, FileUnits) {
    {
        Diagnostics f;
        const auto file =
            read_attr_definitions("TEXT {\nNAME=a\n}\n", "misc/userattr", FileUnits::Mm, true, f);
        EXPECT_EQ(file.units, FileUnits::Mm);
        ASSERT_EQ(ids(f), std::vector<std::string_view>{"units.missing"});
    }
    {
        Diagnostics f; // structured findings, then units, then the blocks
        const auto file = read_attr_definitions("junk line\nSTRING {\nNAME=x\n}\nUNITS=MM\nUNITS=INCH\n", "s",
                                                std::nullopt, false, f);
        EXPECT_EQ(file.units, FileUnits::Mm); // the first UNITS counts here
        EXPECT_EQ(ids(f), (std::vector<std::string_view>{"structured.syntax", "attrdef.unknown_kind"}));
    }
}

// Besides exact "userattr" and "sysattr", any name that starts with "sysattr." is a system file,
// even when nothing follows the dot. Near misses such as sysattrx and userattr.bak get no role.
// From the container, only the role files under job/misc are read, and they come back sorted by
// name. Finding paths drop the job prefix, as in "misc/userattr".
TEST(AttrDefinitionFiles, RolesAndReadingFromAContainer) {
    EXPECT_EQ(attr_definition_role("userattr"), AttrDefinitionRole::User);
    EXPECT_EQ(attr_definition_role("sysattr"), AttrDefinitionRole::System);
    EXPECT_EQ(attr_definition_role("sysattr.dfm"), AttrDefinitionRole::System);
    EXPECT_EQ(attr_definition_role("sysattr."), AttrDefinitionRole::System);
    EXPECT_EQ(attr_definition_role("sysattrx"), AttrDefinitionRole::None);
    EXPECT_EQ(attr_definition_role("userattr.bak"), AttrDefinitionRole::None);
    EXPECT_EQ(attr_definition_role("attrlist"), AttrDefinitionRole::None);

    std::vector<Container::MemoryFile> files{
        {"job/matrix/matrix", "STEP {\nCOL=1\nNAME=PCB\n}\n"},
        {"job/misc/userattr", "UNITS=MM\nTEXT {\nNAME=.x\n}\n"},
        {"job/misc/sysattr.b", "UNITS=MM\nTEXT {\nNAME=b\n}\n"},
        {"job/misc/sysattr", "UNITS=MM\nTEXT {\nNAME=a\n}\n"},
        {"job/misc/attrlist", "UNITS=MM\n"},
    };
    auto c = Container::from_files(std::move(files), ContainerLimits{});
    ASSERT_TRUE(c.ok()) << c.error().text();
    Diagnostics f;
    const AttrDefinitions defs = read_attr_definition_files(*c, std::nullopt, f);
    std::vector<std::string> names;
    for (const auto& [name, file] : defs)
        names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"sysattr", "sysattr.b", "userattr"}));
    EXPECT_EQ(ids(f), (std::vector<std::string_view>{"name.illegal", "attrdef.user_dot"}));
    EXPECT_EQ(f[0].file, "misc/userattr");
}

} // namespace
} // namespace tarvek::odb
