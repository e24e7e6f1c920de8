/*
 * Tests for the text lexer. lex_lines sorts a file's logical lines into settings, '$', '@' and '&'
 * table rows, or records, and LineLexer yields the same kinds one line at a time into a reused
 * LexedLine. split_record_line breaks a record into keyword, fields, attribute part and id, and
 * scan_quotes locates its quoted field. parse_attribute_settings turns the attribute part into
 * numbered settings. Bad input becomes diagnostics, not failures, and lexed texts are views into
 * the input.
 */
#include "odb/text/lexer.h"

#include <string>

#include <gtest/gtest.h>

#include "odb/text/findings.h"

namespace tarvek::odb {
namespace {

using State = QuoteScan::State;

// Builds a field flagged as quoted; u below builds the unquoted kind.
RecordField q(std::string_view t) {
    return RecordField{true, t};
}
RecordField u(std::string_view t) {
    return RecordField{false, t};
}

// Appends line and eol n times: join(2, "mid", "\n") gives "mid\nmid\n".
std::string join(int n, const char* line, const char* eol) {
    std::string s;
    for (int i = 0; i < n; ++i)
        (s += line) += eol;
    return s;
}

TEST(LexLines, LineEndings) {
    const std::string lf = "UNITS=MM\n$0 r10\nL 0 0 1 1 0 P 0;1=2\nP 1 2 0 P 0 8 0\n";
    std::string crlf;
    // Turns every LF into CR LF, so both texts hold the same lines.
    for (char c : lf)
        c == '\n' ? crlf += "\r\n" : crlf += c;
    Diagnostics f1, f2, f3;
    const LexedFile a = lex_lines(lf, "f", f1);
    const LexedFile b = lex_lines(crlf, "f", f2);
    ASSERT_EQ(a.records.size(), 2u);
    ASSERT_EQ(b.records.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(a.records[i].text, b.records[i].text);
        EXPECT_EQ(a.records[i].fields, b.records[i].fields);
        EXPECT_EQ(a.records[i].line, b.records[i].line);
        EXPECT_EQ(a.records[i].attributes, b.records[i].attributes);
    }
    // The CR before each LF is not kept, so the value is "MM" and not "MM\r".
    EXPECT_EQ(b.settings[0].value, "MM");
    EXPECT_EQ(b.symbols[0].text, "r10");
    EXPECT_EQ(b.records[1].line, 4u);

    // CR alone ends no line: the whole file is one logical line (here a setting, from its '=').
    std::string cr;
    for (char c : lf)
        c == '\n' ? cr += '\r' : cr += c;
    const LexedFile c = lex_lines(cr, "f", f3);
    EXPECT_EQ(c.settings.size() + c.records.size() + c.symbols.size(), 1u);
    ASSERT_EQ(c.settings.size(), 1u);
    EXPECT_EQ(c.settings[0].key, "UNITS");
    EXPECT_EQ(c.settings[0].line, 1u);
    EXPECT_TRUE(f1.empty() && f2.empty() && f3.empty());
}

TEST(LexLines, TextsAreViewsIntoTheFile) {
    const std::string text = "L 1 2 3 4 0 P 0;0=1;ID=5\n";
    Diagnostics f;
    const LexedFile lx = lex_lines(text, "f", f);
    ASSERT_EQ(lx.records.size(), 1u);
    // True when v lies wholly inside text's buffer, meaning nothing was copied. The LexedFile is
    // therefore usable only while text lives.
    const auto inside = [&](std::string_view v) {
        return v.data() >= text.data() && v.data() + v.size() <= text.data() + text.size();
    };
    EXPECT_TRUE(inside(lx.records[0].text));
    EXPECT_TRUE(inside(lx.records[0].keyword));
    EXPECT_TRUE(inside(lx.records[0].fields[3].text));
    EXPECT_TRUE(inside(*lx.records[0].attributes));
    EXPECT_TRUE(inside(*lx.records[0].id));
}

TEST(LexLines, SettingsAndRecords) {
    Diagnostics f;
    // A setting needs a non-empty key followed directly by '=', with no white space or ';' before
    // it. Its value is everything after the first '=', so KEY=a=b gives a=b. Other lines become
    // records. Blank lines and lines starting with '#' give nothing, but a '#' inside a word is
    // plain text.
    const LexedFile lx =
        lex_lines("UNITS=MM\nUNITS = MM\n=x y\nKEY=a=b\nA;B=1\nT 'a=b'\n  # comment\n\n#x=1\nA#B\n"
                  "ID =3\nI\tD=2\nK\x0BV=1\n",
                  "f", f);
    ASSERT_EQ(lx.settings.size(), 3u);
    EXPECT_EQ(lx.settings[0].key, "UNITS");
    EXPECT_EQ(lx.settings[0].value, "MM");
    EXPECT_EQ(lx.settings[0].line, 1u);
    EXPECT_EQ(lx.settings[1].key, "KEY");
    EXPECT_EQ(lx.settings[1].value, "a=b");
    EXPECT_EQ(lx.settings[2].key, "K\x0BV"); // vertical tab is not ASCII white space here
    ASSERT_EQ(lx.records.size(), 7u);
    EXPECT_EQ(lx.records[0].keyword, "UNITS");
    EXPECT_EQ(lx.records[0].fields, (std::vector{u("="), u("MM")}));
    // The second line has white space before '=', so it is a record with fields "=" and "MM".
    EXPECT_EQ(lx.records[0].line, 2u);
    EXPECT_EQ(lx.records[1].keyword, "=x");
    EXPECT_EQ(lx.records[1].fields, (std::vector{u("y")}));
    EXPECT_EQ(lx.records[2].keyword, "A");
    EXPECT_EQ(lx.records[2].attributes, "B=1");
    EXPECT_EQ(lx.records[3].keyword, "T");
    EXPECT_EQ(lx.records[3].fields, (std::vector{q("a=b")}));
    EXPECT_EQ(lx.records[4].keyword, "A#B");
    // A#B is numbered 10 because the comment and blank lines still count.
    EXPECT_EQ(lx.records[4].line, 10u);
    EXPECT_EQ(lx.records[5].keyword, "ID");
    EXPECT_EQ(lx.records[6].keyword, "I");
    EXPECT_TRUE(f.empty());
}

TEST(LexLines, TableRows) {
    struct Case {
        const char* line;
        bool ok;
        char table;
        std::uint32_t number;
        const char* text;
    };
    // A row is a sigil, then an unsigned 32-bit number right after it (an optional '+' is
    // allowed), then text trimmed at both ends. 4294967295 is the largest number accepted. A space
    // after the sigil, no digits, '-', a larger number or a letter after the digits makes the row
    // unreadable.
    const Case cases[] = {
        {"$0 r10", true, '$', 0, "r10"},
        {"$0", true, '$', 0, ""},
        {"$+12  rect20x10 M ", true, '$', 12, "rect20x10 M"},
        {"@3 .smd", true, '@', 3, ".smd"},
        {"&1 some text; with 'quote", true, '&', 1, "some text; with 'quote"},
        {"$4294967295\tx", true, '$', 4294967295u, "x"},
        {"$ 0", false, 0, 0, nullptr},
        {"$a r10", false, 0, 0, nullptr},
        {"$", false, 0, 0, nullptr},
        {"$-1 x", false, 0, 0, nullptr},
        {"@4294967296 x", false, 0, 0, nullptr},
        {"&1a x", false, 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Diagnostics f;
        const std::string text = std::string("L 1\n  ") + c.line + "\n";
        const LexedFile lx = lex_lines(text, "layers/top/features", f);
        ASSERT_EQ(lx.records.size(), 1u);
        // Counting all three tables catches a row that lands in the wrong one.
        const std::size_t rows = lx.symbols.size() + lx.attr_names.size() + lx.attr_texts.size();
        if (!c.ok) {
            EXPECT_EQ(rows, 0u);
            ASSERT_EQ(f.size(), 1u);
            EXPECT_EQ(f[0].id, "lex.table");
            EXPECT_EQ(f[0].level, DiagnosticLevel::Warning);
            EXPECT_EQ(f[0].line, 2u);
            // An unreadable row gives one warning quoting the trimmed line. It yields no table
            // entry and no record either.
            EXPECT_EQ(f[0].message, std::string("Could not read the table entry \"") + c.line + "\"");
            continue;
        }
        EXPECT_TRUE(f.empty());
        ASSERT_EQ(rows, 1u);
        const auto& list = c.table == '$' ? lx.symbols : c.table == '@' ? lx.attr_names : lx.attr_texts;
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].number, c.number);
        EXPECT_EQ(list[0].text, c.text);
        EXPECT_EQ(list[0].line, 2u);
    }
}

TEST(SplitRecordLine, AttributesAndId) {
    // Text before the first ';' gives the keyword and seven fields. After it, the first ordinary
    // piece is the attribute part and an "ID=" piece supplies the id.
    RecordLine r = split_record_line("CMP 0 1.5 2.5 0 N U1 PART;0=1,2=abc;ID=77", 3);
    EXPECT_EQ(r.keyword, "CMP");
    EXPECT_EQ(r.fields.size(), 7u);
    EXPECT_EQ(r.fields[6], u("PART"));
    EXPECT_EQ(r.attributes, "0=1,2=abc");
    EXPECT_EQ(r.id, "77");
    EXPECT_EQ(r.line, 3u);
    Diagnostics f;
    // The attribute part splits on ',', with each piece read as number=value.
    const auto settings = parse_attribute_settings(r, "f", f);
    EXPECT_EQ(settings, (std::vector<AttrSetting>{{0, "1"}, {2, "abc"}}));
    EXPECT_TRUE(f.empty());

    // The id piece may come first; later pieces after the attribute part are ignored; a later id wins.
    r = split_record_line("P 1 2 ; ; id= 5 ;  3 ; 4=x ; ID=6", 1);
    EXPECT_EQ(r.attributes, "3");
    EXPECT_EQ(r.id, "6");
    // An empty id is still present, unlike a missing one.
    r = split_record_line("P 1;ID=", 1);
    EXPECT_EQ(r.id, "");
    EXPECT_FALSE(r.attributes);
    // Mixed-case "Id=" is not read as an id, so it becomes the attribute part.
    r = split_record_line("P 1;Id=4", 1);
    EXPECT_EQ(r.attributes, "Id=4");
    EXPECT_FALSE(r.id);
    // Two empty pieces give no attribute part at all.
    r = split_record_line("P 1;;", 1);
    EXPECT_FALSE(r.attributes);
    EXPECT_EQ(r.fields, (std::vector{u("1")}));
}

TEST(SplitRecordLine, Quotes) {
    struct Case {
        const char* line;
        const char* keyword;
        std::vector<RecordField> fields;
        std::optional<std::string_view> attributes;
    };
    // A quote opens only at the start of a word. In these cases the field ends at the last single
    // quote on the line, so "it's", 'a' 'b' and 'x'y all close at their final quote. After the
    // close a new field begins even without white space. ASCII white space of any kind splits
    // fields, and other bytes stay inside a word.
    const Case cases[] = {
        // ';' inside a closed quoted field is text; the first ';' after the closing quote starts the part.
        {"T 1 2 'a;b' 0;1=2", "T", {u("1"), u("2"), q("a;b"), u("0")}, "1=2"},
        {"T 'it's here' 0", "T", {q("it's here"), u("0")}, std::nullopt},
        {"T 'a' 'b'", "T", {q("a' 'b")}, std::nullopt},
        {"T `abc' 0", "T", {q("abc"), u("0")}, std::nullopt},
        {"T `abc` 0", "T", {q("abc` 0")}, std::nullopt}, // a backquote never closes
        {"T 'open ; still text", "T", {q("open ; still text")}, std::nullopt},
        {"L a'b c';1", "L", {u("a'b"), u("c'")}, "1"},         // a quote inside a word opens nothing
        {"L 1 2;0='x;y", "L", {u("1"), u("2")}, "0='x"},       // a quote in the attribute part opens no field
        {"'first' 1", "", {q("first"), u("1")}, std::nullopt}, // a line that begins quoted has no keyword
        {"T\t1\x0C"
         "2\r3",
         "T",
         {u("1"), u("2"), u("3")},
         std::nullopt},
        {"T \xC2\xA0"
         "x\xC2\xA0y",
         "T",
         {u("x\xC2\xA0y")},
         std::nullopt}, // NBSP skipped before, kept inside
        {"T 'x'y z", "T", {q("x"), u("y"), u("z")}, std::nullopt},
        {"K \x01\x7F", "K", {u("\x01\x7F")}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const RecordLine r = split_record_line(c.line, 1);
        EXPECT_EQ(r.keyword, c.keyword);
        EXPECT_EQ(r.fields, c.fields);
        EXPECT_EQ(r.attributes, c.attributes);
    }
}

TEST(ScanQuotes, Cases) {
    // A default QuoteScan means no quoted field. Otherwise it holds the state and the byte offsets
    // of the opening and closing quotes, and an open quote leaves the close offset at 0.
    EXPECT_EQ(scan_quotes("L 1 2 3"), QuoteScan{});
    EXPECT_EQ(scan_quotes("L a'b"), QuoteScan{});
    EXPECT_EQ(scan_quotes("'x"), (QuoteScan{State::Open, 0, 0}));
    EXPECT_EQ(scan_quotes("a 'x' y"), (QuoteScan{State::Closed, 2, 4}));
    EXPECT_EQ(scan_quotes("a `x"), (QuoteScan{State::Open, 2, 0}));
    // The close is the last quote, at offset 6, not the one after x at 4.
    EXPECT_EQ(scan_quotes("a 'x' 'y"), (QuoteScan{State::Closed, 2, 6}));
    // A quote after the first ';' belongs to the attribute part and opens nothing.
    EXPECT_EQ(scan_quotes("a;b 'x'"), QuoteScan{});
    EXPECT_EQ(scan_quotes("a 'x;y'"), (QuoteScan{State::Closed, 2, 6}));
}

TEST(LexLines, QuotedValueJoinedOverLines) {
    Diagnostics f;
    const std::string text = "T 1 'abc\ndef\r\nghi' 0;0=1\nL 2\n";
    const LexedFile lx = lex_lines(text, "f", f);
    ASSERT_EQ(lx.records.size(), 2u);
    EXPECT_EQ(lx.records[0].line, 1u);
    EXPECT_EQ(lx.records[0].fields, (std::vector{u("1"), q("abc\ndef\r\nghi"), u("0")}));
    EXPECT_EQ(lx.records[0].attributes, "0=1");
    EXPECT_EQ(lx.records[0].text, "T 1 'abc\ndef\r\nghi' 0;0=1");
    EXPECT_EQ(lx.records[1].line, 4u);
    // One note is reported, at the line where the quote opened.
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].id, "lex.multiline_quote");
    EXPECT_EQ(f[0].level, DiagnosticLevel::Note);
    EXPECT_EQ(f[0].line, 1u);
    EXPECT_EQ(f[0].message, "A quoted value runs over several lines; the lines were joined");

