/*
 * Tests the review JSON writer and reader. The writer must produce exact pretty-printed text for
 * an empty review and for full_review, and that text must read back to an equal Review. The reader
 * tests cover defaults, nulls, any key order, unknown keys and the positional array form. Each
 * malformed input must give an exact error with line and column. Further tests cover a nesting
 * limit and non-finite scales that are written but cannot be read back.
 */
#include "review/review_json.h"

#include <gtest/gtest.h>

namespace tarvek::review {
namespace {

// A review with every field set (and every optional key both present and absent somewhere).
Review full_review() {
    Review r;
    r.version = 1;
    r.next_id = 7;
    // The quotes in the generator and the newline and tab in the body check string escaping. The
    // golden text keeps "Ann Ä" as raw UTF-8, not escaped.
    r.generator = "gen \"x\"";
    Comment c;
    c.id = "c1-1";
    c.author = "Ann \u00C4";
    c.created_ms = 10;
    c.updated_ms = 20;
    c.edited_ms = 15;
    c.body = "line\nnext\ttab";
    PointAnchor p;
    // The largest i64 value checks that coordinates print exactly as integers.
    p.at = {-5, 9'223'372'036'854'775'807};
    p.layer = "top";
    p.net = "GND";
    p.feature = FeatureRef{"top", 12, "fa2fe219a07442eb"};
    c.anchor = Anchor{p};
    c.status = CommentStatus::Resolved;
    c.status_by = "Bob";
    c.severity = Severity::Critical;
    c.tags = {"a", "b-c"};
    c.view = ViewSnapshot{{1, 2}, 0.1, {"top", "bot"}};
    r.comments.push_back(c);
    Comment d;
    d.id = "c1-2";
    d.body = "area";
    // The area's third field is nullopt, and the golden text leaves it out, with only min and max.
    d.anchor = Anchor{AreaAnchor{{0, 0}, {5, 5}, std::nullopt}};
    r.comments.push_back(d);
    // e copies d, so it shares the body "area" and the defaulted author and times, and changes
    // only the anchor, status and severity.
    Comment e = d;
    e.id = "c1-3";
    e.anchor = Anchor{ComponentAnchor{"U1", {3, 4}}};
    e.status = CommentStatus::Rejected;
    e.severity = Severity::Major;
    r.comments.push_back(e);
    // The first measurement has an empty path and no length, so both keys are left out. The second
    // sets a path, a length of 2.5 and a negative created_ms.
    r.measurements.push_back(Measurement{"m1-4", {0, 0}, {1, 1}, {}, "me", 5, std::nullopt});
    r.measurements.push_back(Measurement{"m1-5", {0, 0}, {2, 2}, {{0, 0}, {1, 2}, {2, 2}}, "", -1, 2.5});
    return r;
}

TEST(ReviewJson, EmptyReviewGolden) {
    // An empty review still writes version 1, both arrays and next_id 0. No generator key appears.
    EXPECT_EQ(review_to_json_text(Review{}), "{\n"
                                             "  \"version\": 1,\n"
                                             "  \"comments\": [],\n"
                                             "  \"measurements\": [],\n"
                                             "  \"next_id\": 0\n"
                                             "}");
}

TEST(ReviewJson, FullReviewGolden) {
    // Key order is fixed. Indentation is two spaces, and every array is expanded with one element
    // per line, even two-number points. For c1-2 and c1-3, unset optionals such as edited_ms,
    // status_by and view are omitted, but status, severity and an empty tags list are always
    // written; "open" and "minor" are the defaults.
    const std::string golden = R"({
  "version": 1,
  "comments": [
    {
      "id": "c1-1",
      "author": "Ann Ä",
      "created_ms": 10,
      "updated_ms": 20,
      "edited_ms": 15,
      "body": "line\nnext\ttab",
      "anchor": {
        "kind": "point",
        "at": [
          -5,
          9223372036854775807
        ],
        "layer": "top",
        "net": "GND",
        "feature": {
          "layer": "top",
          "f_num": 12,
          "fingerprint": "fa2fe219a07442eb"
        }
      },
      "status": "resolved",
      "status_by": "Bob",
      "severity": "critical",
      "tags": [
        "a",
        "b-c"
      ],
      "view": {
        "center": [
          1,
          2
        ],
        "nm_per_pt": 0.1,
        "layers": [
          "top",
          "bot"
        ]
      }
    },
    {
      "id": "c1-2",
      "author": "",
      "created_ms": 0,
      "updated_ms": 0,
      "body": "area",
      "anchor": {
        "kind": "area",
        "min": [
          0,
          0
        ],
        "max": [
          5,
          5
        ]
      },
      "status": "open",
      "severity": "minor",
      "tags": []
    },
    {
      "id": "c1-3",
      "author": "",
      "created_ms": 0,
      "updated_ms": 0,
      "body": "area",
      "anchor": {
        "kind": "component",
        "refdes": "U1",
        "at": [
          3,
          4
        ]
      },
      "status": "rejected",
      "severity": "major",
      "tags": []
    }
  ],
  "measurements": [
    {
      "id": "m1-4",
      "a": [
        0,
        0
      ],
      "b": [
        1,
        1
      ],
      "author": "me",
      "created_ms": 5
    },
    {
      "id": "m1-5",
      "a": [
        0,
        0
      ],
      "b": [
        2,
        2
      ],
      "path": [
        [
          0,
          0
        ],
        [
          1,
          2
        ],
        [
          2,
          2
        ]
      ],
      "author": "",
      "created_ms": -1,
      "length": 2.5
    }
  ],
  "next_id": 7,
  "generator": "gen \"x\""
})";
    // The write must match byte for byte, and reading the golden text must rebuild an equal
    // Review, so writer and reader agree.
    EXPECT_EQ(review_to_json_text(full_review()), golden);
    auto back = review_from_json_text(golden);
    ASSERT_TRUE(back.ok()) << back.error().text();
    EXPECT_EQ(*back, full_review());
}

