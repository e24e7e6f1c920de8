/*
 * Checks the one-line text form of the preferences record. serialize_prefs writes every field in a
 * fixed order. deserialize_prefs reads that text back, accepting layout, comments, missing fields
 * and unknown fields, and refusing malformed text with a non-empty error message. load_prefs and
 * save_prefs carry the text through a Storage under a single key, falling back to the defaults
 * when the text cannot be read. The tests pin exact bytes for the defaults, round trips, string
 * escaping, and a list of faults that must each fail as a whole rather than yield a partial
 * record.
 */
#include <gtest/gtest.h>

#include "app/prefs.h"
#include "app/prefs_storage.h"

namespace tarvek::app {
namespace {

// The exact line a default Prefs writes. Changing any default, field name or field order changes
// this line and the length checked below. Enum fields whose value is named None are written
// r#None, while a bare None means an empty optional, as for bom_columns and skipped.
constexpr std::string_view kDefaultLine =
    R"((author:"",theme:Dark,retro:false,units:Mm,palette:Soft,comments_open:true,sidebar_open:true,overlays:(net_labels:false,pin_numbers:false,designators:false,pin1:r#None,centers:false),snap:(enabled:true,pad_centers:true,line_ends:true,midpoints:false,vertices:true,component_centers:true,on_lines:false,edges:false),crosshair:r#None,bom_columns:None,negative_as_written:false,copy_logo:true,picture:(width:1600,height:1200),hide_single_pin_nets:true,updates:(auto_check:true,channel:stable,last_check:0,skipped:None,last_run_version:None)))";

TEST(Prefs, DefaultRecordWritesTheFixedLine) {
    auto text = serialize_prefs(Prefs{});
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text, kDefaultLine);
    // The byte length of kDefaultLine.
    EXPECT_EQ(text->size(), 538u);
    // Reading the default line must give back the default record, so writer and reader agree on
    // every field.
    auto back = deserialize_prefs(*text);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, Prefs{});
}

TEST(Prefs, ValuesAreWrittenAsStored) {
    Prefs p;
    p.crosshair = Crosshair::Small;
    // An empty list is not the same as no list: it is written Some([]) rather than None.
    p.bom_columns = std::vector<std::string>{};
    // The largest 64-bit value is written in full. One more than it is refused on reading, as in
    // the fault list below.
    p.updates.last_check = UINT64_MAX;
    p.updates.last_run_version = "2.1.3";
    p.picture.width = 800;
    std::string t = *serialize_prefs(p);
    EXPECT_NE(t.find("crosshair:Small"), std::string::npos);
    EXPECT_NE(t.find("bom_columns:Some([])"), std::string::npos);
    EXPECT_NE(t.find("last_check:18446744073709551615"), std::string::npos);
    EXPECT_NE(t.find("last_run_version:Some(\"2.1.3\")"), std::string::npos);
    // An optional left unset stays None even when a sibling optional in the same sub-record is
    // set.
    EXPECT_NE(t.find("skipped:None"), std::string::npos);
    EXPECT_NE(t.find("width:800"), std::string::npos);
    // Column names are quoted and joined by commas with no spaces.
    p.bom_columns = std::vector<std::string>{"Qty", "Wert"};
    EXPECT_NE(serialize_prefs(p)->find(R"(bom_columns:Some(["Qty","Wert"]))"), std::string::npos);
}