    // CR LF: each joined line but the last keeps its carriage return.
    Diagnostics g;
    const LexedFile c = lex_lines("T 'a\r\nb\r\nc'\r\n", "f", g);
    ASSERT_EQ(c.records.size(), 1u);
    EXPECT_EQ(c.records[0].fields, (std::vector{q("a\r\nb\r\nc")}));
}

TEST(LexLines, QuoteJoinLimit) {
    // Closed on the 16th further line: joined.
    {
        Diagnostics f;
        const std::string text = "T 'start\n" + join(15, "mid", "\n") + "end' 0\nL 9\n";
        const LexedFile lx = lex_lines(text, "f", f);
        ASSERT_EQ(lx.records.size(), 2u);
        EXPECT_EQ(lx.records[0].fields.size(), 2u);
        EXPECT_EQ(lx.records[1].line, 18u);
        EXPECT_EQ(f.size(), 1u);
    }
    // Open for 17 lines: the first line stands alone, the others are read as usual.
    {
        Diagnostics f;
        const std::string text = "T 'start\n" + join(16, "mid", "\n") + "end' 0\n";
        const LexedFile lx = lex_lines(text, "f", f);
        ASSERT_EQ(lx.records.size(), 18u);
        EXPECT_EQ(lx.records[0].fields, (std::vector{q("start")}));
        EXPECT_EQ(lx.records[1].keyword, "mid");
        EXPECT_EQ(lx.records[1].line, 2u);
        EXPECT_EQ(lx.records[17].keyword, "end'");
        EXPECT_TRUE(f.empty());
    }
    // The text ends first.
    {
        Diagnostics f;
        // The file ends with the quote still open, so nothing is joined. The later lines still
        // give a setting and a symbol, even though the last has no newline.
        const LexedFile lx = lex_lines("T 'start\nx=1\n$1 a", "f", f);
        ASSERT_EQ(lx.records.size(), 1u);
        EXPECT_EQ(lx.settings.size(), 1u);
        EXPECT_EQ(lx.symbols.size(), 1u);
        EXPECT_TRUE(f.empty());
    }
}

