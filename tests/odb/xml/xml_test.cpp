/*
 * Tests the tolerant XML reader: read_xml builds an element tree from text and reports each
 * problem as a finding (id, level, line, file, message) in a Diagnostics list.
 * decode_xml_references resolves the five named references and numeric character references. read
 * wraps each call with one fixed file name and a fresh findings list. describe flattens findings
 * to "id@line: message" strings, so a whole expected list compares in one assertion. The cases
 * cover attributes, text joining and trimming, recovery from damaged markup, the 64-level nesting
 * limit, line counting, capping of repeated findings and lookups by local name.
 */
#include "odb/xml/xml.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tarvek::odb {
namespace {

// Outcome of one read: the root, which is absent when no element was found, and the findings
// gathered along the way.
struct Read {
    std::optional<XmlElement> root;
    Diagnostics findings;
};

// Every read passes the same file name, so each finding's file field can be checked against it.
Read read(std::string_view text) {
    Read r;
    r.root = read_xml(text, "matrix/stackup.xml", r.findings);
    return r;
}

// "id@line: message" for each finding, in order, to compare whole lists at once.
std::vector<std::string> describe(const Diagnostics& list) {
    std::vector<std::string> out;
    for (const auto& d : list)
        out.push_back(std::string(d.id) + "@" + (d.line ? std::to_string(*d.line) : "-") + ": " + d.message);
    return out;
}

using Lines = std::vector<std::string>;

TEST(XmlReader, NoRootGivesEmptyFinding) {
    // Inputs are: empty text, white space only, only comment, processing instruction and DOCTYPE,
    // a byte order mark alone, and an XML declaration that never closes and so swallows the
    // element after it.
    for (std::string_view text : {"", "  \n\t ", "<!-- a --> <?xml version='1.0'?>\n<!DOCTYPE x>\n",
                                  "\xEF\xBB\xBF", "<?xml version='1.0'\n<a>b</a>\n"}) {
        SCOPED_TRACE(text);
        auto r = read(text);
        EXPECT_FALSE(r.root);
        ASSERT_EQ(r.findings.size(), 1u);
        EXPECT_EQ(r.findings[0].id, "xml.empty");
        EXPECT_EQ(r.findings[0].level, DiagnosticLevel::Error);
        EXPECT_EQ(r.findings[0].message, "The XML file is empty");
        // The empty-file finding carries no line, unlike the syntax findings below.
        EXPECT_FALSE(r.findings[0].line);
        EXPECT_EQ(r.findings[0].file, "matrix/stackup.xml");
    }
}

TEST(XmlReader, AttributesQuotedUnquotedAndCommas) {
    // x=1 is unquoted and reported as an Error but still kept, the comma earns only a Note, and in
    // z &lt;, &#65; and &#x42; decode to "<AB".
    auto r = read("<a x=1 y='2' , z='&lt;&#65;&#x42;'/>");
    ASSERT_TRUE(r.root);
    EXPECT_EQ(
        describe(r.findings),
        (Lines{"xml.syntax@1: The XML is damaged: attribute x in <a> is not quoted",
               "xml.comma@1: Commas separate the attributes of <a>, which XML does not allow; read anyway"}));
    EXPECT_EQ(r.findings[0].level, DiagnosticLevel::Error);
    EXPECT_EQ(r.findings[1].level, DiagnosticLevel::Note);
    EXPECT_EQ(r.root->attributes, (XmlAttributes{{"x", "1"}, {"y", "2"}, {"z", "<AB"}}));
}

TEST(XmlReader, AttributeValuesKeepWhiteSpaceAndDuplicates) {
    auto r = read("<p:a p:k=\"one\ntwo\t\" k='x' k=\"&quot;&apos;\" u=a&amp;b>body</p:a>");
    ASSERT_TRUE(r.root);
    EXPECT_EQ(r.root->name, "p:a");
    EXPECT_EQ(r.root->local_name(), "a");
    EXPECT_EQ(r.root->attributes,
              (XmlAttributes{{"p:k", "one\ntwo\t"}, {"k", "x"}, {"k", "\"'"}, {"u", "a&amp;b"}}));
    // Looked up by local name; the first match wins.
    ASSERT_TRUE(r.root->find_attribute("k"));
    // p:k has local name k and comes first, so it wins over the later k attributes.
    EXPECT_EQ(*r.root->find_attribute("k"), "one\ntwo\t");
    EXPECT_FALSE(r.root->find_attribute("K"));
    ASSERT_TRUE(r.root->find_attribute("K", NameMatch::IgnoreAsciiCase));
    EXPECT_EQ(r.root->text, "body");
    // The unquoted value is taken verbatim, undecoded.
    EXPECT_EQ(describe(r.findings),
              (Lines{"xml.syntax@2: The XML is damaged: attribute u in <p:a> is not quoted"}));
}

TEST(XmlReader, UnknownOrInvalidReferencesStayAsWritten) {
    // An unknown name, a reference missing its ';', a surrogate code point and an unterminated
    // numeric reference are each kept as written and give no finding.
    auto r = read("<a>&foo; &amp x &#xD800; &#65</a>");
    ASSERT_TRUE(r.root);
    EXPECT_TRUE(r.findings.empty());
    EXPECT_EQ(r.root->text, "&foo; &amp x &#xD800; &#65");
}

TEST(XmlReader, ReferenceDecodingTable) {
    struct Case {
        std::string_view in, out;
    };
    // A single '+' after "#" or "#x" is accepted, but '-', a doubled sign, a letter in a decimal
    // body or an empty body are not. Named references are case-sensitive, and a lone '&' passes
    // through.
    const Case cases[] = {
        {"&lt;&gt;&amp;&quot;&apos;", "<>&\"'"},
        {"&#65;&#x41;&#X41;&#x4a;&#+66;&#x+43;", "AAAJBC"},
        {"&#x1F600;", "\xF0\x9F\x98\x80"},
        {"&#1114111;", "\xF4\x8F\xBF\xBF"},           // U+10FFFF, the last scalar value
        {"&#1114112;", "&#1114112;"},                 // beyond Unicode
        {"&#xDFFF;&#xE000;", "&#xDFFF;\xEE\x80\x80"}, // surrogate kept, next decoded
        {"&#4294967296;", "&#4294967296;"},           // beyond 32 bits
        {"&#x;&#;&#x+;&#++1;&#1a;&#-1;", "&#x;&#;&#x+;&#++1;&#1a;&#-1;"},
        {"&amp;lt;", "&lt;"}, // produced text is not scanned again
        {"&&lt;", "&<"},
        {"&#0000000065;", "A"},               // body of 11 bytes
        {"&#00000000065;", "&#00000000065;"}, // body of 12 bytes: too long
        {"&#x0000041;x;", "Ax;"},
        {"a & b ; c", "a & b ; c"},
        {"&LT;", "&LT;"},
        {"tail &", "tail &"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(decode_xml_references(c.in), c.out);
    }
}

TEST(XmlReader, TextJoinsRunsAndCdataAndTrimsEnds) {
    // Runs are joined with inner spaces kept, and only the ends are trimmed: "  x " + " y " + "
    // <c> " + " " gives "x  y  <c>". The CDATA "<c>" is text, not a child.
    auto r = read("<a>  x <b/> y <![CDATA[ <c> ]]> </a>");
    ASSERT_TRUE(r.root);
    EXPECT_TRUE(r.findings.empty());
    ASSERT_EQ(r.root->children.size(), 1u);
    EXPECT_EQ(r.root->children[0].name, "b");
    EXPECT_EQ(r.root->text, "x  y  <c>");
}

TEST(XmlReader, TextTrimmedOfUnicodeWhiteSpace) {
    // U+00A0 and U+3000 around, U+2028 inside; CDATA is not decoded.
    auto r = read("<a>\xC2\xA0 v\xE2\x80\xA8w <![CDATA[&amp;]]>\xE3\x80\x80</a>");
    ASSERT_TRUE(r.root);
    EXPECT_EQ(r.root->text, "v\xE2\x80\xA8w &amp;");
}

TEST(XmlReader, MismatchClosesInnermostAnyway) {
    // </a> closes the innermost open <b> even though the names differ. <a> then stays open to the
    // end of text, which adds the second finding, and the tree is still a with child b.
    auto r = read("<a><b></a>");
    ASSERT_TRUE(r.root);
    EXPECT_EQ(describe(r.findings),
              (Lines{"xml.mismatch@1: The XML is damaged: </a> closes <b>",
                     "xml.syntax@1: The XML is damaged: the file ends before <a> is closed"}));
    EXPECT_EQ(r.root->name, "a");
    ASSERT_EQ(r.root->children.size(), 1u);
    EXPECT_EQ(r.root->children[0].name, "b");
}

TEST(XmlReader, NestingLimit) {
    std::string deep;
    // 64 nested <e> start tags and no end tags.
    for (int i = 0; i < 64; ++i)
        deep += "<e>";
    // 64 levels with an empty element inside the innermost: all read.
    {
        auto r = read(deep + "<x/>");
        ASSERT_TRUE(r.root);
        // Only one unclosed finding appears, naming the outermost <e>, not one per open level.
        EXPECT_EQ(describe(r.findings),
                  (Lines{"xml.syntax@1: The XML is damaged: the file ends before <e> is closed"}));
        const XmlElement* e = &*r.root;
        int levels = 1;
        while (!e->children.empty() && e->children[0].name == "e") {
            e = &e->children[0];
            ++levels;
        }
        EXPECT_EQ(levels, 64);
        ASSERT_EQ(e->children.size(), 1u);
        EXPECT_EQ(e->children[0].name, "x");
    }
    // A 65th start tag ends the reading; the 64 levels are kept.
    {
        auto r = read(deep + "\n<f><g/></f>" + "\n</e>trailing junk <");
        ASSERT_TRUE(r.root);
        EXPECT_EQ(
            describe(r.findings),
            (Lines{"xml.syntax@2: The XML is damaged: elements are nested too deeply; the rest of the file "
                   "was ignored"}));
        const XmlElement* e = &*r.root;
        int levels = 1;
        while (!e->children.empty()) {
            e = &e->children[0];
            ++levels;
        }
        EXPECT_EQ(levels, 64);
        EXPECT_EQ(e->name, "e");
    }
}

TEST(XmlReader, ContentAfterRoot) {
    auto r = read("<a/><b/>");
    ASSERT_TRUE(r.root);
    EXPECT_EQ(r.root->name, "a");
    EXPECT_EQ(describe(r.findings),
              (Lines{"xml.syntax@1: The XML is damaged: content after the end of the document was ignored"}));

    // White space, comments and processing instructions after the root are accepted silently.
    r = read("<a/>\n<!-- c -->\n<?pi x?>\n  ");
    ASSERT_TRUE(r.root);
    EXPECT_TRUE(r.findings.empty());

    // An unclosed comment after the root ends the text without a finding.
    r = read("<a></a><!-- never");
    ASSERT_TRUE(r.root);
    EXPECT_TRUE(r.findings.empty());

    r = read("<a></a>\n\ntext");
    EXPECT_EQ(describe(r.findings),
              (Lines{"xml.syntax@3: The XML is damaged: content after the end of the document was ignored"}));
}

TEST(XmlReader, ByteOrderMarkAndDoctype) {
    auto with_bom = read("\xEF\xBB\xBF<a k='v'>t</a>");
    auto without = read("<a k='v'>t</a>");
    ASSERT_TRUE(with_bom.root);
    // The byte order mark is skipped, so both reads give equal trees.
    EXPECT_EQ(*with_bom.root, *without.root);
    EXPECT_TRUE(with_bom.findings.empty());

    // The internal DOCTYPE subset is skipped without applying its entity declarations, so &e;
    // stays literal.
    auto r = read("<!DOCTYPE a [ <!ENTITY e 'x'> ]><a>&e;</a>");
    ASSERT_TRUE(r.root);
    EXPECT_TRUE(r.findings.empty());
    EXPECT_EQ(r.root->text, "&e;");
}

TEST(XmlReader, EndOfTextInsideElement) {
    // Text up to the end of input is kept, and the unclosed finding takes the line where the text
    // ends.
    auto r = read("<a>\n\ntext");
    ASSERT_TRUE(r.root);
    EXPECT_EQ(r.root->text, "text");
    EXPECT_EQ(describe(r.findings),
              (Lines{"xml.syntax@3: The XML is damaged: the file ends before <a> is closed"}));
}

TEST(XmlReader, DamagedMarkupTable) {
    struct Case {
        std::string_view in;
        Lines findings;
    };
    const Case cases[] = {
        {"text<a/>", {"xml.syntax@1: The XML is damaged: text outside the document was ignored"}},
        {"\n x \n<a/>", {"xml.syntax@3: The XML is damaged: text outside the document was ignored"}},
        {"<a>< b/></a>", {"xml.syntax@1: The XML is damaged: a tag is incomplete"}},
        {"<a><\n>x</a>", {"xml.syntax@1: The XML is damaged: a tag is incomplete"}},
        {"<a =x></a>", {"xml.syntax@1: The XML is damaged: an attribute of <a> is incomplete"}},
        {"<a k></a>", {"xml.syntax@1: The XML is damaged: attribute k in <a> has no value"}},
        {"<a k\n/>", {"xml.syntax@2: The XML is damaged: attribute k in <a> has no value"}},
        {"<a></a x>", {"xml.syntax@1: The XML is damaged: the closing tag </a is incomplete"}},
        {"</x><a/>", {"xml.syntax@1: The XML is damaged: </x> closes nothing"}},
        {"<a><!-- open\n\n",
         {"xml.syntax@3: The XML is damaged: a comment is never closed",
          "xml.syntax@3: The XML is damaged: the file ends before <a> is closed"}},
        {"<a",
         {"xml.syntax@1: The XML is damaged: an attribute of <a> is incomplete",
          "xml.syntax@1: The XML is damaged: the file ends before <a> is closed"}},
        {"<a>\n</>", {"xml.mismatch@2: The XML is damaged: </> closes <a>"}},
        {"<a k='unclosed/>",
         {"xml.syntax@1: The XML is damaged: an attribute of <a> is incomplete",
          "xml.syntax@1: The XML is damaged: the file ends before <a> is closed"}},
        {"<a/ ></a>", {"xml.syntax@1: The XML is damaged: an attribute of <a> is incomplete"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        auto r = read(c.in);
        EXPECT_TRUE(r.root);
        EXPECT_EQ(describe(r.findings), c.findings);
    }
}

TEST(XmlReader, RecoveryKeepsWhatWasUnderstood) {
    // An attribute without a value is dropped; the rest of the tag is read.
    auto r = read("<a k m='1' >x</a>");
    ASSERT_TRUE(r.root);
    EXPECT_EQ(r.root->attributes, (XmlAttributes{{"m", "1"}}));
    EXPECT_EQ(r.root->text, "x");

    // A broken attribute opens the element at the next '>', even after "/>".
    r = read("<a><b =1/>text</a>");
    ASSERT_TRUE(r.root);
    ASSERT_EQ(r.root->children.size(), 1u);
    EXPECT_EQ(r.root->children[0].text, "text");
    // The broken <b> stays open, so </a> closes it and <a> is left unclosed at the end.
    EXPECT_EQ(describe(r.findings),
              (Lines{"xml.syntax@1: The XML is damaged: an attribute of <b> is incomplete",
                     "xml.mismatch@1: The XML is damaged: </a> closes <b>",
                     "xml.syntax@1: The XML is damaged: the file ends before <a> is closed"}));

    // An unclosed quote takes the rest of the text as the value.
    r = read("<a k=\"v&amp;\n</a>");
    ASSERT_TRUE(r.root);
    // The value runs to the end of input, with &amp; decoded and the newline kept.
    EXPECT_EQ(r.root->attributes, (XmlAttributes{{"k", "v&\n</a>"}}));
}

TEST(XmlReader, NameTokensStopAtWhiteSpaceAndDelimiters) {
    // Quotes and commas belong to a name; U+00A0 ends it.
    auto r = read("<a,b c\"d='1' e\xC2\xA0=\"2\"><x?/></a,b>");
    ASSERT_TRUE(r.root);
    EXPECT_EQ(r.root->name, "a,b");
    EXPECT_EQ(r.root->attributes, (XmlAttributes{{"c\"d", "1"}, {"e", "2"}}));
    ASSERT_EQ(r.root->children.size(), 1u);
    EXPECT_EQ(r.root->children[0].name, "x");
}

TEST(XmlReader, ElementLinesAndFindingLines) {
    std::string text = "<?xml version=\"1.0\"?>\r\n<root>\r\n  <a\r\nk='1'/>\n\n  <b>\n</c>\n</root>\n";
    auto r = read(text);
    ASSERT_TRUE(r.root);
    EXPECT_EQ(r.root->line, 2u);
    ASSERT_EQ(r.root->children.size(), 2u);
    EXPECT_EQ(r.root->children[0].line, 3u);
    EXPECT_EQ(r.root->children[1].line, 6u);
    // </c> closes <b>, then </root> closes the root as usual.
    EXPECT_EQ(describe(r.findings), (Lines{"xml.mismatch@7: The XML is damaged: </c> closes <b>"}));
}

TEST(XmlReader, TreeLookupsByLocalName) {
    auto r = read("<s:R><s:Layer n='1'/><Layer n='2'/><layer n='3'/><x:Other/></s:R>");
    ASSERT_TRUE(r.root);
    auto exact = r.root->children_named("Layer");
    ASSERT_EQ(exact.size(), 2u);
    EXPECT_EQ(*exact[1]->find_attribute("n"), "2");
    EXPECT_EQ(r.root->children_named("layer", NameMatch::IgnoreAsciiCase).size(), 3u);
    ASSERT_TRUE(r.root->first_child("Other"));
    EXPECT_EQ(r.root->first_child("Other")->name, "x:Other");
    EXPECT_FALSE(r.root->first_child("x:Other"));
    EXPECT_EQ(xml_local_name("a:b:c"), "c");
    EXPECT_EQ(xml_local_name("plain"), "plain");
    EXPECT_EQ(xml_local_name("end:"), "");
}

TEST(XmlReader, InvalidUtf8IsOrdinaryText) {
    // Bytes that are not valid UTF-8 pass through names, values and text unchanged and give no
    // finding.
    auto r = read("<a\xFF k='\xC3'>\x80 \xFE</a\xFF>");
    ASSERT_TRUE(r.root);
    EXPECT_EQ(r.root->name, "a\xFF");
    EXPECT_EQ(r.root->text, "\x80 \xFE");
    EXPECT_TRUE(r.findings.empty());
}

TEST(XmlReader, LinesOfManyFindingsInALargeFileAndBoundedFindings) {
    // Line numbers are counted as the reader goes, so many findings in a large text stay cheap and exact;
    // a problem repeated on every line keeps its first findings and sums up the rest.
    constexpr int kRows = 200000;
    std::string text = "<r>\n";
    for (int i = 0; i < kRows; ++i)
        text += "<v a='1', b='2'/>\n";
    text += "</r\n";
    auto r = read(text);
    ASSERT_TRUE(r.root);
    ASSERT_EQ(r.root->children.size(), std::size_t(kRows));
    EXPECT_EQ(r.root->children.back().line, std::uint32_t(kRows + 1));
    ASSERT_EQ(r.findings.size(), 10002u);
    EXPECT_EQ(r.findings.front().line, 2u);
    EXPECT_EQ(r.findings[9999].line, 10001u);
    // The finding of another id still comes, in place; the summary follows the kept findings.
    EXPECT_EQ(describe({r.findings[10000]}),
              (Lines{"xml.syntax@" + std::to_string(kRows + 3) +
                     ": The XML is damaged: the closing tag </r is incomplete"}));
    // The summary keeps the id and level of the findings it stands for.
    const Diagnostic& summary = r.findings.back();
    EXPECT_EQ(summary.id, "xml.comma");
    EXPECT_EQ(summary.level, DiagnosticLevel::Note);
    EXPECT_FALSE(summary.line);
    EXPECT_EQ(summary.message, "\u2026and 190000 more messages like this in this file");
}

} // namespace
} // namespace tarvek::odb