TEST(Prefs, TextEscapes) {
    struct Case {
        std::string author;
        std::string written;
    };
    const Case cases[] = {
        {"a\"b'c\\d", R"("a\"b\'c\\d")"},
        {"line\nbreak\r\t", R"("line\nbreak\r\t")"},
        {std::string("nul\0", 4), R"("nul\0")"},
        {"J\xC3\xBCrgen \xE7\x8E\x8B \xF0\x9F\x98\x80", "\"J\xC3\xBCrgen \xE7\x8E\x8B \xF0\x9F\x98\x80\""},
        {"\xC2\xA0", R"("\u{a0}")"},
        {"e\xCC\x81", R"("e\u{301}")"},
        {"\x7F", R"("\u{7f}")"},
        {"\xE2\x80\xA8", R"("\u{2028}")"},
        {"\xC2\xA1\xC2\xAC", "\"\xC2\xA1\xC2\xAC\""},
        {"\xEF\xBE\x9E", "\"\xEF\xBE\x9E\""},
        {"\xEE\x80\x80", R"("\u{e000}")"},
    };
    for (const Case& c : cases) {
        Prefs p;
        p.author = c.author;
        std::string t = *serialize_prefs(p);
        // The trailing comma shows the quoted value ends exactly where the next field starts.
        EXPECT_NE(t.find("author:" + c.written + ","), std::string::npos) << t;
        // Escaping keeps the record on one line even when the author contains line breaks.
        EXPECT_EQ(t.find('\n'), std::string::npos);
        auto back = deserialize_prefs(t);
        ASSERT_TRUE(back.ok()) << back.error();
        // The round trip restores the original bytes exactly.
        EXPECT_EQ(back->author, c.author);
    }
}

TEST(Prefs, RoundTripOfEveryField) {
    Prefs p;
    p.author = "Ada";
    p.theme = ThemeChoice::System;
    p.retro = true;
    p.units = Units::Mil;
    p.palette = Palette::Classic;
    p.comments_open = false;
    p.sidebar_open = false;
    // Overlay fields in written order: net_labels, pin_numbers, designators, pin1, centers.
    p.overlays = {true, true, true, Pin1Mark::Dot, true};
    // Snap fields in written order: enabled, pad_centers, line_ends, midpoints, vertices,
    // component_centers, on_lines, edges.
    p.snap = {false, false, false, true, false, false, true, true};
    p.crosshair = Crosshair::Full;
    p.bom_columns = std::vector<std::string>{"Part", "value"};
    p.negative_as_written = true;
    p.copy_logo = false;
    p.picture = {640, 480};
    p.hide_single_pin_nets = false;
    // Update fields in order: auto_check, channel, last_check, skipped, last_run_version.
    p.updates = {false, Channel::Beta, 1700000000, "2.2.0", "2.1.3"};
    auto t = serialize_prefs(p);
    auto back = deserialize_prefs(*t);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, p);
    EXPECT_EQ(*serialize_prefs(*back), *t); // two saves with no change store the same text
}

TEST(Prefs, ReadsPartialAndLooseTexts) {
    // A failure reports the text and its error, then returns the defaults so the remaining
    // expectations still run.
    auto read = [](std::string_view t) {
        auto r = deserialize_prefs(t);
        EXPECT_TRUE(r.ok()) << t << ": " << (r.ok() ? "" : r.error());
        return r.ok() ? *r : Prefs{};
    };
    EXPECT_EQ(read("()"), Prefs{});
    // An optional type name before the record is accepted, and so is whitespace inside it.
    EXPECT_EQ(read("Prefs ( )"), Prefs{});
    EXPECT_EQ(read("(theme:Light)").theme, ThemeChoice::Light);
    Prefs light;
    light.theme = ThemeChoice::Light;
    // A trailing comma after the last field is accepted.
    EXPECT_EQ(read("(theme:Light,)"), light);
    // Unknown fields with nested values are skipped; fields around them are read.
    Prefs p = read("(author:\"x\", future: Thing(a: [1, 2.5, -3], b: {\"k\": Some('c')}), units: Mil)");
    EXPECT_EQ(p.author, "x");
    EXPECT_EQ(p.units, Units::Mil);
    // Sub-records missing fields keep their own defaults.
    p = read("(snap:(enabled:false))");
    // Only enabled differs; every other flag keeps the default shown in kDefaultLine.
    EXPECT_EQ(p.snap, (SnapPrefs{false, true, true, false, true, true, false, false}));
    // A named sub-record is accepted too; the missing height keeps its default of 1200.
    EXPECT_EQ(read("(picture:StandardSize(width:800))").picture, (StandardSize{800, 1200}));
    // Channel values are written in lowercase, as in the default line's channel:stable.
    p = read("(updates:(channel:beta))");
    EXPECT_EQ(p.updates, (UpdatePrefs{true, Channel::Beta, 0, std::nullopt, std::nullopt}));
    // An enum field accepts both a bare None and r#None.
    EXPECT_EQ(read("(crosshair:None, overlays:(pin1:r#None))").crosshair, Crosshair::None);
    EXPECT_EQ(read("(crosshair:r#None)").crosshair, Crosshair::None);
    EXPECT_FALSE(read("(bom_columns:None)").bom_columns.has_value());
    EXPECT_EQ(read("(bom_columns:Some([]))").bom_columns, std::vector<std::string>{});
    // Line breaks, indentation and comments between tokens.
    EXPECT_EQ(read("// stored\n(\n    retro: true, /* on */\n    r#units: Mil\n)\n  ").units, Units::Mil);
    EXPECT_EQ(read("(author:\"\\u{e9}t\\x41\")").author, "\xC3\xA9tA");
}