TEST(ParseAttributeSettings, Pieces) {
    Diagnostics f;
    // Empty and blank pieces are skipped, and a bare number has no value. '+' and white space
    // around the number, the '=' and the value are allowed. "5=" gives an empty value, which
    // differs from a missing one.
    RecordLine r = split_record_line("P 1;,,0=1, ,3, +4 = x y ,5=", 7);
    EXPECT_EQ(parse_attribute_settings(r, "f", f),
              (std::vector<AttrSetting>{{0, "1"}, {3, std::nullopt}, {4, "x y"}, {5, ""}}));
    EXPECT_TRUE(f.empty());

    // Letters, a '-', a number above 4294967295 and an empty number are each reported. Quotes mean
    // nothing here, so "2='q,w'" splits at the comma into 2 with value 'q and an unreadable "w'".
    r = split_record_line("P 1;a=1,-1=2,4294967296,=3,2='q,w'", 7);
    EXPECT_EQ(parse_attribute_settings(r, "layers/x/features", f), (std::vector<AttrSetting>{{2, "'q"}}));
    ASSERT_EQ(f.size(), 5u);
    EXPECT_EQ(f[0].id, "lex.attribute");
    // Each finding carries the record's line number.
    EXPECT_EQ(f[0].line, 7u);
    EXPECT_EQ(f[0].level, DiagnosticLevel::Warning);
    EXPECT_EQ(f[0].message, "Could not read the attribute setting \"a=1\"; it was ignored");
    EXPECT_EQ(f[3].message, "Could not read the attribute setting \"=3\"; it was ignored");
    EXPECT_EQ(f[4].message, "Could not read the attribute setting \"w'\"; it was ignored");

    EXPECT_TRUE(parse_attribute_settings(split_record_line("P 1", 1), "f", f).empty());
}

