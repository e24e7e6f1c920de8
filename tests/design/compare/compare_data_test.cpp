// Revision comparison on the real designs: every design against itself, a folder against the archive
// it came from, the two published revisions of one board, and a revision made by editing the text
// files of a real design in known ways.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/text.h"
#include "design/compare/compare.h"
#include "support/loaded_design.h"
#include "support/test_support.h"

namespace tarvek::design {
namespace {

namespace fs = std::filesystem;

// A fresh load of the design at `source`.
Design load(const fs::path& source) {
    // Opens and loads the source on every call, apart from the per-process copy that load_once
    // hands out, so comparing the two checks that loading gives the same design each time. A
    // failed open or load is reported as a non-fatal test failure.
    auto opened = test::open_odb_design(source);
    EXPECT_TRUE(opened.ok()) << source << ": " << (opened.ok() ? "" : opened.error());
    auto loaded = Design::load(board::LoadTime{}, std::move(opened).value(), source.filename().string(),
                               board::ready_progress());
    EXPECT_TRUE(loaded.ok()) << source << ": " << (loaded.ok() ? "" : loaded.error());
    return std::move(loaded).value();
}

// The design at `source` loaded once per process; an empty one (and a failure) when it does not load.
const Design& load_once(const fs::path& source) {
    const auto& loaded = test::loaded_design(source).design;
    if (loaded.ok()) return *loaded;
    ADD_FAILURE() << source << ": " << loaded.error();
    // A function-local static gives the failure path a reference that outlives the call, so the
    // caller compares against an empty design and the test goes on after reporting the failure.
    static const Design none;
    return none;
}

// Writes every file of the design at `source` into `dir` as a design folder.
void unpack(const fs::path& source, const test::ScratchDir& dir) {
    auto container = test::open_design_source(source);
    ASSERT_TRUE(container.ok()) << source;
    // Every entry of the archive's index is read and written out, so the folder holds the whole
    // design and not only the files the loader happens to ask for.
    for (const auto& [key, entry] : container->index()) {
        auto bytes = container->read_entry(key);
        ASSERT_TRUE(bytes.ok()) << key;
        std::string name = entry.path;
        // A compressed entry loses the last two characters of its path, so a path of n characters
        // keeps its first n - 2 (features.Z would be written as features). Names of two characters
        // or fewer are kept whole.
        if (entry.compressed && name.size() > 2) name.resize(name.size() - 2);
        dir.write(name, *bytes);
    }
}

// Lowercases the layer name so expectations do not depend on the case the loader gives folder
// names. Leaves the title out, because the tests that use this check titles on their own.
std::string line_of(const Change& c) {
    return std::string(change_subject_text(c.subject)) + " " + std::string(change_kind_text(c.kind)) + " " +
           to_ascii_lower(c.layer_name) + ": " + c.detail;
}

// Three checks make up "identical": no changes, no plane pair skipped, and a zero in every entry
// of changes_dropped. A comparison that gave up on planes or dropped changes therefore does not
// pass as one that found nothing. The message shows the first change with its title.
void expect_no_change(const CompareResult& r, const std::string& what) {
    EXPECT_TRUE(r.changes.empty()) << what << ": " << r.changes.size() << " changes, the first "
                                   << (r.changes.empty() ? ""
                                                         : line_of(r.changes[0]) + " " + r.changes[0].title);
    EXPECT_EQ(r.planes_skipped, 0u) << what;
    for (std::uint64_t d : r.changes_dropped)
        EXPECT_EQ(d, 0u) << what;
}

// Compares each design under the data root with a second, separate load of itself. A positive
// board area shows that each design yields a profile or an extent to measure.
TEST(CompareData, EveryDesignAgainstAFreshLoadOfItself) {
    TARVEK_REQUIRE_DATA(root, "odb");
    for (const fs::path& source : test::design_sources(root)) {
        const Design& a = load_once(source);
        const Design b = load(source);
        const CompareResult r = compare_designs(a, b);
        expect_no_change(r, source.string());
        EXPECT_GT(r.board_area_mm2, 0.0) << source;
    }
}

// The folder is loaded through the folder reader and the archive through the archive reader, so
// the two readers must build the same design from the same files.
TEST(CompareData, FolderAgainstItsArchive) {
    TARVEK_REQUIRE_DATA(dir, "odb/kicad9-flat_hierarchy");
    const fs::path archive = dir / "flat_hierarchy-odb.tgz";
    test::ScratchDir scratch;
    unpack(archive, scratch);
    expect_no_change(compare_designs(load(scratch.path()), load_once(archive)), "folder against archive");
}

// The exact changes between two real revisions are not pinned. The test checks the rules every
// result must keep instead: the sort order, valid item indexes, the 1 µm move threshold and
// symmetry when the sides are swapped.
TEST(CompareData, TwoRevisionsOfOneBoard) {
    TARVEK_REQUIRE_DATA(dir, "odb/altium-pc4-sodimm");
    const Design &a = load_once(dir / "sandbox-odb_pc4.tgz"), &b = load_once(dir / "PC4-SODIMM-RevB.tgz");
    const CompareResult r = compare_designs(a, b);
    ASSERT_FALSE(r.changes.empty());
    // Keyed "Subject Kind". The counts are printed for inspection and reused below to check the
    // reversed comparison.
    std::map<std::string, int> counts;
    for (std::size_t i = 0; i < r.changes.size(); ++i) {
        const Change& c = r.changes[i];
        ++counts[std::string(change_subject_text(c.subject)) + " " + std::string(change_kind_text(c.kind))];
        // Changes must be sorted by (subject, kind), compared as a tuple, and within one subject
        // and kind by layer name.
        if (i > 0) {
            const Change& p = r.changes[i - 1];
            EXPECT_LE(std::tie(p.subject, p.kind), std::tie(c.subject, c.kind));
            if (p.subject == c.subject && p.kind == c.kind) {
                EXPECT_LE(p.layer_name, c.layer_name);
            }
        }
        // before_items index shapes of a as (layer, shape) and after_items index shapes of b.
        // Asserting on the layer first keeps the shape lookup from indexing past the layer list.
        for (const ShapeAt& s : c.before_items) {
            ASSERT_LT(s.first, a.board.layers.size());
            EXPECT_LT(s.second, a.board.layers[s.first].shapes.size());
        }
        for (const ShapeAt& s : c.after_items) {
            ASSERT_LT(s.first, b.board.layers.size());
            EXPECT_LT(s.second, b.board.layers[s.first].shapes.size());
        }
    }
    for (const auto& [k, n] : counts)
        std::cout << "  " << k << ": " << n << "\n";
    // The second revision was written with other decimals: placements a few nanometres apart are the
    // same place, so every move is one of at least 1 µm.
    std::map<std::string_view, const PlacedComponent*> after_parts;
    // The string_view keys point into b's components, which stay alive for the whole test because
    // b is the per-process copy.
    for (const PlacedComponent& p : b.components)
        after_parts[p.designator] = &p;
    for (const PlacedComponent& p : a.components) {
        auto it = after_parts.find(p.designator);
        // A part found in only one revision is Added or Removed, not moved, so it is skipped.
        if (it == after_parts.end()) continue;
        // rfind with position 0 is a starts-with test: a part counts as moved when some Component
        // change with its designator as title has a detail starting with "moved ".
        const bool moved = std::any_of(r.changes.begin(), r.changes.end(), [&](const Change& c) {
            return c.subject == ChangeSubject::Component && c.title == p.designator &&
                   c.detail.rfind("moved ", 0) == 0;
        });
        // The larger of the x and y differences, in nanometres. For example dx = 600 and dy =
        // 1'200 give 1'200, so a move is expected; 400 and 999 give 999, so none is.
        const std::uint64_t apart =
            std::max(board::abs_diff(p.x, it->second->x), board::abs_diff(p.y, it->second->y));
        EXPECT_EQ(moved, apart >= 1'000) << p.designator << " apart by " << apart << " nm";
    }
    // The other way round every Added becomes a Removed and the reverse.
    const CompareResult back = compare_designs(b, a);
    std::map<std::string, int> back_counts;
    for (const Change& c : back.changes)
        ++back_counts[std::string(change_subject_text(c.subject)) + " " +
                      std::string(change_kind_text(c.kind))];
    // Only Added and Removed of these three subjects are compared. operator[] inserts a zero for a
    // missing key, so a subject with no additions must also have no removals the other way round.
    for (const char* subject : {"Layer", "Component", "Net"})
        EXPECT_EQ(counts[std::string(subject) + " Added"], back_counts[std::string(subject) + " Removed"])
            << subject;
}

void overwrite(const fs::path& file, const std::string& text) {
    // Binary mode writes the text byte for byte, so line ends stay as they were read, and trunc
    // drops the old content. good() is checked after the write so that a failed open or write
    // shows up.
    std::ofstream f(file, std::ios::binary | std::ios::trunc);
    f.write(text.data(), std::streamsize(text.size()));
    ASSERT_TRUE(f.good()) << file;
}

// Replaces the first occurrence of `from` in the file; fails the test when it is not there.
void edit(const fs::path& file, const std::string& from, const std::string& to) {
    // The replacement happens on a copy. When `from` is missing, the assert returns before
    // overwrite and the file stays unchanged.
    std::string text = test::read_file(file);
    const auto at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from << " in " << file;
    text.replace(at, from.size(), to);
    overwrite(file, text);
}

// Cuts a 0.5 mm square notch into the middle of the first horizontal edge of at least 2 mm of the
// longest surface of a features file. Returns the notch's area in mm².
double notch_longest_surface(const fs::path& file) {
    std::string text = test::read_file(file);
    std::vector<std::string> lines;
    // Splits on '\n' and drops the separators. A final newline adds no empty last line, because
    // the loop ends as soon as p reaches the text size.
    for (std::size_t p = 0; p < text.size();) {
        std::size_t e = text.find('\n', p);
        if (e == std::string::npos) e = text.size();
        lines.push_back(text.substr(p, e - p));
        p = e + 1;
    }
    std::size_t best = 0, best_len = 0, start = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].rfind("S ", 0) == 0) start = i;
        if (lines[i].rfind("SE", 0) == 0 && i - start > best_len) best = start, best_len = i - start;
    }
    // The previous point of the contour being walked. A horizontal edge is found by comparing each
    // OS point with it.
    double px = 0, py = 0;
    for (std::size_t i = best; i < best + best_len; ++i) {
        double x = 0, y = 0;
        char tag[3] = {};
        // A line without a two-character tag and two numbers (the "S " line itself, for one) is
        // skipped and leaves the previous point as it was.
        if (std::sscanf(lines[i].c_str(), "%2s %lf %lf", tag, &x, &y) != 3) continue;
        const std::string t = tag;
        // A straight OS segment with the same y as the previous point and at least 2.0 file units
        // apart in x is taken as a horizontal edge. Equal text parses to equal doubles, so the
        // exact == holds for truly level edges.
        if (t == "OS" && y == py && std::abs(x - px) >= 2.0) {
            // s follows the direction of the edge. The four inserted points leave the edge at mid
            // - 0.25, rise 0.5 in y, cross, and drop back at mid + 0.25. For px = 0, x = 4, y = 10
            // they are (1.75,10), (1.75,10.5), (2.25,10.5) and (2.25,10).
            const double mid = (x + px) / 2, s = x > px ? 1.0 : -1.0;
            char buf[256];
            std::snprintf(buf, sizeof buf, "OS %.6f %.6f\nOS %.6f %.6f\nOS %.6f %.6f\nOS %.6f %.6f",
                          mid - 0.25 * s, y, mid - 0.25 * s, y + 0.5, mid + 0.25 * s, y + 0.5, mid + 0.25 * s,
                          y);
            // Inserted before the matched line, so the edge still ends at its original OS point
            // after the detour.
            lines.insert(lines.begin() + std::ptrdiff_t(i), buf);
            std::string out;
            for (const std::string& l : lines)
                out += l + "\n";
            overwrite(file, out);
            // 0.5 × 0.5 = 0.25 mm², the area the comparison should report for the changed shape.
            return 0.25;
        }
        // The first two numbers of OB, OS and OC lines become the previous point. Other tags leave
        // it alone.
        if (t == "OB" || t == "OS" || t == "OC") px = x, py = y;
    }
    // No segment of the longest surface qualifies. The zero area returned keeps the later area
    // check from passing by chance.
    ADD_FAILURE() << "no straight horizontal edge to notch in " << file;
    return 0.0;
}

