#pragma once
// The design model of a real design, loaded once per test process: every data test of the design
// model checks the same load instead of reading and building the design again.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "board/dynamic/load_time.h"
#include "design/design.h"
#include "support/test_support.h"

namespace tarvek::test {

struct LoadedDesign {
    // Design::load of the default step (named after the file), or the error text of the step that
    // failed (opening or loading).
    Result<design::Design, std::string> design;
    std::vector<float> progress; // every fraction the load reported, in order
};

// The design at `source` opened and loaded once per process (any thread); the same object afterwards.
inline const LoadedDesign& loaded_design(const std::filesystem::path& source) {
    return process_cached<LoadedDesign>(source_key(source), [&] {
        auto opened = open_odb_design(source);
        if (!opened.ok()) return LoadedDesign{err(std::move(opened).error()), {}};
        std::vector<float> progress;
        auto loaded =
            design::Design::load(board::LoadTime{}, std::move(opened).value(), source.filename().string(),
                                 [&](float f) { progress.push_back(f); });
        return LoadedDesign{std::move(loaded), std::move(progress)};
    });
}

} // namespace tarvek::test