TEST(ParseAttributeSettings, IntoReusesTheVector) {
    Diagnostics list;
    FindingSink sink(list);
    std::vector<AttrSetting> out;
    parse_attribute_settings_into(split_record_line("P 1;0=a long value beyond small strings,1,2=x", 1), "f",
                                  sink, out);
    EXPECT_EQ(out, (std::vector<AttrSetting>{
                       {0, "a long value beyond small strings"}, {1, std::nullopt}, {2, "x"}}));
    const AttrSetting* storage = out.data();
    parse_attribute_settings_into(split_record_line("P 1;5,6=y", 2), "f", sink, out);
    EXPECT_EQ(out, (std::vector<AttrSetting>{{5, std::nullopt}, {6, "y"}}));
    // Refilling with fewer entries keeps the same buffer, so one vector can be reused across
    // records without reallocating.
    EXPECT_EQ(out.data(), storage);
    parse_attribute_settings_into(split_record_line("P 1", 3), "f", sink, out);
    // A record without an attribute part leaves the vector empty; no entries from the last call
    // remain.
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(list.empty());
}

TEST(LineLexer, StreamsAndReusesTheFieldVector) {
    const std::string text = "UNITS=INCH\n$1 r5\n@0 .a\n&0 t\nL 1 2 3 4 1 P 0\nP 1 2 1 P 0 0\nbad\n$x\n";
    LineLexer lexer(text, "f");
    LexedLine line;
    Diagnostics list;
    FindingSink sink(list);
    std::vector<LexKind> kinds;
    const RecordField* storage = nullptr;
    bool reused = true;
    while (lexer.next(line, sink)) {
        kinds.push_back(line.kind);
        if (line.kind != LexKind::Record) continue;
        if (!storage) storage = line.record.fields.data();
        // The flag stays true only if every record's fields live in the buffer the first record
        // used.
        reused = reused && storage == line.record.fields.data();
    }
    // Eight lines give seven kinds. The unreadable "$x" row yields a finding but no line, and
    // "bad" alone is a record with no fields.
    EXPECT_EQ(kinds, (std::vector{LexKind::Setting, LexKind::Symbol, LexKind::AttrName, LexKind::AttrText,
                                  LexKind::Record, LexKind::Record, LexKind::Record}));
    EXPECT_TRUE(reused);
    // The failed row leaves line holding the last record it filled.
    EXPECT_EQ(line.record.keyword, "bad");
    EXPECT_TRUE(line.record.fields.empty());
    sink.finish();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].line, 8u);
}

TEST(PhysicalLines, FinalPieceAndCarriageReturns) {
    // Lines split at LF only. One CR right before LF is removed and any other CR stays. A trailing
    // LF yields a final empty piece, giving four pieces and number() 4.
    PhysicalLines lines("a\r\nb\r\r\n\rc\n");
    std::vector<std::string> got;
    std::string_view l;
    while (lines.next(l))
        got.emplace_back(l);
    EXPECT_EQ(got, (std::vector<std::string>{"a", "b\r", "\rc", ""}));
    EXPECT_EQ(lines.number(), 4u);
    PhysicalLines empty("");
    // Empty input still yields one empty line before next() returns false.
    EXPECT_TRUE(empty.next(l));
    EXPECT_TRUE(l.empty());
    EXPECT_FALSE(empty.next(l));
}

} // namespace
} // namespace tarvek::odb