TEST(ReviewJson, ReadsDefaultsNullsAnyKeyOrderAndUnknownKeys) {
    // At the top level only version is required, and its value is not limited to 1; every other
    // field defaults.
    auto r = review_from_json_text(R"({"version": 3})");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->version, 3u);
    EXPECT_EQ(r->next_id, 0u);
    EXPECT_TRUE(r->comments.empty());

    // Unknown keys at any depth, shuffled keys and explicit nulls on optional fields are accepted.
    // This input still fails, but only because of its 3-element measurement array.
    auto c = review_from_json_text(R"({"extra": {"deep": [1, {"x": null}]}, "comments": [{
        "anchor": {"at": [1, 2], "layer": null, "kind": "point", "zz": 1},
        "body": "b", "updated_ms": 2, "created_ms": 1, "author": "a", "id": "i",
        "edited_ms": null, "status_by": null, "view": null, "unknown": [1, 2]}],
        "version": 1, "measurements": [["m", [0, 0], [1, 1]]]})");
    ASSERT_FALSE(c.ok());
    // The positional form needs every value up to the last required one.
    EXPECT_EQ(c.error().message, "invalid length 3, expected struct Measurement with 7 elements");

    // Six positional values suffice because only the trailing length is optional. The status also
    // reads from the object form {"resolved": null}.
    auto ok = review_from_json_text(R"({"comments": [{
        "anchor": {"at": [1, 2], "layer": null, "kind": "point", "zz": 1},
        "body": "b", "updated_ms": 2, "created_ms": 1, "author": "a", "id": "i",
        "edited_ms": null, "status_by": null, "view": null, "unknown": [1, 2],
        "status": {"resolved": null}}], "version": 1,
        "measurements": [["m", [0, 0], [1, 1], [], "x", 5]]})");
    ASSERT_TRUE(ok.ok()) << ok.error().text();
    const Comment& cm = ok->comments.at(0);
    EXPECT_EQ(cm.status, CommentStatus::Resolved);
    // An absent severity reads as Minor, and null edited_ms and view read as absent.
    EXPECT_EQ(cm.severity, Severity::Minor);
    EXPECT_FALSE(cm.edited_ms);
    EXPECT_FALSE(cm.view);
    EXPECT_EQ(cm.anchor, (Anchor{PointAnchor{{1, 2}, std::nullopt, std::nullopt, std::nullopt}}));
    EXPECT_EQ(ok->measurements.at(0).created_ms, 5);
}