// Each text edit has a known effect, so the comparison must report exactly the expected seven
// changes, in sorted order, and nothing else.
TEST(CompareData, ScriptedRevisionGivesExactlyItsEdits) {
    TARVEK_REQUIRE_DATA(dir, "odb/kicad9-flat_hierarchy");
    const fs::path archive = dir / "flat_hierarchy-odb.tgz";
    test::ScratchDir scratch;
    unpack(archive, scratch);
    const fs::path layers = scratch.path() / "steps/pcb/layers";
    // Move a via by 0.2 mm: its pads on both copper layers and its drill hit.
    for (const char* l : {"top_copper", "bottom_copper", "drill_plated_top_copper-bottom_copper"})
        edit(layers / l / "features", "P 189.8650 -110.490 ", "P 190.0650 -110.490 ");
    // Delete a track.
    edit(layers / "top_copper/features", "L 193.040 -107.3150 189.8650 -110.490 5 P 0 \n", "");
    // Notch the pour.
    const double notch = notch_longest_surface(layers / "bottom_copper/features");
    // A part value, and a pin dropped from its net (its net number no longer names a net).
    edit(layers / "comp_+_top/components", "PRP Value 'SUPP40'", "PRP Value 'SUPP41'");
    // The number changes to 99999, which names no net, so the loader leaves the pin without a net
    // and the comparison should show it leaving its net.
    edit(layers / "comp_+_top/components", "TOP 0 175.260 -50.80 0.0 N 34 0 1",
         "TOP 0 175.260 -50.80 0.0 N 99999 0 1");

    // a is the untouched archive and b the edited folder, so every reported change comes from the
    // edits above.
    const Design& a = load_once(archive);
    const Design b = load(scratch.path());
    // The title of the expected Net change is the net that pin 1 of P3 belonged to before the
    // edit. It is read from the unedited design because the edit does not name it.
    std::string net;
    for (const PlacedComponent& c : a.components)
        for (const ComponentPin& p : c.pins)
            if (c.designator == "P3" && p.name == "1" && p.net) net = *p.net;
    ASSERT_FALSE(net.empty());

    const CompareResult r = compare_designs(a, b);
    std::vector<std::string> got;
    for (const Change& c : r.changes)
        got.push_back(line_of(c));
    // The sort puts Component before Net before Feature, and Removed before Moved before Changed
    // among features. The three via moves are ordered by layer name, and the removed track has an
    // empty detail.
    const std::vector<std::string> want = {
        "Component Changed : value SUPP40 \u2192 SUPP41",
        "Net Changed : \u2212 P3.1",
        "Feature Removed top_copper: ",
        "Feature Moved bottom_copper: moved by (0.200, 0.000) mm",
        "Feature Moved drill_plated_top_copper-bottom_copper: moved by (0.200, 0.000) mm",
        "Feature Moved top_copper: moved by (0.200, 0.000) mm",
        "Feature Changed bottom_copper: shape changed",
    };
    EXPECT_EQ(got, want);
    // Asserted so that the index checks below stay in range even when the list differs.
    ASSERT_EQ(r.changes.size(), want.size());
    EXPECT_EQ(r.changes[0].title, "P3");
    EXPECT_EQ(r.changes[1].title, net);
    // The removed track's title starts with "Line ".
    EXPECT_EQ(r.changes[2].title.rfind("Line ", 0), 0u) << r.changes[2].title;
    // The changed pour's area must match the notch's 0.25 mm² to within 0.01.
    EXPECT_NEAR(r.changes[6].area_mm2, notch, 0.01);
}