TEST(Prefs, EveryFaultGivesTheDefaults) {
    // Each text must be refused. The list covers a duplicate field, wrong case, an unknown
    // variant, a list given without Some, a wrong record name, a number for a bool, a value out of
    // 32-bit or 64-bit range, trailing text, a missing comma, unterminated strings, lists, records
    // and comments, a bad escape, and a non-UTF-8 byte.
    const char* bad[] = {
        "",
        "   \n\t",
        "(units:Mil,units:Mm)",
        "(author:\"Ada\",theme:dark)",
        "(theme:Blue)",
        "(bom_columns:[\"Qty\"])",
        "Settings()",
        "(overlays:Prefs())",
        "(retro:1)",
        "(picture:(width:4294967296))",
        "(picture:(width:-1))",
        "(updates:(last_check:18446744073709551616))",
        "() x",
        "()()",
        "(theme:Light units:Mil)",
        "(author:\"unterminated)",
        "(author:\"bad \\q escape\")",
        "(future: [1, 2)",
        "(author:\"x\"",
        "(updates:(skipped:\"2.0\"))",
        "(/* open comment )",
        "(\xFF)",
    };
    for (const char* t : bad) {
        auto r = deserialize_prefs(t);
        EXPECT_FALSE(r.ok()) << "accepted: " << t;
        if (!r.ok()) {
            // A refusal always carries a message, which load_prefs writes to its log.
            EXPECT_FALSE(r.error().empty());
        }
    }
    // The nesting budget stops deep unknown values.
    std::string deep = "(future:" + std::string(200, '[') + std::string(200, ']') + ")";
    EXPECT_FALSE(deserialize_prefs(deep).ok());
    std::string shallow = "(future:" + std::string(50, '[') + std::string(50, ']') + ")";
    EXPECT_TRUE(deserialize_prefs(shallow).ok());
}

TEST(PrefsStorage, LoadAndSave) {
    std::string log;
    // With no storage at all, load_prefs gives the defaults.
    EXPECT_EQ(load_prefs(nullptr, &log), Prefs{});
    Storage store;
    EXPECT_EQ(load_prefs(&store, &log), Prefs{});
    // A missing key is not a fault and logs nothing.
    EXPECT_TRUE(log.empty());
    // This is the storage key under which the record is read and written.
    store.set("tarvekpp.prefs", "(theme:Light,bogus");
    Prefs p = load_prefs(&store, &log);
    EXPECT_EQ(p, Prefs{});
    // Unreadable stored text gives the defaults and a log entry.
    EXPECT_FALSE(log.empty());
    // The first save replaces the unreadable text with the record in use.
    p.units = Units::Mil;
    save_prefs(p, store);
    // Saving writes only the one key.
    EXPECT_EQ(store.values().size(), 1u);
    EXPECT_EQ(load_prefs(&store), p);
}

} // namespace
} // namespace tarvek::app
