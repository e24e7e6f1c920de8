// Every features and profile file of the real designs reads without a syntax finding, with one
// feature per feature record and the count the file declares.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "odb/container/container.h"
#include "odb/read/features.h"
#include "support/test_support.h"

namespace tarvek::odb {
namespace {

namespace fs = std::filesystem;

bool ends_with(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// Feature records counted line by line, independently of the reader: L, P, A, T, B and S, also the
// glued forms SP and SN.
std::uint64_t count_feature_records(std::string_view text) {
    std::uint64_t n = 0;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        std::size_t b = 0;
        while (b < line.size() && (line[b] == ' ' || line[b] == '\t' || line[b] == '\r'))
            ++b;
        std::size_t e = b;
        while (e < line.size() && line[e] != ' ' && line[e] != '\t' && line[e] != '\r')
            ++e;
        const std::string_view word = line.substr(b, e - b);
        if (word.size() == 1 && std::string_view("LPATBS").find(word[0]) != std::string_view::npos)
            ++n;
        else if (word.size() >= 2 && word[0] == 'S' && (word[1] == 'P' || word[1] == 'N') &&
                 word.find_first_not_of("0123456789", 2) == std::string_view::npos)
            ++n;
    }
    return n;
}

TEST(FeaturesData, EveryFeaturesFileOfTheRealDesigns) {
    TARVEK_REQUIRE_DATA(data, "odb");
    std::uint64_t files = 0, features = 0, mismatched = 0;
    for (const fs::path& source : test::design_sources(data)) {
        SCOPED_TRACE(source.string());
        const auto& opened = test::cached_container(source);
        ASSERT_TRUE(opened.ok()) << opened.error().text();
        const Container& c = opened.value();
        for (const auto& [key, entry] : c.index()) {
            const bool is_features = ends_with(key, "/features") || ends_with(key, "/profile");
            if (!is_features || (key.rfind("steps/", 0) != 0 && key.rfind("symbols/", 0) != 0)) continue;
            SCOPED_TRACE(key);
            Diagnostics read_findings;
            auto text = c.read_text(key, read_findings);
            ASSERT_TRUE(text.ok()) << text.error().text();
            Diagnostics findings;
            const FeatureFile ff = read_features(text.value(), key, FileUnits::Inch, findings);
            for (const Diagnostic& d : findings)
                EXPECT_NE(d.id, "features.syntax") << d.message << " at line " << d.line.value_or(0);
            EXPECT_EQ(ff.features.size(), count_feature_records(text.value()));
            EXPECT_EQ(ff.readable_count(), ff.features.size());
            if (ff.declared_count && *ff.declared_count != ff.features.size()) {
                // PC4-SODIMM-RevB states F counts that do not match its own records (F 100 over a file
                // without features); the reader must say so rather than trust either number.
                EXPECT_EQ(source.filename(), "PC4-SODIMM-RevB.tgz") << "F " << *ff.declared_count;
                bool reported = false;
                for (const Diagnostic& d : findings)
                    reported = reported || d.id == "features.count_mismatch";
                EXPECT_TRUE(reported);
                ++mismatched;
            }
            ++files;
            features += ff.features.size();
        }
    }
    EXPECT_GT(files, 100u);
    std::cout << "[ features ] " << files << " files, " << features << " features, " << mismatched
              << " files whose F count differs\n";
}

} // namespace
} // namespace tarvek::odb
