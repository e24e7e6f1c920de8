#pragma once
// Findings as one line of text each, so that a test can compare a whole list at once:
// "W matrix.bad_id @12 In the layer table, ID is not a valid ID (\"x\")" (line "-" when absent).

#include <string>
#include <vector>

#include "odb/diagnostic.h"

namespace tarvek::odb::test_read {

inline std::string describe(const Diagnostic& d) {
    const char* level = d.level == DiagnosticLevel::Error     ? "E"
                        : d.level == DiagnosticLevel::Warning ? "W"
                                                              : "N";
    return std::string(level) + " " + std::string(d.id) + " @" + (d.line ? std::to_string(*d.line) : "-") +
           " " + d.message;
}

inline std::vector<std::string> describe(const Diagnostics& list) {
    std::vector<std::string> out;
    for (const auto& d : list)
        out.push_back(describe(d));
    return out;
}

// The record readers' tests write the line without the "@": "W eda.orphan 3 text".
inline std::string show(const Diagnostic& d) {
    const char* level = d.level == DiagnosticLevel::Error     ? "E"
                        : d.level == DiagnosticLevel::Warning ? "W"
                                                              : "N";
    return std::string(level) + " " + std::string(d.id) + " " + (d.line ? std::to_string(*d.line) : "-") +
           " " + d.message;
}

inline std::vector<std::string> show(const Diagnostics& list) {
    std::vector<std::string> out;
    for (const auto& d : list)
        out.push_back(show(d));
    return out;
}

using Lines = std::vector<std::string>;

} // namespace tarvek::odb::test_read
