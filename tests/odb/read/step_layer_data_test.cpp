// The default step of every real design, read with all its layers through the design (layers on a
// worker pool): no features syntax finding, one feature per record (and as many as an F record
// states), one component per CMP record, one net per NET and one package per PKG record, and every
// FID reference of the EDA data names a layer of the step and a feature that was read.

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "odb/read/design.h"
#include "odb/read/parallel.h"
#include "read_test_support.h"
#include "support/test_support.h"

namespace tarvek::odb {
namespace {

namespace fs = std::filesystem;

// Record lines by their first word, counted apart from the lexer.
struct RecordCounts {
    std::uint64_t features = 0;            // L P A T B S
    std::optional<std::uint64_t> declared; // the last F record
    std::uint64_t cmp = 0, net = 0, pkg = 0;
};

RecordCounts count_records(std::string_view text) {
    RecordCounts c;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        const std::size_t stop = line.find_first_of(" \t\r;");
        const std::string_view word = line.substr(0, stop);
        if (word == "L" || word == "P" || word == "A" || word == "T" || word == "B" || word == "S")
            ++c.features;
        if (word == "CMP") ++c.cmp;
        if (word == "NET") ++c.net;
        if (word == "PKG") ++c.pkg;
        if (word == "F" && stop != std::string_view::npos) {
            std::string_view n = line.substr(stop + 1);
            while (!n.empty() && (n.back() == '\r' || n.back() == ' '))
                n.remove_suffix(1);
            std::uint64_t v = 0;
            bool ok = !n.empty();
            for (char ch : n)
                if (ch >= '0' && ch <= '9')
                    v = v * 10 + std::uint64_t(ch - '0');
                else
                    ok = false;
            if (ok) c.declared = v;
        }
    }
    return c;
}

std::string text_of(const OdbDesign& d, const std::string& path) {
    Diagnostics ignored;
    auto t = d.container.read_text(path, ignored);
    return t ? *t : std::string();
}

void expect_no_syntax(const Diagnostics& findings) {
    for (const Diagnostic& f : findings)
        EXPECT_NE(f.id, "features.syntax") << f.file << ": " << test_read::describe(f);
}

TEST(StepLayerData, DefaultStepOfEveryDesign) {
    TARVEK_REQUIRE_DATA(root, "odb");
    const std::vector<fs::path> sources = test::design_sources(root);
    ASSERT_FALSE(sources.empty());
    WorkerPool pool;
    for (const fs::path& source : sources) {
        SCOPED_TRACE(source.string());
        const auto& design = test::cached_odb_design(source);
        ASSERT_TRUE(design) << design.error();
        const OdbDesign& d = *design;
        const MatrixStep* ms = default_matrix_step(d.matrix);
        ASSERT_NE(ms, nullptr);
        auto step = d.read_step(ms->name);
        ASSERT_TRUE(step) << step.error().text();
        expect_no_syntax(step->findings);
        const std::string folder = step_folder(*ms);

        if (step->eda) {
            const RecordCounts eda = count_records(text_of(d, folder + "/eda/data"));
            EXPECT_EQ(step->eda->nets.size(), eda.net);
            EXPECT_EQ(step->eda->packages.size(), eda.pkg);
        }
        if (step->profile) {
            const RecordCounts p = count_records(text_of(d, folder + "/profile"));
            EXPECT_EQ(step->profile->features.size(), p.features);
        }

        const EdaData* eda = step->eda ? &*step->eda : nullptr;
        const auto layers = read_all_layers(d, ms->name, eda, &pool);
        ASSERT_EQ(layers.size(), d.matrix.layers.size());
        std::size_t with_features = 0, components = 0;
        for (std::size_t i = 0; i < layers.size(); ++i) {
            SCOPED_TRACE(d.matrix.layers[i].name);
            ASSERT_TRUE(layers[i]) << layers[i].error().text();
            const OdbLayer& l = *layers[i];
            expect_no_syntax(l.findings);
            const std::string lf = folder + "/layers/" + to_ascii_lower(l.name);
            if (l.features) {
                ++with_features;
                const RecordCounts c = count_records(text_of(d, lf + "/features"));
                EXPECT_EQ(l.features->features.size(), c.features);
                EXPECT_EQ(l.features->readable_count(), c.features);
                if (c.declared && *c.declared != l.features->features.size()) {
                    // PC4-SODIMM-RevB states F counts that do not match its own records; the reader says so.
                    EXPECT_EQ(source.filename(), "PC4-SODIMM-RevB.tgz") << "F " << *c.declared;
                    EXPECT_TRUE(std::any_of(l.findings.begin(), l.findings.end(), [](const Diagnostic& f) {
                        return f.id == "features.count_mismatch";
                    }));
                }
            }
            if (l.components) {
                const RecordCounts c = count_records(text_of(d, lf + "/components"));
                EXPECT_EQ(l.components->components.size(), c.cmp);
                components += l.components->components.size();
            }
        }
        EXPECT_GT(with_features, 0u);

        // Every feature reference of the nets and feature groups points at a feature that was read.
        if (!eda) continue;
        std::size_t refs = 0;
        const auto resolve = [&](const EdaFeatureRef& r) {
            ++refs;
            ASSERT_LT(r.layer, eda->layers.size());
            const MatrixLayer* ml = find_matrix_layer(d.matrix, eda->layers[r.layer]);
            ASSERT_NE(ml, nullptr) << eda->layers[r.layer];
            const OdbLayer& l = *layers[std::size_t(ml - d.matrix.layers.data())];
            ASSERT_TRUE(l.features) << l.name;
            EXPECT_NE(l.features->feature(r.feature), nullptr) << l.name << " feature " << r.feature;
        };
        for (const EdaNet& n : eda->nets)
            for (const EdaConnection& c : n.connections)
                for (const EdaFeatureRef& r : c.feature_refs)
                    resolve(r);
        for (const EdaFeatureGroup& g : eda->feature_groups)
            for (const EdaFeatureRef& r : g.feature_refs)
                resolve(r);
        EXPECT_GT(refs, 0u);
        (void)components;
    }
}

} // namespace
} // namespace tarvek::odb
