#include "odb/attr/attr_check.h"

#include <gtest/gtest.h>

namespace tarvek::odb {
namespace {

// Keeps the finding ids in order, so one comparison checks both the count and the sequence of
// findings.
std::vector<std::string_view> ids(const Diagnostics& d) {
    std::vector<std::string_view> out;
    for (const auto& f : d)
        out.push_back(f.id);
    return out;
}

// Each definition text gets a UNITS=MM header and the path misc/<name>. The boolean argument is
// true only for the file named userattr. The reader's findings are discarded, so a test definition
// that fails to parse shows up only as a failed lookup later.
AttrDefinitions defs_of(std::initializer_list<std::pair<std::string, std::string>> files) {
    AttrDefinitions out;
    for (const auto& [name, text] : files) {
        Diagnostics ignored;
        out.emplace(name, read_attr_definitions("UNITS=MM\n" + text, "misc/" + name, std::nullopt,
                                                name == "userattr", ignored));
    }
    return out;
}

// An empty definition set, so every lookup falls back to the built-in rows.
const AttrDefinitions no_defs;

// One attribute list entry, checked.
struct Listed {
    CheckedAttr attr;
    Diagnostics findings;
};
// The entity defaults to FEATURE and the definitions to none, so most calls only need a name and a
// value.
Listed listed(std::string_view name, std::string_view value, std::string_view entity = "FEATURE",
              const AttrDefinitions& defs = no_defs) {
    Listed out;
    out.attr = check_attribute_value(defs, name, value, entity, "f", 7, out.findings);
    return out;
}

// One numbered record setting against a small @ / & table.
struct Record {
    std::optional<CheckedAttr> attr;
    Diagnostics findings;
};
Record record(std::string_view name, std::optional<std::string> value, std::string_view entity = "FEATURE",
              const AttrDefinitions& defs = no_defs) {
    // Name number 0 is the tested name. Number 0 appears twice in the text table, so "shadowed"
    // must lose to "first text". Number 4 holds non-ASCII bytes, and numbers 1 to 3 have no text.
    const std::vector<TableEntry> names{{0, name, 1}, {1, ".other", 2}};
    const std::vector<TableEntry> texts{{0, "first text", 3}, {4, "a \xC3\xA9 text", 4}, {0, "shadowed", 5}};
    Record out;
    // The setting always uses attribute number 0, so the tested name is what gets looked up.
    out.attr =
        check_attributes(defs, AttrSetting{0, std::move(value)}, names, texts, entity, "f", 9, out.findings);
    return out;
}

// Built-in names are matched without ASCII case, but the leading dot, the exact length and
// non-ASCII bytes must all match.
TEST(FindAttrDefinition, StandardRowsIgnoreCase) {
    const AttrDefinitionRef smd = find_attr_definition(no_defs, ".SMD");
    ASSERT_TRUE(smd.standard);
    EXPECT_EQ(smd.standard->name, ".smd");
    EXPECT_EQ(smd.kind(), AttrKind::Boolean);
    EXPECT_FALSE(find_attr_definition(no_defs, "smd"));
    EXPECT_FALSE(find_attr_definition(no_defs, ""));
    EXPECT_FALSE(find_attr_definition(no_defs, ".smdx"));
    EXPECT_FALSE(find_attr_definition(no_defs, ".\xC5\x9Bmd"));
    // Every row is found by its own name and by its upper-case form.
    for (const auto& row : standard_attributes()) {
        // The lookup hands back a pointer into the standard table itself, so identity is compared,
        // not just an equal name.
        EXPECT_EQ(find_attr_definition(no_defs, row.name).standard, &row) << row.name;
        EXPECT_EQ(find_attr_definition(no_defs, to_ascii_upper(row.name)).standard, &row) << row.name;
    }
}

TEST(FindAttrDefinition, OwnFilesInByteOrderThenBuiltInRows) {
    // The files are searched in byte order of their names. Within a file, the earlier block wins,
    // whatever the case of the name.
    const AttrDefinitions defs = defs_of({
        {"userattr", "TEXT {\nNAME=.smd\n}\nINTEGER {\nNAME=both\n}\nFLOAT {\nNAME=mine\n}\n"},
        {"sysattr", "OPTION {\nNAME=Both\n}\nBOOLEAN {\nNAME=twice\n}\nTEXT {\nNAME=TWICE\n}\n"},
        {"sysattr.a", "FLOAT {\nNAME=both\n}\nINTEGER {\nNAME=.comment\n}\n"},
    });
    // sysattr < sysattr.a < userattr
    EXPECT_EQ(find_attr_definition(defs, "BOTH").own->kind, AttrKind::Option);
    EXPECT_EQ(find_attr_definition(defs, "twice").own->kind, AttrKind::Boolean); // earlier block first
    EXPECT_EQ(find_attr_definition(defs, ".comment").own->kind, AttrKind::Integer);
    EXPECT_EQ(find_attr_definition(defs, ".smd").own->kind, AttrKind::Text); // own beats the built-in row
    EXPECT_EQ(find_attr_definition(defs, "mine").own->kind, AttrKind::Float);
    // No file defines .drill, so the built-in row answers.
    EXPECT_TRUE(find_attr_definition(defs, ".drill").standard);
    EXPECT_FALSE(find_attr_definition(defs, "nobody"));

    // The redefined .smd is checked as TEXT, not as the built-in Boolean.
    Listed l = listed(".smd", "maybe", "FEATURE", defs);
    // Under the built-in Boolean row "maybe" would be a bad value. As TEXT it is kept with no
    // finding.
    EXPECT_EQ(l.attr.value, AttrValue(AttrText{"maybe"}));
    EXPECT_TRUE(l.findings.empty());
}

TEST(FindAttrDefinition, NameIndexAgreesWithBlockOrder) {
    // Names that sort apart from their block order, equal names in other cases, a prefix of another.
    AttrDefinitions indexed = defs_of({{"userattr", "TEXT {\nNAME=zeta\n}\nINTEGER {\nNAME=Alpha\n}\n"
                                                    "FLOAT {\nNAME=alpha\n}\nBOOLEAN {\nNAME=alph\n}\n"
                                                    "OPTION {\nNAME=ZETA\n}\nTEXT {\nNAME=_b\n}\n"}});
    // This copy has its name index emptied, which forces a block-by-block search. Both copies must
    // find the same block, compared by its line, for every probe. The probes include misses, a
    // longer name than a defined one, and the empty name.
    AttrDefinitions by_hand = indexed;
    by_hand.begin()->second.by_name.clear(); // searched block by block
    for (std::string_view name : {"zeta", "ZETA", "alpha", "ALPHA", "alph", "alphab", "_B", "b", ""}) {
        const AttrDefinition* a = find_attr_definition(indexed, name).own;
        const AttrDefinition* b = find_attr_definition(by_hand, name).own;
        ASSERT_EQ(a == nullptr, b == nullptr) << name;
        if (a) {
            EXPECT_EQ(a->line, b->line) << name;
        }
    }
    // Alpha (INTEGER) comes before alpha (FLOAT), and zeta (TEXT) comes before ZETA (OPTION). So
    // the indexed lookup also lets the earlier block win, without regard to case.
    EXPECT_EQ(find_attr_definition(indexed, "ALPHA").own->kind, AttrKind::Integer);
    EXPECT_EQ(find_attr_definition(indexed, "Zeta").own->kind, AttrKind::Text);
}

TEST(EntityMatches, Aliases) {
    // Entity words are compared without case. COMP stands for COMPONENT and PRODUCT for JOB, but
    // neither alias stands for any other entity.
    EXPECT_TRUE(entity_matches("FEATURE", "feature"));
    EXPECT_TRUE(entity_matches("COMPONENT", "COMP"));
    EXPECT_TRUE(entity_matches("COMPONENT", "comp"));
    EXPECT_TRUE(entity_matches("JOB", "Product"));
    EXPECT_FALSE(entity_matches("PACKAGE", "COMP"));
    EXPECT_FALSE(entity_matches("STEP", "PRODUCT"));
    // Only whole words match, so the longer word COMPONENTS fails.
    EXPECT_FALSE(entity_matches("COMPONENT", "COMPONENTS"));
    // ALL and EALL, in any case, match every entity tried here, WHEEL included.
    for (std::string_view word : {"ALL", "all", "EALL", "Eall"})
        for (std::string_view entity : {"JOB", "STEP", "LAYER", "FEATURE", "COMPONENT", "NET", "WHEEL"})
            EXPECT_TRUE(entity_matches(entity, word)) << word << " " << entity;
    EXPECT_FALSE(entity_matches("FEATURE", "ALLX"));
}

// Exports that list ALL or EALL as the entities of their own definitions get no entity notes.
TEST(CheckAttributeValue, EveryEntityWords) {
    const AttrDefinitions defs =
        defs_of({{"userattr", "TEXT {\nNAME=eda_a\nENTITY=ALL\n}\nTEXT {\nNAME=eda_b\nENTITY=EALL\n}\n"
                              "TEXT {\nNAME=eda_c\nENTITY=FEATURE\n}\n"}});
    // eda_a is checked through an attribute list entry and eda_b through a numbered record. Both
    // paths accept ALL and EALL for each entity.
    for (std::string_view entity : {"LAYER", "FEATURE", "COMPONENT", "NET"}) {
        EXPECT_TRUE(listed("eda_a", "x", entity, defs).findings.empty()) << entity;
        EXPECT_TRUE(record("eda_b", "0", entity, defs).findings.empty()) << entity;
    }
    // A definition limited to FEATURE still gives the note on a layer, which shows the entity
    // check is active.
    EXPECT_EQ(ids(listed("eda_c", "x", "LAYER", defs).findings),
              std::vector<std::string_view>{"attr.entity"});
}

TEST(CheckAttributeValue, BooleanInAttributeLists) {
    Listed l = listed(".smd", "yes", "LAYER");
    EXPECT_EQ(l.attr, (CheckedAttr{".smd", AttrBoolean{true}}));
    ASSERT_EQ(ids(l.findings), std::vector<std::string_view>{"attr.entity"});
    EXPECT_EQ(l.findings[0].message,
              "Attribute .smd is not meant for a layer in the ODB++ specification; it was read anyway");
    EXPECT_EQ(l.findings[0].level, DiagnosticLevel::Note);
    EXPECT_EQ(l.findings[0].line, 7u);
    EXPECT_EQ(l.findings[0].file, "f");

    EXPECT_TRUE(listed(".smd", "yes").findings.empty());
    EXPECT_EQ(listed(".SMD", " No ").attr, (CheckedAttr{".SMD", AttrBoolean{false}})); // the name as given
    // In an attribute list an empty Boolean value is false.
    EXPECT_EQ(listed(".smd", "").attr.value, AttrValue(AttrBoolean{false}));

    // Spaces are trimmed before the YES/NO test. The value that fails is kept, trimmed, as raw
    // text with a Warning.
    l = listed(".smd", " maybe ");
    EXPECT_EQ(l.attr.value, AttrValue(AttrRaw{"maybe"}));
    ASSERT_EQ(ids(l.findings), std::vector<std::string_view>{"attr.bad_value"});
    EXPECT_EQ(l.findings[0].level, DiagnosticLevel::Warning);
    EXPECT_EQ(l.findings[0].message, "Attribute .smd should be YES or NO, but is \"maybe\"");
}

TEST(CheckAttributeValue, UndefinedNames) {
    // A dotted name that no definition covers gets a Warning, and its raw value is kept untrimmed.
    Listed l = listed(".nothing", "  v ");
    EXPECT_EQ(l.attr.value, AttrValue(AttrRaw{"  v "})); // not trimmed
    ASSERT_EQ(ids(l.findings), std::vector<std::string_view>{"attr.undefined"});
    EXPECT_EQ(l.findings[0].level, DiagnosticLevel::Warning);
    EXPECT_EQ(l.findings[0].message, "Attribute .nothing is not a standard ODB++ attribute and the design "
                                     "does not define it; its value is "
                                     "kept as text");

    // Unlike .nothing, the dotless name mine gets only a Note, and the message points at
    // misc/userattr.
    l = listed("mine", "v");
    ASSERT_EQ(ids(l.findings), std::vector<std::string_view>{"attr.user_undefined"});
    EXPECT_EQ(l.findings[0].level, DiagnosticLevel::Note);
    EXPECT_EQ(
        l.findings[0].message,
        "Custom attribute mine is not declared in the design's attribute list (misc/userattr); its value is "
        "kept as text");
}

TEST(CheckAttributeValue, Options) {
    struct Case {
        std::string_view value;
        AttrValue expected;
        std::vector<std::string_view> findings;
    };
    // A choice is matched by name without case, or by number with spaces and a plus sign allowed.
    // .comp_type defines choices 0 to 28, so 29 is past the end but is still kept as a number. A
    // negative number and 4294967296 (2^32) are not read as numbers at all. Empty and blank values
    // become empty raw text with no finding.
    const Case cases[] = {
        {"BGA", AttrChoice{1, "bga"}, {}},
        {"1", AttrChoice{1, "bga"}, {}},
        {" +1 ", AttrChoice{1, "bga"}, {}},
        {"28", AttrChoice{28, "tsop"}, {}},
        {"29", AttrChoice{29, std::nullopt}, {"attr.bad_option"}},
        {"x", AttrRaw{"x"}, {"attr.bad_value"}},
        {"-1", AttrRaw{"-1"}, {"attr.bad_value"}},
        {"4294967296", AttrRaw{"4294967296"}, {"attr.bad_value"}},
        {"", AttrRaw{""}, {}},
        {"  ", AttrRaw{""}, {}},
    };
    for (const auto& c : cases) {
        Listed l = listed(".comp_type", c.value, "COMPONENT");
        EXPECT_EQ(l.attr.value, c.expected) << c.value;
        EXPECT_EQ(ids(l.findings), c.findings) << c.value;
    }
    // Both the out-of-range choice and the unknown word are Errors, not Warnings.
    Listed l = listed(".comp_type", "29", "COMPONENT");
    EXPECT_EQ(l.findings[0].message, "Attribute .comp_type uses choice 29, but only 29 choices are defined");
    EXPECT_EQ(l.findings[0].level, DiagnosticLevel::Error);
    l = listed(".comp_type", "x", "COMPONENT");
    EXPECT_EQ(l.findings[0].message,
              "Attribute .comp_type is \"x\", which is not one of its allowed choices");
    EXPECT_EQ(l.findings[0].level, DiagnosticLevel::Error);

    // An Option row without options: any number is a choice without a name, and no finding.
    l = listed(".test_potential", "3");
    EXPECT_EQ(l.attr.value, AttrValue(AttrChoice{3, std::nullopt}));
    EXPECT_TRUE(l.findings.empty());
}

TEST(CheckAttributeValue, OwnOptionsWithDeletedFlags) {
    // DELETED flags line up with OPTIONS by position, so choice 1 (gone) is marked deleted. bare
    // has flags but no option names.
    const AttrDefinitions defs =
        defs_of({{"userattr", "OPTION {\nNAME=pick\nOPTIONS=keep;gone;last\nDELETED=no;yes;no\n}\n"
                              "OPTION {\nNAME=bare\nDELETED=no;yes\n}\n"}});
    // Picking a deleted choice by number gives a Warning but still keeps the choice and its name.
    Listed l = listed("pick", "1", "FEATURE", defs);
    EXPECT_EQ(l.attr.value, AttrValue(AttrChoice{1, "gone"}));
    ASSERT_EQ(ids(l.findings), std::vector<std::string_view>{"attr.deleted_option"});
    EXPECT_EQ(l.findings[0].level, DiagnosticLevel::Warning);
    EXPECT_EQ(l.findings[0].message, "Attribute pick uses choice 1, which its definition marks as deleted");

    l = listed("pick", "GONE", "FEATURE", defs); // by name: no finding
    EXPECT_EQ(l.attr.value, AttrValue(AttrChoice{1, "gone"}));
    EXPECT_TRUE(l.findings.empty());

    // Three options give choices 0 to 2, so 3 is past the end.
    l = listed("pick", "3", "FEATURE", defs);
    EXPECT_EQ(l.attr.value, AttrValue(AttrChoice{3, std::nullopt}));
    EXPECT_EQ(ids(l.findings), std::vector<std::string_view>{"attr.bad_option"});

    // No options, only flags: the flag is still honoured.
    l = listed("bare", "1", "FEATURE", defs);
    EXPECT_EQ(l.attr.value, AttrValue(AttrChoice{1, std::nullopt}));
    EXPECT_EQ(ids(l.findings), std::vector<std::string_view>{"attr.deleted_option"});
    // 7 lies beyond bare's two flags. With no option list it is an unnamed choice and gets no
    // finding.
    l = listed("bare", "7", "FEATURE", defs);
    EXPECT_EQ(l.attr.value, AttrValue(AttrChoice{7, std::nullopt}));
    EXPECT_TRUE(l.findings.empty());
}

TEST(CheckAttributeValue, IntegersAndObsolete) {
    struct Case {
        std::string_view name, value;
        AttrValue expected;
        std::vector<std::string_view> findings;
    };
    // Integers accept a sign and a whole-valued float form such as 90.0 or 1e3. Fractions, words
    // and inf fail. Values beyond the int64 range saturate at INT64_MAX or INT64_MIN.
    // .rot_correction allows 0 to 359 and .imp_constraint_id allows up to 232.
    const Case cases[] = {
        {".drill_flag", "5", AttrInteger{5}, {"attr.obsolete"}},
        {".rot_correction", "360", AttrInteger{360}, {"attr.out_of_range"}},
        {".rot_correction", "90.0", AttrInteger{90}, {}},
        {".rot_correction", "+90", AttrInteger{90}, {}},
        {".rot_correction", "90.5", AttrRaw{"90.5"}, {"attr.bad_value"}},
        {".rot_correction", "abc", AttrRaw{"abc"}, {"attr.bad_value"}},
        {".rot_correction", "inf", AttrRaw{"inf"}, {"attr.bad_value"}},
        {".rot_correction", "", AttrRaw{""}, {}},
        {".rot_correction", "-0", AttrInteger{0}, {}},
        {".output_dcode", "1e3", AttrInteger{1000}, {}},
        {".output_dcode", "1e30", AttrInteger{INT64_MAX}, {}},
        {".output_dcode", "-1e30", AttrInteger{INT64_MIN}, {}},
        {".output_dcode", "-9223372036854775808", AttrInteger{INT64_MIN}, {}},
        {".output_dcode", "9223372036854775808", AttrInteger{INT64_MAX}, {}}, // read as a float, saturated
        {".imp_constraint_id", "232", AttrInteger{232}, {}},
        {".imp_constraint_id", "233", AttrInteger{233}, {"attr.out_of_range"}},
    };
    for (const auto& c : cases) {
        Listed l = listed(c.name, c.value, "COMPONENT");
        SCOPED_TRACE(std::string(c.name) + " = " + std::string(c.value));
        EXPECT_EQ(l.attr.value, c.expected);
        // .drill_flag and .imp_constraint_id are feature attributes: leave the entity note out here.
        std::vector<std::string_view> got;
        for (auto id : ids(l.findings))
            if (id != "attr.entity") got.push_back(id);
        EXPECT_EQ(got, c.findings);
    }
    // On FEATURE, .drill_flag gives only the obsolete note.
    Listed l = listed(".drill_flag", "5", "FEATURE");
    ASSERT_EQ(ids(l.findings), std::vector<std::string_view>{"attr.obsolete"});
    EXPECT_EQ(l.findings[0].message,
              "Attribute .drill_flag is outdated (obsolete in the ODB++ specification); it was read anyway");
    l = listed(".drill_flag", "5", "LAYER"); // entity first, then obsolete
    EXPECT_EQ(ids(l.findings), (std::vector<std::string_view>{"attr.entity", "attr.obsolete"}));

    l = listed(".rot_correction", "360", "COMPONENT");
    EXPECT_EQ(l.findings[0].message,
              "Attribute .rot_correction is 360, outside its allowed range (0 to 359)");
    EXPECT_EQ(l.findings[0].level, DiagnosticLevel::Warning);
    // A fraction is an Error, while an out-of-range whole number is only a Warning.
    l = listed(".rot_correction", "90.5", "COMPONENT");
    EXPECT_EQ(l.findings[0].message, "Attribute .rot_correction should be a whole number, but is \"90.5\"");
    EXPECT_EQ(l.findings[0].level, DiagnosticLevel::Error);
}

TEST(CheckAttributeValue, RangeReadings) {
    struct Case {
        std::string_view name, value;
        bool in_range;
    };
    // A built-in Float range passes if either the value as given or a scaled reading fits, as the
    // per-case notes show. The result stays an AttrFloat whether it is in range or not.
    const Case cases[] = {
        {".ar_pad_drill_top_min", "5000", true},   // 5000 / 25.4 fits -10..1000
        {".ar_pad_drill_top_min", "30000", false}, // neither reading fits
        {".ar_pad_drill_top_min", "-10", true},
        {".ar_pad_drill_top_min", "-300", false}, // -300 / 25.4 is below -10 too
        {".board_thickness", "62", true},         // 62 / 25.4
        {".board_thickness", "1600", true},       // 1600 / 1000
        {".board_thickness", "11000", false},
        {".spo_move_center", "600", true}, // 600 / 25.4 is within the maximum
        {".spo_move_center", "20000", false},
        {".spo_move_center", "-1000000", true},
        {".fill_dx", "0", false}, // INCH_MM: no other reading
        {".fill_dx", "0.000001", true},
        {".out_x_scale", "5.0000001", false},
        {".comp_height", "25", false}, // INCH_MM range 0..10
    };
    for (const auto& c : cases) {
        Listed l = listed(c.name, c.value, "FEATURE");
        std::vector<std::string_view> got;
        for (auto id : ids(l.findings))
            if (id == "attr.out_of_range") got.push_back(id);
        EXPECT_EQ(got.empty(), c.in_range) << c.name << " = " << c.value;
        EXPECT_TRUE(std::holds_alternative<AttrFloat>(l.attr.value)) << c.name;
    }
    // The message quotes the defined range. A range with only a maximum reads "at most".
    Listed l = listed(".ar_pad_drill_top_min", "30000");
    EXPECT_EQ(l.findings.at(0).message,
              "Attribute .ar_pad_drill_top_min is 30000, outside its allowed range (-10 to 1000)");
    l = listed(".spo_move_center", "20000");
    EXPECT_EQ(l.findings.at(0).message,
              "Attribute .spo_move_center is 20000, outside its allowed range (at most 500)");
    // A huge value is printed as plain digits, not in exponent form.
    l = listed(".fill_dx", "1e20", "SYMBOL");
    EXPECT_EQ(l.findings.at(0).message,
              "Attribute .fill_dx is 100000000000000000000, outside its allowed range (0.000001 to 50)");
    l = listed(".fill_dx", "-0.5", "SYMBOL");
    EXPECT_EQ(l.findings.at(0).message,
              "Attribute .fill_dx is -0.5, outside its allowed range (0.000001 to 50)");

    // Own definitions: only the value itself is read.
    const AttrDefinitions defs =
        defs_of({{"userattr", "INTEGER {\nNAME=count\nMIN_VAL=1\n}\n"
                              "FLOAT {\nNAME=.ar_pad_drill_top_min\nMIN_VAL=-10\nMAX_VAL=1000\n}\n"
                              "FLOAT {\nNAME=loose\n}\n"}});
    // count has only a minimum, so its range reads "at least 1".
    l = listed("count", "0", "FEATURE", defs);
    ASSERT_EQ(ids(l.findings), std::vector<std::string_view>{"attr.out_of_range"});
    EXPECT_EQ(l.findings[0].message, "Attribute count is 0, outside its allowed range (at least 1)");
    // Redefined with bounds -10 to 1000, the value 5000 that passed the built-in row now fails,
    // because only the value itself is compared.
    EXPECT_EQ(ids(listed(".ar_pad_drill_top_min", "5000", "FEATURE", defs).findings),
              std::vector<std::string_view>{"attr.out_of_range"});
    // A FLOAT with no bounds accepts even a very large finite value.
    EXPECT_TRUE(listed("loose", "-1e300", "FEATURE", defs).findings.empty());
}

TEST(CheckAttributeValue, FloatValues) {
    // Spaces are trimmed before the number is parsed.
    Listed l = listed(".pitch", " 0.5 ");
    EXPECT_EQ(l.attr.value, AttrValue(AttrFloat{0.5}));
    EXPECT_TRUE(l.findings.empty());
    // Non-finite words, an overflowing 1e400, hex, a comma decimal and a lone dot all fail. Each
    // is kept as raw text with an Error.
    for (std::string_view bad : {"nan", "inf", "-Infinity", "1e400", "0x10", "1,5", "."}) {
        l = listed(".pitch", bad);
        EXPECT_EQ(l.attr.value, AttrValue(AttrRaw{std::string(bad)})) << bad;
        ASSERT_EQ(ids(l.findings), std::vector<std::string_view>{"attr.bad_value"}) << bad;
        EXPECT_EQ(l.findings[0].level, DiagnosticLevel::Error);
    }
    EXPECT_EQ(listed(".pitch", "x").findings[0].message, "Attribute .pitch should be a number, but is \"x\"");
    // An empty value becomes empty raw text.
    EXPECT_EQ(listed(".pitch", "").attr.value, AttrValue(AttrRaw{""}));
}

TEST(CheckAttributeValue, TextLength) {
    // 65 ASCII characters exceed the 64 that .package_type allows, but the text is still kept
    // whole.
    std::string s65(65, 'a');
    Listed l = listed(".package_type", s65, "COMPONENT");
    EXPECT_EQ(l.attr.value, AttrValue(AttrText{s65}));
    ASSERT_EQ(ids(l.findings), std::vector<std::string_view>{"attr.too_long"});
    EXPECT_EQ(l.findings[0].message, "Attribute .package_type is longer than the 64 characters allowed");
    EXPECT_EQ(l.findings[0].level, DiagnosticLevel::Warning);

    // 64 two-byte sequences (128 bytes) pass, so the limit counts characters rather than bytes.
    std::string two_byte;
    for (int i = 0; i < 64; ++i)
        two_byte += "\xC3\xA9";
    EXPECT_TRUE(listed(".package_type", two_byte, "COMPONENT").findings.empty());
    EXPECT_TRUE(listed(".package_type", std::string(64, 'a'), "COMPONENT").findings.empty());
    // Trimmed before it is measured.
    EXPECT_TRUE(listed(".package_type", "  " + std::string(64, 'a') + "  ", "COMPONENT").findings.empty());
    // No maximum: no check.
    EXPECT_TRUE(listed(".comp_name", std::string(100000, 'a'), "COMPONENT").findings.empty());

    // MIN_LEN 5 is above MAX_LEN 3. Only the maximum is enforced, so abc passes and abcd is too
    // long.
    const AttrDefinitions defs = defs_of({{"userattr", "TEXT {\nNAME=short\nMIN_LEN=5\nMAX_LEN=3\n}\n"}});
    EXPECT_TRUE(listed("short", "abc", "FEATURE", defs).findings.empty());
    l = listed("short", "abcd", "FEATURE", defs);
    ASSERT_EQ(ids(l.findings), std::vector<std::string_view>{"attr.too_long"});
    EXPECT_EQ(l.findings[0].message, "Attribute short is longer than the 3 characters allowed");
}

TEST(CheckAttributeValue, OwnEntityWords) {
    const AttrDefinitions defs =
        defs_of({{"userattr", "TEXT {\nNAME=a\nENTITY=comp;product\n}\nTEXT {\nNAME=b\n}\n"}});
    // Aliases work in a design's own ENTITY lists: comp allows COMPONENT and product allows JOB.
    EXPECT_TRUE(listed("a", "x", "COMPONENT", defs).findings.empty());
    EXPECT_TRUE(listed("a", "x", "JOB", defs).findings.empty());
    Listed l = listed("a", "x", "NET", defs);
    ASSERT_EQ(ids(l.findings), std::vector<std::string_view>{"attr.entity"});
    // The message cites the ODB++ specification even for a definition of the design's own.
    EXPECT_EQ(l.findings[0].message,
              "Attribute a is not meant for a net in the ODB++ specification; it was read anyway");
    EXPECT_TRUE(listed("b", "x", "NET", defs).findings.empty()); // no entity list: no check
}

TEST(CheckAttributes, RecordSettings) {
    // Boolean: present without value is true; any other word is true as well, silently.
    Record r = record(".smd", std::nullopt);
    EXPECT_EQ(r.attr, (CheckedAttr{".smd", AttrBoolean{true}}));
    EXPECT_TRUE(r.findings.empty());
    EXPECT_EQ(record(".smd", "maybe").attr->value, AttrValue(AttrBoolean{true}));
    EXPECT_TRUE(record(".smd", "maybe").findings.empty());
    EXPECT_EQ(record(".smd", "no").attr->value, AttrValue(AttrBoolean{false}));
    // In a record an empty Boolean value is true, unlike in an attribute list.
    EXPECT_EQ(record(".smd", "").attr->value, AttrValue(AttrBoolean{true}));

    r = record(".string", std::nullopt);
    EXPECT_EQ(r.attr->value, AttrValue(AttrRaw{}));
    ASSERT_EQ(ids(r.findings), std::vector<std::string_view>{"attr.no_value"});
    EXPECT_EQ(r.findings[0].message, "Attribute .string is set without a value");
    EXPECT_EQ(r.findings[0].level, DiagnosticLevel::Warning);
    EXPECT_EQ(r.findings[0].line, 9u);

    // Text values are & table numbers; the first entry of a number counts.
    EXPECT_EQ(record(".string", "0").attr->value, AttrValue(AttrText{"first text"}));
    // The text number is trimmed and may carry a plus sign.
    EXPECT_EQ(record(".string", " +4 ").attr->value, AttrValue(AttrText{"a \xC3\xA9 text"}));
    // Number 2 is not in the text table, so the raw number is kept with an Error. A value that is
    // not a number fails in the same way.
    r = record(".string", "2");
    EXPECT_EQ(r.attr->value, AttrValue(AttrRaw{"2"}));
    ASSERT_EQ(ids(r.findings), std::vector<std::string_view>{"attr.undefined_text"});
    EXPECT_EQ(r.findings[0].message,
              "Attribute .string refers to text number 2, which this file does not contain");
    EXPECT_EQ(r.findings[0].level, DiagnosticLevel::Error);
    EXPECT_EQ(ids(record(".string", "abc").findings), std::vector<std::string_view>{"attr.undefined_text"});

    // Options are numbers only here.
    EXPECT_EQ(record(".comp_type", "1", "COMPONENT").attr->value, AttrValue(AttrChoice{1, "bga"}));
    EXPECT_EQ(ids(record(".comp_type", "bga", "COMPONENT").findings),
              std::vector<std::string_view>{"attr.bad_value"});
    EXPECT_EQ(record(".rot_correction", "90", "COMPONENT").attr->value, AttrValue(AttrInteger{90}));
    EXPECT_EQ(record(".pitch", "0.25").attr->value, AttrValue(AttrFloat{0.25}));

    // Undefined names keep the value as given, or none.
    r = record("custom", std::string(" v "));
    EXPECT_EQ(r.attr, (CheckedAttr{"custom", AttrRaw{" v "}}));
    EXPECT_EQ(ids(r.findings), std::vector<std::string_view>{"attr.user_undefined"});
    EXPECT_EQ(record(".nope", std::nullopt).attr->value, AttrValue(AttrRaw{}));
}

TEST(CheckAttributes, NumberMissingFromTheNameTable) {
    const std::vector<TableEntry> names{{0, ".smd", 1}};
    Diagnostics f;
    // Number 5 is not in the name table, so no attribute is returned at all. The finding carries
    // the caller's file and line.
    const auto r = check_attributes(no_defs, AttrSetting{5, std::string("1")}, names, {}, "FEATURE",
                                    "layers/top/features", 12, f);
    EXPECT_EQ(r, std::nullopt);
    ASSERT_EQ(ids(f), std::vector<std::string_view>{"attr.undefined_index"});
    EXPECT_EQ(f[0].message, "Attribute number 5 is used but never named in this file; it was ignored");
    EXPECT_EQ(f[0].level, DiagnosticLevel::Error);
    EXPECT_EQ(f[0].file, "layers/top/features");
    EXPECT_EQ(f[0].line, 12u);
}

TEST(CheckAttributeList, ChecksEveryEntryInOrder) {
    const std::vector<AttrListEntry> entries{
        {".smd", "x", 2}, {".nope", "1", 3}, {".board_thickness", "62", 4}};
    Diagnostics f;
    check_attribute_list(no_defs, entries, "JOB", "misc/attrlist", f);
    ASSERT_EQ(ids(f), (std::vector<std::string_view>{"attr.entity", "attr.bad_value", "attr.undefined"}));
    EXPECT_EQ(f[0].line, 2u);
    EXPECT_EQ(f[2].line, 3u);
}

TEST(AttrTable, FirstEntryOfANumberCounts) {
    // Number 3 appears twice, so the earlier "c" beats "late". The empty text for 0 is found as an
    // empty string, which differs from the missing number 2. A default-built table finds nothing.
    const std::vector<TableEntry> e{{3, "c", 1}, {1, "a", 2}, {3, "late", 3}, {0, "", 4}};
    const AttrTable t(e);
    EXPECT_EQ(t.find(3), "c");
    EXPECT_EQ(t.find(1), "a");
    EXPECT_EQ(t.find(0), "");
    EXPECT_EQ(t.find(2), std::nullopt);
    EXPECT_EQ(AttrTable().find(0), std::nullopt);
}

} // namespace
} // namespace tarvek::odb
