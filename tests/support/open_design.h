#pragma once
// Designs opened as the window opens them (engine::load_design: the design model, the drawings, the
// labels): from a builder's files, from a real design afresh, or a real design once per test process.

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "base/progress.h"
#include "base/result.h"
#include "engine/open_design.h"
#include "support/design_builder.h"
#include "support/test_support.h"

namespace tarvek::test {

// A clock that tells nothing: loads that do not depend on today.
inline const engine::LocalClock& no_clock() {
    static const engine::LocalClock clock = [] { return std::optional<std::int64_t>(); };
    return clock;
}

// The design of builder `b` opened as the window opens it, reporting to `sink` when given. A design that
// does not open fails the test and ends the process: the callers cannot go on without it.
inline engine::OpenDesign open_design_ok(const DesignBuilder& b, std::string name = "board.tgz",
                                         bool labels = true, ProgressSink* sink = nullptr,
                                         const engine::LocalClock& clock = engine::system_local_clock()) {
    NullProgressSink none;
    engine::Progress p = engine::Progress::make(sink ? *sink : none);
    auto d = engine::load_design(open_ok(b), std::move(name), p, std::nullopt, labels, clock);
    if (!d.ok()) {
        ADD_FAILURE() << d.error();
        std::abort();
    }
    return std::move(d).value();
}

// The real design at `source` opened afresh as the window opens it (labels placed), named after its
// file; or the error text of the step that failed.
inline Result<engine::OpenDesign, std::string> open_real_design(const std::filesystem::path& source,
                                                                const engine::LocalClock& clock = no_clock(),
                                                                engine::Progress* progress = nullptr) {
    auto odb = open_odb_design(source);
    if (!odb.ok()) return err(std::move(odb).error());
    NullProgressSink none;
    engine::Progress own = engine::Progress::make(none);
    return engine::load_design(std::move(odb).value(), source.filename().string(), progress ? *progress : own,
                               std::nullopt, true, clock);
}

struct OpenedDesign {
    Result<engine::OpenDesign, std::string> design; // open_real_design without a clock
    float progress = 0.0f;                          // where the progress bar ended
};

// The real design at `source` opened once per test process (open_real_design without a clock, on any
// thread); the same object afterwards.
inline const OpenedDesign& opened_design(const std::filesystem::path& source) {
    return process_cached<OpenedDesign>(source_key(source), [&] {
        NullProgressSink sink;
        engine::Progress p = engine::Progress::make(sink);
        auto d = open_real_design(source, no_clock(), &p);
        return OpenedDesign{std::move(d), p.fraction};
    });
}

} // namespace tarvek::test