// The PC4 board written again as a later revision names its layers: the eight copper layers renamed,
// a signal layer added in the middle of the stack (its row taken by moving every later row down) and
// one track of the top layer deleted. Layer names are rewritten in the matrix, the layer folders and
// the EDA data's layer list.
const std::vector<std::pair<std::string, std::string>> kPc4Renames = {
    {"TOP", "TOP_LAYER"}, {"SPLIT2", "INT1__GND_"}, {"S3", "INT2"},           {"VDD4", "INT3"},
    {"S5", "INT5"},       {"S6", "INT6"},           {"SPLIT7", "INT7__PWR_"}, {"BOTTOM", "BOTTOM_LAYER"}};

// Rewrites the matrix line by line. Each ROW at or after new_row moves down by one, so with
// new_row 12 ROW=12 becomes 13 and ROW=11 stays. NAME, START_NAME and END_NAME values found in
// kPc4Renames are replaced. A signal layer INT4 is then appended at new_row, filling the row that
// was freed.
std::string renamed_matrix(const std::string& text, std::uint32_t new_row) {
    std::string out;
    for (std::size_t p = 0; p < text.size();) {
        std::size_t e = text.find('\n', p);
        if (e == std::string::npos) e = text.size();
        std::string line = text.substr(p, e - p);
        p = e + 1;
        // A trailing '\r' is taken off before parsing and written back, so CRLF files keep their
        // line ends and the value compare does not see the '\r'.
        const bool cr = !line.empty() && line.back() == '\r';
        if (cr) line.pop_back();
        const std::size_t eq = line.find('=');
        if (eq != std::string::npos) {
            // Only the key is trimmed. A value must equal a rename source exactly to be replaced,
            // while std::stoul skips leading spaces for ROW.
            const std::string key = std::string(trim_ascii(line.substr(0, eq))), value = line.substr(eq + 1);
            if (key == "ROW" && std::stoul(value) >= new_row)
                line = line.substr(0, eq + 1) + std::to_string(std::stoul(value) + 1);
            if (key == "NAME" || key == "START_NAME" || key == "END_NAME")
                for (const auto& [from, to] : kPc4Renames)
                    if (value == from) line = line.substr(0, eq + 1) + to;
        }
        out += line + (cr ? "\r\n" : "\n");
    }
    // The appended block always ends its lines with "\n", whatever the file used.
    return out + "LAYER {\n    ROW=" + std::to_string(new_row) +
           "\n    CONTEXT=BOARD\n    TYPE=SIGNAL\n    NAME=INT4\n    POLARITY=POSITIVE\n}\n";
}