TEST(ReviewJson, ErrorTexts) {
    const std::string comment_head =
        R"({"version": 1, "comments": [{"id": "i", "author": "a", "created_ms": 1,
"updated_ms": 2, "body": "b", )";
    const std::pair<std::string, std::string> cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"[]", "invalid length 0, expected struct Review with 5 elements at line 1 column 2"},
        {"7", "invalid type: integer `7`, expected struct Review at line 1 column 1"},
        {R"({"comments": []})", "missing field `version` at line 1 column 16"},
        {R"({"version": 1, "version": 2})", "duplicate field `version` at line 1 column 25"},
        {R"({"version": -1})", "invalid value: integer `-1`, expected u32 at line 1 column 14"},
        {R"({"version": 4294967296})",
         "invalid value: integer `4294967296`, expected u32 at line 1 column 22"},
        {R"({"version": 1.5})", "invalid type: floating point `1.5`, expected u32 at line 1 column 15"},
        {R"({"version": 1, "comments": null})",
         "invalid type: null, expected a sequence at line 1 column 31"},
        {R"({"version": 1} x)", "trailing characters at line 1 column 16"},
        {R"({"version": 1,})", "trailing comma at line 1 column 15"},
        {R"({"version" 1})", "expected `:` at line 1 column 12"},
        {"{\"version\": 1,\n \"next_id\": \"x\"}",
         "invalid type: string \"x\", expected u64 at line 2 column 15"},
        {comment_head + R"("anchor": {"at": [1, 2]}}]})", "missing field `kind` at line 2 column 54"},
        {comment_head + R"("anchor": {"kind": "Point", "at": [1, 2]}}]})",
         "unknown variant `Point`, expected one of `point`, `area`, `component` at line 2 column 71"},
        {comment_head + R"("anchor": {"kind": 3}}]})",
         "invalid type: integer `3`, expected variant identifier at line 2 column 50"},
        {comment_head + R"("anchor": {"kind": "area", "min": [1, 2]}}]})",
         "missing field `max` at line 2 column 71"},
        {comment_head + R"("anchor": {"kind": "point", "at": [1]}}]})",
         "invalid length 1, expected an array of length 2 at line 2 column 68"},
        {comment_head + R"("anchor": {"kind": "point", "at": [1, 2, 3]}}]})",
         "invalid length 3, expected 2 elements in sequence at line 2 column 74"},
        {comment_head + R"("anchor": {"kind": "point", "at": [1, 9223372036854775808]}}]})",
         "invalid value: integer `9223372036854775808`, expected i64 at line 2 column 89"},
        {comment_head +
             R"("anchor": {"kind": "component", "refdes": "U", "at": [1, 2]}, "status": "done"}]})",
         "unknown variant `done`, expected one of `open`, `resolved`, `rejected` at line 2 column 108"},
        {comment_head + R"("anchor": {"kind": "component", "refdes": "U", "at": [1, 2]}, "severity": 1}]})",
         "expected value at line 2 column 104"},
        {comment_head + R"("body": "c", "anchor": {"kind": "component", "refdes": "U", "at": [1, 2]}}]})",
         "duplicate field `body` at line 2 column 37"},
        {comment_head + R"("anchor": {"kind": "component", "refdes": "U", "at": [1, 2]}, "tags": null}]})",
         "invalid type: null, expected a sequence at line 2 column 104"},
        {R"({"version": 1, "measurements": [{"id": "m", "a": [0, 0], "b": [0, 0], "path": null, "author": "", "created_ms": 0}]})",
         "invalid type: null, expected a sequence at line 1 column 82"},
        {R"({"version": 1, "measurements": [{"id": "m", "a": [0, 0, 0]}]})",
         "trailing characters at line 1 column 56"},
        {"{\"version\": 1, \"generator\": \"\\x\"}", "invalid escape at line 1 column 31"},
        {"{\"version\": 1, \"generator\": \"\xff\"}", "invalid unicode code point at line 1 column 30"},
    };
    for (const auto& [text, message] : cases) {
        auto r = review_from_json_text(text);
        ASSERT_FALSE(r.ok()) << text;
        EXPECT_EQ(r.error().text(), message) << text;
    }
}

TEST(ReviewJson, DeepNestingIsAnErrorNotACrash) {
    std::string deep =
        R"({"version": 1, "x": )" + std::string(100'000, '[') + std::string(100'000, ']') + "}";
    auto r = review_from_json_text(deep);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "recursion limit exceeded");
    std::string fine = R"({"version": 1, "x": )" + std::string(100, '[') + std::string(100, ']') + "}";
    EXPECT_TRUE(review_from_json_text(fine).ok());
}

TEST(ReviewJson, NonFiniteScaleIsWrittenAsNullAndRefusedOnReading) {
    Review r = full_review();
    // An infinite scale is written as null because JSON has no such number. Reading that null back
    // as a required f64 fails, so such a review does not round-trip.
    r.comments[0].view->nm_per_pt = std::numeric_limits<double>::infinity();
    const std::string text = review_to_json_text(r);
    EXPECT_NE(text.find("\"nm_per_pt\": null"), std::string::npos);
    auto back = review_from_json_text(text);
    ASSERT_FALSE(back.ok());
    EXPECT_NE(back.error().message.find("invalid type: null, expected f64"), std::string::npos);
}

} // namespace
} // namespace tarvek::review
