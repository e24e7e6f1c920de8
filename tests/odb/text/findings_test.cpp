/*
 * Tests for FindingSink, which appends diagnostics to a caller's Diagnostics list but keeps only a
 * set number for each pair of id and file. On finish() or destruction it adds one summary for each
 * group that overflowed, after all kept entries. Entries already in the list stay first.
 */
#include "odb/text/findings.h"

#include <gtest/gtest.h>

namespace tarvek::odb {
namespace {

TEST(FindingSink, KeepsTheFirstOfEachGroupAndSumsUpTheRest) {
    Diagnostics list;
    list.push_back(Diagnostic::from_text(DiagnosticLevel::Note, "x.before", "f", 1, "kept as it was"));
    // With a limit of 3, the b warnings keep w0 to w2. The four a warnings keep a0 to a2 and drop
    // one, which is the "1 more" in the a summary.
    FindingSink sink(list, 3);
    for (int i = 0; i < 5; ++i)
        sink.warning("lex.table", "b", i + 1, "w" + std::to_string(i));
    sink.error("lex.table", "b", 9, "late error"); // dropped, but raises the summary's level
    for (int i = 0; i < 4; ++i)
        sink.warning("lex.table", "a", i + 1, "a" + std::to_string(i));
    sink.note("lex.multiline_quote", "b", 2, "n");
    for (int i = 0; i < 3; ++i)
        sink.warning("lex.attribute", "z", 1, "exactly at the limit");
    EXPECT_EQ(sink.dropped(), 4u);
    EXPECT_FALSE(sink.accepts("lex.table", "b", DiagnosticLevel::Note));
    EXPECT_TRUE(sink.accepts("lex.other", "b", DiagnosticLevel::Note));
    sink.finish();

    // 1 + 3 (b) + 3 (a) + 1 + 3 kept, then summaries for (lex.table, a) and (lex.table, b) in that order.
    ASSERT_EQ(list.size(), 13u);
    EXPECT_EQ(list[0].id, "x.before");
    EXPECT_EQ(list[3].message, "w2");
    EXPECT_EQ(list[4].message, "a0");
    // Kept entries stay in arrival order: 0 was there before, 1–3 are b, 4–6 are a, 7 is the note
    // and 8–10 are lex.attribute. That puts the summaries at 11 and 12.
    const Diagnostic& sa = list[11];
    const Diagnostic& sb = list[12];
    EXPECT_EQ(sa.file, "a");
    EXPECT_EQ(sa.message, "\xE2\x80\xA6"
                          "and 1 more messages like this in this file");
    EXPECT_EQ(sa.level, DiagnosticLevel::Warning);
    EXPECT_FALSE(sa.line);
    EXPECT_EQ(sb.file, "b");
    EXPECT_EQ(sb.id, "lex.table");
    EXPECT_EQ(sb.message, "\xE2\x80\xA6"
                          "and 4 more messages like this in this file");
    EXPECT_EQ(sb.level, DiagnosticLevel::Error);

    // finish() is idempotent and the destructor adds nothing more.
    sink.finish();
    EXPECT_EQ(list.size(), 13u);
}

TEST(FindingSink, SummariesOrderedByIdThenFile) {
    Diagnostics list;
    {
        // With a limit of 1, each group keeps one warning and drops one. No finish() is called, so
        // the summaries come from the destructor at the closing brace.
        FindingSink sink(list, 1);
        for (auto [id, file] :
             {std::pair{"attr.undefined", "b"}, {"attr.bad_value", "z"}, {"attr.undefined", "a"}})
            for (int i = 0; i < 2; ++i)
                sink.warning(id, file, std::nullopt, "m");
    }
    ASSERT_EQ(list.size(), 6u);
    // Summaries sort by id, then file, not by first arrival: bad_value comes before undefined, and
    // a comes before b.
    EXPECT_EQ(list[3].id, "attr.bad_value");
    EXPECT_EQ(list[4].file, "a");
    EXPECT_EQ(list[5].file, "b");
}

} // namespace
} // namespace tarvek::odb
