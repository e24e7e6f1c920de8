/*
 * Tests for the text value helpers, each checked through its result and the findings it adds to a
 * Diagnostics list. parse_yes_no and parse_units_word turn a word into an optional value and give
 * an empty result for words they do not know. file_units picks a file's units and falls back to
 * the design's units, with an error or a warning. check_odb_name adds one warning per bad name,
 * and that warning lists every naming rule the name breaks. The tests compare the finding's id,
 * level, line, file and exact message text.
 */
#include "odb/text/values.h"

#include <string>

#include <gtest/gtest.h>

namespace tarvek::odb {
namespace {

TEST(YesNo, Words) {
    // Spaces, tabs and carriage returns around the word are trimmed before matching, and letter
    // case does not matter.
    for (const char* t : {"Y", "y", "yes", "YES", "TRUE", "true", "1", "  yes  ", "\tTrue\r"})
        EXPECT_EQ(parse_yes_no(t), true) << t;
    for (const char* t : {"N", "no", "No", "FALSE", "false", "0", " n "})
        EXPECT_EQ(parse_yes_no(t), false) << t;
    // These words give no value at all, not false: EXPECT_FALSE on the optional result checks that
    // it is empty. Prefixes such as "ye", "t" and "f" are refused, and so is "01".
    for (const char* t : {"yess", "2", "", "  ", "ye", "t", "f", "01", "oui"})
        EXPECT_FALSE(parse_yes_no(t)) << t;
}

TEST(UnitsWord, Words) {
    // Case is ignored and surrounding spaces are trimmed, as for the yes/no words.
    for (const char* t : {"mm", "Mm", "MM", " mm "})
        EXPECT_EQ(parse_units_word(t), FileUnits::Mm) << t;
    for (const char* t : {"INCH", "inch", "Inch"})
        EXPECT_EQ(parse_units_word(t), FileUnits::Inch) << t;
    // Only the two exact words count, so plurals, other units, spaced-out letters and other metric
    // words are refused.
    for (const char* t : {"INCHES", "MIL", "MICRON", "", "m m", "cm"})
        EXPECT_FALSE(parse_units_word(t)) << t;
}

// The arguments are the file's own units text, the design's units, a flag, the file name, the line
// number and the findings to fill.
TEST(FileUnits, Fallbacks) {
    Diagnostics f;
    EXPECT_EQ(file_units("INCH", FileUnits::Mm, true, "misc/attrlist", 2, f), FileUnits::Inch);
    EXPECT_TRUE(f.empty());

    // An unknown word is an Error tied to the given file and line, and the design's Mm is used
    // instead.
    EXPECT_EQ(file_units("MICRONS", FileUnits::Mm, true, "misc/attrlist", 2, f), FileUnits::Mm);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].id, "units.invalid");
    EXPECT_EQ(f[0].level, DiagnosticLevel::Error);
    EXPECT_EQ(f[0].line, 2u);
    EXPECT_EQ(f[0].file, "misc/attrlist");
    EXPECT_EQ(f[0].message,
              "Unknown units \"MICRONS\" (expected MM or INCH); the units of the whole design were used");
    f.clear();

    // Empty text counts as an invalid word, not a missing one. With no design units either, the
    // result falls back to Inch.
    EXPECT_EQ(file_units("", std::nullopt, true, "a", 1, f), FileUnits::Inch);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].id, "units.invalid");
    f.clear();

    EXPECT_EQ(file_units(std::nullopt, std::nullopt, true, "a", 5, f), FileUnits::Inch);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].id, "units.missing");
    EXPECT_EQ(f[0].level, DiagnosticLevel::Warning);
    EXPECT_FALSE(f[0].line);
    EXPECT_EQ(f[0].message, "This file does not say whether it uses millimetres or inches; the units of the "
                            "whole design were used");
    f.clear();

    // With the flag false, missing units text takes the design's Mm silently.
    EXPECT_EQ(file_units(std::nullopt, FileUnits::Mm, false, "a", std::nullopt, f), FileUnits::Mm);
    EXPECT_TRUE(f.empty());
}

// The bool allows a leading '.'. When a name breaks several rules, they are joined by commas in
// one message. The name and its bad character appear escaped in the message.
TEST(OdbName, Rules) {
    struct Case {
        std::string name;
        const char* kind;
        bool leading_point;
        std::optional<std::string> message; // none: passes
    };
    // 64 letters plus '.' makes 65 characters, so this name breaks both the length rule and the
    // trailing-dot rule.
    const std::string long65 = std::string(64, 'a') + ".";
    const Case cases[] = {
        {"top", "layer", false, std::nullopt},
        {"Top_1", "layer", false, std::nullopt},
        {"a.b", "step", false, std::nullopt},
        {"x+1", "symbol", false, std::nullopt},
        {std::string(64, 'z'), "zone", false, std::nullopt},
        {".smd", "attribute", true, std::nullopt},
        {"top layer", "layer", false,
         "The layer name \"top layer\" breaks the ODB++ naming rules: it contains ' '"},
        {long65, "layer", false,
         "The layer name \"" + long65 +
             "\" breaks the ODB++ naming rules: it is longer than 64 characters, ends with '.'"},
        {".smd", "attribute", false,
         "The attribute name \".smd\" breaks the ODB++ naming rules: it starts with '.'"},
        {"", "step", false, "The step name \"\" breaks the ODB++ naming rules: it is empty"},
        {"-x", "step", false,
         "The step name \"-x\" breaks the ODB++ naming rules: it starts with '-' or '+'"},
        {"+x.", "step", true,
         "The step name \"+x.\" breaks the ODB++ naming rules: it starts with '-' or '+', ends with '.'"},
        {"a/b\\c", "layer", false,
         "The layer name \"a/b\\\\c\" breaks the ODB++ naming rules: it contains '/'"},
        {"caf\xC3\xA9", "symbol", false,
         "The symbol name \"caf\xC3\xA9\" breaks the ODB++ naming rules: it contains '\xC3\xA9'"},
        {"a\tb", "zone", false, "The zone name \"a\\tb\" breaks the ODB++ naming rules: it contains '\\t'"},
        {"it's", "layer", false, "The layer name \"it's\" breaks the ODB++ naming rules: it contains '\\''"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Diagnostics f;
        check_odb_name(c.name, c.kind, c.leading_point, "matrix/matrix", 12, f);
        if (!c.message) {
            EXPECT_TRUE(f.empty());
            continue;
        }
        ASSERT_EQ(f.size(), 1u);
        EXPECT_EQ(f[0].id, "name.illegal");
        EXPECT_EQ(f[0].level, DiagnosticLevel::Warning);
        EXPECT_EQ(f[0].line, 12u);
        EXPECT_EQ(f[0].message, *c.message);
    }
    // 64 characters of two bytes each are not too long: characters are counted, not bytes.
    Diagnostics f;
    std::string wide;
    for (int i = 0; i < 64; ++i)
        wide += "\xC3\xA9";
    // The 64 'é' characters are 128 bytes. One finding is still expected because 'é' is not
    // allowed, so the test only checks that the length text is absent.
    check_odb_name(wide, "layer", false, "m", std::nullopt, f);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].message.find("longer"), std::string::npos);
}

} // namespace
} // namespace tarvek::odb
