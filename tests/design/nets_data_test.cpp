// The net tables of every real design: one entry per net of the step's EDA data, every feature
// reference landing on a shape of the same feature, and the reverse map consistent with the lists.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include <gtest/gtest.h>

#include "design/design.h"
#include "design/nets.h"
#include "odb/read/design.h"
#include "odb/read/step.h"
#include "support/loaded_design.h"
#include "support/test_support.h"

namespace tarvek::design {
namespace {

namespace fs = std::filesystem;

// Checks every real design found under the test data's odb folder against the step's EDA data as
// the reader returns it. open_and_load pairs the per-process cached Design with a fresh read of
// the default step. That EDA data stays empty when there is no default step or the read fails, and
// then the net tables must be empty too. One test checks net names, feature-reference resolution,
// the sorted per-net lists, the reverse map and pin counts. Another checks each placed label
// against the board and the sort by room across. A third times build_net_features and compares its
// result with the loaded tables once the additions made later in loading are removed.
struct Opened {
    const Design& design;            // loaded once per process
    std::optional<odb::EdaData> eda; // the step's EDA data as the reader gives it
};

// A failed open or load is recorded as a test failure and yields nullopt, which callers then
// assert on.
std::optional<Opened> open_and_load(const fs::path& src) {
    const auto& opened = test::cached_odb_design(src);
    EXPECT_TRUE(opened.ok()) << (opened.ok() ? "" : opened.error());
    if (!opened.ok()) return std::nullopt;
    const odb::OdbDesign& design = *opened;
    std::optional<odb::EdaData> eda;
    if (auto step = default_step_name(design)) {
        auto read = design.read_step(*step);
        if (read.ok()) eda = std::move(read.value().eda);
    }
    const auto& loaded = test::loaded_design(src).design;
    EXPECT_TRUE(loaded.ok()) << loaded.error();
    if (!loaded.ok()) return std::nullopt;
    return Opened{*loaded, std::move(eda)};
}

TEST(NetsData, EveryDesignsNetsMatchItsEdaDataAndEveryReferenceResolves) {
    TARVEK_REQUIRE_DATA(root, "odb");
    const auto sources = test::design_sources(root);
    ASSERT_FALSE(sources.empty());
    for (const fs::path& src : sources) {
        SCOPED_TRACE(src.string());
        auto o = open_and_load(src);
        ASSERT_TRUE(o.has_value());
        const Design& d = o->design;
        const NetTables& t = d.net_tables;
        if (!o->eda) {
            // With no EDA data, the tables must equal the default-built ones.
            EXPECT_EQ(t, NetTables{});
            continue;
        }
        const odb::EdaData& eda = *o->eda;
        ASSERT_EQ(t.net_names.size(), eda.nets.size());
        ASSERT_EQ(t.net_shapes.size(), eda.nets.size());
        for (std::size_t n = 0; n < eda.nets.size(); ++n)
            EXPECT_EQ(t.net_names[n], eda.nets[n].name);

        // Every reference lands on the first shape of its feature; the ones that do not are reported
        // with what is wrong with them.
        const auto layers = resolve_eda_layers(eda, d.board);
        std::uint64_t refs = 0;
        std::vector<std::string> unresolved;
        for (std::size_t n = 0; n < eda.nets.size(); ++n) {
            for (const auto& c : eda.nets[n].connections) {
                for (const auto& ref : c.feature_refs) {
                    ++refs;
                    auto found = resolve_feature_ref(ref, layers, d.board);
                    if (!found) {
                        unresolved.push_back("net " + eda.nets[n].name + " layer " +
                                             std::to_string(ref.layer) + " feature " +
                                             std::to_string(ref.feature));
                        continue;
                    }
                    const auto& shapes = d.board.layers[found->first].shapes;
                    // The found shape carries the reference's feature number and is the first
                    // shape of that feature's run, since the one before it differs.
                    EXPECT_EQ(shapes[found->second].feature, ref.feature);
                    EXPECT_TRUE(found->second == 0 || shapes[found->second - 1].feature != ref.feature);
                    // The binary search relies on each list being sorted, which is checked below.
                    EXPECT_TRUE(std::binary_search(t.net_shapes[n].begin(), t.net_shapes[n].end(), *found));
                }
            }
        }
        EXPECT_TRUE(unresolved.empty())
            << unresolved.size() << " of " << refs << ", first: " << unresolved[0];

        std::size_t listed = 0;
        for (const auto& list : t.net_shapes) {
            // Sorted with no adjacent duplicates means each shape appears at most once per net.
            EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
            EXPECT_TRUE(std::adjacent_find(list.begin(), list.end()) == list.end());
            for (const ShapeAt& r : list) {
                ASSERT_LT(r.first, d.board.layers.size());
                ASSERT_LT(r.second, d.board.layers[r.first].shapes.size());
                // A plane's PlaneFill joins the lists of every net reaching it, the reverse map only
                // when one net does.
                if (d.board.layers[r.first].shapes[r.second].kind != board::FeatureKind::PlaneFill) {
                    EXPECT_TRUE(t.shape_nets.count(r));
                }
            }
            listed += list.size();
        }
        // Every reverse-map entry also appears in a list, so the map cannot outgrow the lists'
        // total.
        EXPECT_LE(t.shape_nets.size(), listed);
        for (const auto& [r, net] : t.shape_nets) {
            ASSERT_LT(net, t.net_shapes.size());
            EXPECT_TRUE(std::binary_search(t.net_shapes[net].begin(), t.net_shapes[net].end(), r));
        }
        if (refs > 0) {
            EXPECT_GT(listed, 0u);
        }
        // Pin counts: one per net, summing to the pins whose net is one of the step's nets.
        ASSERT_EQ(t.net_pin_counts.size(), eda.nets.size());
        std::unordered_set<std::string> names(t.net_names.begin(), t.net_names.end());
        std::uint64_t pins_on_nets = 0, counted = 0;
        for (const auto& c : d.components)
            for (const auto& p : c.pins)
                if (p.net && names.count(*p.net)) ++pins_on_nets;
        for (std::uint32_t n : t.net_pin_counts)
            counted += n;
        EXPECT_EQ(counted, pins_on_nets);
        if (!d.components.empty()) {
            EXPECT_GT(counted, 0u);
        }
        std::cout << "[ nets     ] " << src.filename().string() << ": " << eda.nets.size() << " nets, "
                  << refs << " references, " << t.shape_nets.size() << " shapes with a net, " << counted
                  << " pins on nets\n";
    }
}

// The labels of every real design refer to what exists and come sorted by room across.
TEST(NetsData, LabelsOfEveryDesign) {
    TARVEK_REQUIRE_DATA(root, "odb");
    for (const fs::path& src : test::design_sources(root)) {
        SCOPED_TRACE(src.string());
        auto o = open_and_load(src);
        ASSERT_TRUE(o.has_value());
        const Design& d = o->design;
        const auto start = std::chrono::steady_clock::now();
        const AnnotationLabels& out = place_net_labels(d);
        const std::chrono::duration<double, std::milli> ms = std::chrono::steady_clock::now() - start;
        // These are counted by kind in the order net name, pin name, designator, and the printout
        // below uses the same order.
        std::size_t by_kind[3] = {0, 0, 0};
        // Anchors index in the order pad, track, surface, component, matching the printout.
        std::size_t no_room[4] = {0, 0, 0, 0}; // by anchor
        for (std::size_t i = 0; i < out.labels.size(); ++i) {
            const AnnotationLabel& l = out.labels[i];
            if (i > 0) {
                // Labels must be sorted with room across never increasing.
                EXPECT_GE(out.labels[i - 1].across, l.across);
            }
            // A designator's box may be a single point (one pin, no outline), a track a zero-width dot.
            EXPECT_GE(l.across, 0.0);
            if (l.across == 0.0) ++no_room[static_cast<int>(l.anchor)];
            // along must reach across, except for net names on pads, whose flat label can be
            // shorter than the pad is tall.
            EXPECT_GE(l.along,
                      l.across * (l.anchor == LabelAnchor::Pad && l.kind == LabelKind::NetName ? 0 : 1));
            ++by_kind[static_cast<int>(l.kind)];
            switch (l.kind) {
            case LabelKind::NetName:
                EXPECT_LT(l.text, d.net_tables.net_names.size());
                ASSERT_LT(l.layer, d.board.layers.size());
                EXPECT_LT(l.shape, d.board.layers[l.layer].shapes.size());
                // The label's point must lie on its shape and report the label's own net there.
                EXPECT_EQ(d.net_at_feature(l.x, l.y, l.layer, l.shape), std::optional<NetIndex>(l.text));
                break;
            case LabelKind::PinName:
                EXPECT_LT(l.text, out.pin_names.size());
                ASSERT_TRUE(l.pad.has_value());
                ASSERT_LT(l.pad->first, d.board.layers.size());
                // A pin label's point must hit its pad with no tolerance.
                EXPECT_TRUE(d.board.layers[l.pad->first].shapes.at(l.pad->second).hit_test(l.x, l.y, 0));
                break;
            case LabelKind::Designator:
                EXPECT_LT(l.text, d.components.size());
                break;
            }
        }
        // Each pin label has its own entry in pin_names.
        EXPECT_EQ(by_kind[1], out.pin_names.size());
        if (!d.net_tables.shape_nets.empty()) {
            EXPECT_GT(by_kind[0], 0u);
        }
        std::cout << "[ labels   ] " << src.filename().string() << ": " << by_kind[0] << " net names, "
                  << by_kind[1] << " pin names, " << by_kind[2] << " designators in " << ms.count()
                  << " ms; without room: " << no_room[0] << " pads, " << no_room[1] << " tracks, "
                  << no_room[2] << " surfaces, " << no_room[3] << " components\n";
        // Only tracks and components may be labelled without room; pads and surfaces never are.
        EXPECT_EQ(no_room[0] + no_room[2], 0u);
    }
}

// The largest real design: how long the net tables take once the board is built.
TEST(NetsData, BuildTimeOnTheLargestDesign) {
    TARVEK_REQUIRE_DATA(root, "odb/pads-valor-sample_design");
    const auto sources = test::design_sources(root);
    ASSERT_FALSE(sources.empty());
    auto o = open_and_load(sources.front());
    ASSERT_TRUE(o.has_value());
    ASSERT_TRUE(o->eda.has_value());
    // The best of five runs keeps one slow run from skewing the printed time.
    constexpr int kRuns = 5;
    double best_ms = 1e300;
    NetTables t;
    for (int i = 0; i < kRuns; ++i) {
        const auto start = std::chrono::steady_clock::now();
        t = build_net_features(*o->eda, o->design.board);
        const std::chrono::duration<double, std::milli> ms = std::chrono::steady_clock::now() - start;
        best_ms = std::min(best_ms, ms.count());
    }
    NetTables loaded = o->design.net_tables;
    loaded.net_pin_counts.clear(); // counted later in the load
    // Plane copper adds PlaneFills after the build.
    const auto& layers = o->design.board.layers;
    auto is_fill = [&](const ShapeAt& r) {
        return layers[r.first].shapes[r.second].kind == board::FeatureKind::PlaneFill;
    };
    // PlaneFill entries leave both the lists and the reverse map, so what remains comes from
    // build_net_features alone.
    for (auto& list : loaded.net_shapes)
        std::erase_if(list, is_fill);
    std::erase_if(loaded.shape_nets, [&](const auto& entry) { return is_fill(entry.first); });
    EXPECT_EQ(t, loaded);
    std::cout << "[ nets     ] build_net_features: " << t.net_names.size() << " nets, " << t.shape_nets.size()
              << " shapes, best of " << kRuns << ": " << best_ms << " ms\n";
}

} // namespace
} // namespace tarvek::design