// Renames, an inserted layer and one deleted track all at once. The comparison must pair every
// renamed layer by its role in the stack and report only the real edits.
TEST(CompareData, RenamedLayersOfOneBoardArePaired) {
    TARVEK_REQUIRE_DATA(dir, "odb/altium-pc4-sodimm");
    const fs::path archive = dir / "sandbox-odb_pc4.tgz";
    test::ScratchDir scratch;
    unpack(archive, scratch);
    const fs::path root = scratch.path(), layers = root / "steps/pcb/layers";
    // The new layer takes the row of the dielectric between VDD4 and S5.
    overwrite(root / "matrix/matrix", renamed_matrix(test::read_file(root / "matrix/matrix"), 12));
    for (const auto& [from, to] : kPc4Renames)
        fs::rename(layers / to_ascii_lower(from), layers / to_ascii_lower(to));
    // One pad feature, which is where "1 feature" in the expected Layer Added line comes from.
    scratch.write("steps/pcb/layers/int4/features", "UNITS=INCH\n$0 r10\nP 1.0 1.0 0 P 0 0\n");
    std::string eda = test::read_file(root / "steps/pcb/eda/data");
    const std::size_t lyr = eda.find("LYR ");
    ASSERT_NE(lyr, std::string::npos);
    const std::size_t lyr_end = eda.find('\n', lyr);
    // Padding with spaces lets each name match as a whole word, so " top " does not match inside "
    // top_layer ".
    std::string names = " " + eda.substr(lyr + 4, lyr_end - lyr - 4) + " ";
    for (const auto& [from, to] : kPc4Renames) {
        const std::string f = " " + to_ascii_lower(from) + " ", t = " " + to_ascii_lower(to) + " ";
        // The next search starts at the trailing space of the name just inserted. A neighbour
        // sharing that space can still match, and the inserted name is not searched again.
        for (std::size_t at = names.find(f); at != std::string::npos; at = names.find(f, at + t.size() - 1))
            names.replace(at, f.size(), t);
    }
    // The padding spaces are dropped before the list goes back into the LYR line.
    eda.replace(lyr + 4, lyr_end - lyr - 4, names.substr(1, names.size() - 2));
    overwrite(root / "steps/pcb/eda/data", eda);
    const std::string top = test::read_file(layers / "top_layer/features");
    // The first line after the first one that starts with "L ". Cutting from its leading '\n' up
    // to the next '\n' removes exactly that line.
    const std::size_t track = top.find("\nL ");
    ASSERT_NE(track, std::string::npos);
    overwrite(layers / "top_layer/features", top.substr(0, track) + top.substr(top.find('\n', track + 1)));

    // a is the original archive and b the rewritten folder.
    const Design& a = load_once(archive);
    const Design b = load(root);
    const CompareResult r = compare_designs(a, b);
    std::vector<std::string> pairs;
    for (const LayerPair& p : r.renamed_layers)
        pairs.push_back(a.board.layers[p.before].name + ">" + b.board.layers[p.after].name);
    EXPECT_EQ(pairs,
              (std::vector<std::string>{"TOP>TOP_LAYER", "SPLIT2>INT1__GND_", "S3>INT2", "VDD4>INT3",
                                        "S5>INT5", "S6>INT6", "SPLIT7>INT7__PWR_", "BOTTOM>BOTTOM_LAYER"}));
    std::vector<std::string> got;
    for (const Change& c : r.changes)
        got.push_back(line_of(c) + (c.subject == ChangeSubject::Layer ? " " + c.title : ""));
    EXPECT_EQ(got,
              (std::vector<std::string>{
                  "Layer Added int4: 1 feature INT4",
                  "Layer Changed bottom_layer: same type, side and place in the copper stack BOTTOM "
                  "renamed BOTTOM_LAYER",
                  "Layer Changed int1__gnd_: same type, side and place in the copper stack SPLIT2 renamed "
                  "INT1__GND_",
                  "Layer Changed int2: same type, side and place in the copper stack S3 renamed INT2",
                  "Layer Changed int3: same type, side and place in the copper stack VDD4 renamed INT3",
                  "Layer Changed int5: same type, side and place in the copper stack S5 renamed INT5",
                  "Layer Changed int6: same type, side and place in the copper stack S6 renamed INT6",
                  "Layer Changed int7__pwr_: same type, side and place in the copper stack SPLIT7 "
                  "renamed INT7__PWR_",
                  "Layer Changed top_layer: same type, side and place in the copper stack TOP renamed "
                  "TOP_LAYER",
                  "Feature Removed top: ",
              }));
}

// The time is printed and not asserted. The test still requires the largest sample to compare with
// no change.
TEST(CompareData, BiggestDesignAgainstItselfAndItsTime) {
    TARVEK_REQUIRE_DATA(dir, "odb/pads-valor-sample_design");
    const auto sources = test::design_sources(dir);
    ASSERT_FALSE(sources.empty());
    const Design& a = load_once(sources[0]);
    const Design b = load(sources[0]);
    const auto start = std::chrono::steady_clock::now();
    const CompareResult r = compare_designs(a, b);
    // Only the comparison is timed; both loads happen before start.
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::cout << "  compare " << sources[0].filename().string() << " with itself: " << ms << " ms\n";
    expect_no_change(r, "biggest design");
}

} // namespace
} // namespace tarvek::design
