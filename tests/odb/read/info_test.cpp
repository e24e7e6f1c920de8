/*
 * Checks read_misc_info, which reads the KEY=VALUE lines of misc/info into a MiscInfo. Known keys,
 * matched without regard to case, fill typed fields, and the other keys are kept in other. The two
 * value parsers it uses, parse_info_number and parse_odb_date, are also tested directly; they take
 * a field name, a file and a line only to word their findings. A bad value is reported and leaves
 * the field empty or keeps the text, while missing units or a missing version give file-wide
 * findings.
 */
#include "odb/read/info.h"

#include <gtest/gtest.h>

#include "read_test_support.h"

namespace tarvek::odb {
namespace {

using test_read::describe;
using test_read::Lines;

constexpr std::string_view kFile = "misc/info";

TEST(MiscInfo, ATypicalFile) {
    const std::string text = "JOB_NAME=sample_design\r\n"
                             "UNITS=INCH\r\n"
                             "ODB_VERSION_MAJOR=8\r\n"
                             "ODB_VERSION_MINOR=1\r\n"
                             "ODB_SOURCE=!PADS! file //server/x.asc\r\n"
                             "CREATION_DATE=20210718.120545\r\n"
                             "SAVE_DATE=20220526.183334\r\n"
                             "SAVE_APP=Valor NPI 11.4 Update 1\r\n"
                             "SAVE_USER=someone\r\n"
                             "MAX_UID=118516\r\n"
                             "SAVE_HOST=x\r\n";
    Diagnostics f;
    const MiscInfo info = read_misc_info(text, kFile, f);
    // The message after << is only built when the check fails, so the first entry is indexed only
    // when one exists.
    EXPECT_TRUE(f.empty()) << describe(f)[0];
    EXPECT_EQ(info.units, FileUnits::Inch);
    EXPECT_EQ(info.job_name, "sample_design");
    EXPECT_EQ(info.odb_version_major, 8u);
    EXPECT_EQ(info.odb_version_minor, 1u);
    EXPECT_EQ(info.odb_source, "!PADS! file //server/x.asc");
    EXPECT_EQ(info.creation_date, "20210718.120545");
    EXPECT_EQ(info.save_date, "20220526.183334");
    EXPECT_EQ(info.save_app, "Valor NPI 11.4 Update 1");
    EXPECT_EQ(info.save_user, "someone");
    EXPECT_EQ(info.max_uid, 118516u);
    // SAVE_HOST is the only unknown key, so it alone lands in other, with key and value as
    // written.
    EXPECT_EQ(info.other, (std::vector<std::pair<std::string, std::string>>{{"SAVE_HOST", "x"}}));
}

TEST(MiscInfo, Units) {
    {
        Diagnostics f;
        // Key and value are matched without regard to case.
        const MiscInfo info = read_misc_info("units=mm\nODB_VERSION_MAJOR=8\n", kFile, f);
        EXPECT_EQ(info.units, FileUnits::Mm);
        EXPECT_TRUE(f.empty());
    }
    {
        Diagnostics f;
        const MiscInfo info = read_misc_info("UNITS=MILS\nODB_VERSION_MAJOR=8\n", kFile, f);
        // The bad word is an error, not a warning, yet the units still get a value, whereas a
        // missing UNITS leaves them empty.
        EXPECT_EQ(info.units, FileUnits::Inch);
        EXPECT_EQ(describe(f),
                  (Lines{"E units.invalid @1 Unknown units \"MILS\" (expected MM or INCH); the units of "
                         "the whole design were used"}));
    }
    {
        // Older exports write no UNITS: inches are assumed by every reader, the info keeps none.
        Diagnostics f;
        const MiscInfo info = read_misc_info("JOB_NAME=a\nPRODUCT_MODEL_NAME=b\n", kFile, f);
        EXPECT_EQ(info.units, std::nullopt);
        // PRODUCT_MODEL_NAME also fills job_name, and the later line wins.
        EXPECT_EQ(info.job_name, "b");
        EXPECT_EQ(
            describe(f),
            (Lines{
                "W units.missing @- The design does not say whether it uses millimetres or inches (no UNITS "
                "in misc/info); inches were assumed",
                "N info.no_version @- The design does not say which ODB++ version it follows; it may be "
                "older "
                "than version 8"}));
        for (const auto& d : f)
            EXPECT_EQ(d.file, kFile);
    }
}

TEST(MiscInfo, VersionNumbers) {
    Diagnostics f;
    const MiscInfo info = read_misc_info("UNITS=MM\nODB_VERSION_MAJOR=8.1\nodb_version_minor=+2\n", kFile, f);
    // 8.1 is refused with a warning at its line. Because the major version is then empty, the
    // version note comes as well. The +2 under a lower-case key is read.
    EXPECT_EQ(info.odb_version_major, std::nullopt);
    EXPECT_EQ(info.odb_version_minor, 2u);
    EXPECT_EQ(
        describe(f),
        (Lines{"W info.bad_value @2 ODB_VERSION_MAJOR should be a number, but is \"8.1\"",
               "N info.no_version @- The design does not say which ODB++ version it follows; it may be older "
               "than version 8"}));

    // A leading plus and surrounding blanks are allowed, and the range is that of std::uint32_t.
    // One past its maximum is refused, as are an empty value, a lone plus, a minus and a trailing
    // letter.
    const std::pair<std::string_view, std::optional<std::uint32_t>> numbers[] = {
        {"7", 7u},
        {"+0", 0u},
        {" 12 ", 12u},
        {"4294967295", 4294967295u},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-1", std::nullopt},
        {"4294967296", std::nullopt},
        {"7a", std::nullopt},
    };
    for (const auto& [value, expected] : numbers) {
        Diagnostics g;
        // The field name is used only to word the finding, and it appears exactly as given.
        EXPECT_EQ(parse_info_number(value, "Odb_Version_Major", kFile, 3, g), expected) << value;
        if (expected)
            EXPECT_TRUE(g.empty()) << value;
        else
            EXPECT_EQ(describe(g),
                      (Lines{"W info.bad_value @3 Odb_Version_Major should be a number, but is \"" +
                             std::string(value) + "\""}));
    }
}

TEST(MiscInfo, Dates) {
    struct Case {
        std::string_view value;
        std::string_view kept;
        bool finding;
    };
    // Only the shape is checked, after blanks are trimmed: eight digits, a dot, six digits. An
    // empty date is accepted without a finding, and a bad one is still kept, trimmed, with a
    // warning.
    const Case cases[] = {
        {"20240131.235959", "20240131.235959", false},
        {" 20241399.999999 ", "20241399.999999", false}, // digits are not checked further
        {"", "", false},
        {"2024-01-31", "2024-01-31", true},
        {"20240131235959", "20240131235959", true},
        {"20240131.23595a", "20240131.23595a", true},
        {"20240131.2359590", "20240131.2359590", true},
    };
    for (const auto& c : cases) {
        Diagnostics f;
        EXPECT_EQ(parse_odb_date(c.value, "Creation_Date", kFile, 4, f), c.kept) << c.value;
        if (c.finding)
            EXPECT_EQ(describe(f), (Lines{"W info.bad_date @4 Creation_Date is not a valid date (\"" +
                                          std::string(c.kept) + "\"); expected yyyymmdd.hhmmss"}));
        else
            EXPECT_TRUE(f.empty()) << c.value;
    }

    Diagnostics f;
    const MiscInfo info =
        read_misc_info("UNITS=MM\nODB_VERSION_MAJOR=8\nCREATION_DATE=\nSAVE_DATE=2024-01-31\n", kFile, f);
    // Inside the file an empty CREATION_DATE draws nothing, and the finding for the bad SAVE_DATE
    // comes at the fourth line.
    EXPECT_EQ(info.creation_date, "");
    EXPECT_EQ(info.save_date, "2024-01-31");
    EXPECT_EQ(
        describe(f),
        (Lines{
            "W info.bad_date @4 SAVE_DATE is not a valid date (\"2024-01-31\"); expected yyyymmdd.hhmmss"}));
}

TEST(MiscInfo, MaxUidAndRepeatedKeys) {
    // MAX_UID takes the full std::uint64_t range, with an optional leading plus. Other values
    // leave it empty and, unlike the version numbers, draw no finding. The MAX_UID line has no
    // newline after it and is still read.
    const std::pair<std::string_view, std::optional<std::uint64_t>> cases[] = {
        {"18446744073709551615", 18446744073709551615ull},
        {"+5", 5u},
        {"18446744073709551616", std::nullopt},
        {"-1", std::nullopt},
        {"abc", std::nullopt},
    };
    for (const auto& [value, expected] : cases) {
        Diagnostics f;
        const MiscInfo info =
            read_misc_info("UNITS=MM\nODB_VERSION_MAJOR=8\nMAX_UID=" + std::string(value), kFile, f);
        EXPECT_EQ(info.max_uid, expected) << value;
        EXPECT_TRUE(f.empty()) << value;
    }

    // A later key replaces the earlier value; blocks are passed over without a finding.
    Diagnostics f;
    // The block and the UNITS=X inside it are passed over, and nothing from them reaches other.
    const MiscInfo info = read_misc_info(
        "UNITS=INCH\nSAVE_APP=a\nBLOCK {\nUNITS=X\n}\nsave_app=b\nUNITS=MM\nODB_VERSION_MAJOR=7\n", kFile, f);
    EXPECT_EQ(info.units, FileUnits::Mm);
    EXPECT_EQ(info.save_app, "b");
    EXPECT_EQ(info.odb_version_major, 7u);
    EXPECT_TRUE(info.other.empty());
    EXPECT_TRUE(f.empty());
}

} // namespace
} // namespace tarvek::odb
