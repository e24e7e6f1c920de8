#pragma once
// The error of writing or reading a project file, and the progress callables of the project code.

#include <cstdint>
#include <functional>
#include <string>

#include "base/progress.h"

namespace tarvek::review {

struct ProjectError {
    enum class Kind : std::uint8_t { NotProject, TooNew, Damaged, Other };
    Kind kind = Kind::Other;
    std::string detail;        // NotProject, Damaged, Other
    std::uint32_t version = 0; // TooNew: the version found

    static ProjectError not_project(std::string t) { return {Kind::NotProject, std::move(t), 0}; }
    static ProjectError too_new(std::uint32_t v) { return {Kind::TooNew, {}, v}; }
    static ProjectError damaged(std::string t) { return {Kind::Damaged, std::move(t), 0}; }
    static ProjectError other(std::string t) { return {Kind::Other, std::move(t), 0}; }

    // "not a Tarvek++ project: {}", "project format version {} is newer than this Tarvek++ ({}); please
    // update", "project manifest is damaged: {}", or the text alone.
    std::string text() const;
};

// The newest manifest version this program reads and the one it writes.
inline constexpr std::uint32_t kProjectVersion = 1;

// Receives the number of input bytes just compressed.
using BytesSink = std::function<void(std::uint64_t)>;

// Adds n to `written` (saturating) and passes min(written / expected, 1) on to `outer`.
BytesSink progress_bytes(std::uint64_t& written, const FractionSink& outer, const double& expected);

} // namespace tarvek::review
