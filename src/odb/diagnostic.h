#pragma once
// Findings: what a reader found wrong in the data. Readers append them to the list they were handed
// and go on reading; nothing in a design's content stops a read.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"

namespace tarvek::odb {

enum class DiagnosticLevel : std::uint8_t { Note = 0, Warning = 1, Error = 2 };

struct Diagnostic {
    std::string file;                  // path inside the design, e.g. "matrix/matrix"
    std::string message;               // one English sentence without a final full stop
    std::optional<std::uint32_t> line; // 1-based; absent for findings about a whole file
    std::string_view id;               // dotted id, always a string literal ("lex.table")
    DiagnosticLevel level = DiagnosticLevel::Note;

    // The file text is copied, the message taken over.
    static Diagnostic make(DiagnosticLevel level, std::string_view id, std::string_view file,
                           std::optional<std::uint32_t> line, std::string message) {
        return Diagnostic{std::string(file), std::move(message), line, id, level};
    }
    // A finding whose line is always present, with a literal message.
    static Diagnostic from_text(DiagnosticLevel level, std::string_view id, std::string_view file,
                                std::uint32_t line, std::string_view message) {
        return Diagnostic{std::string(file), std::string(message), line, id, level};
    }

    bool operator==(const Diagnostic&) const = default;
};

using Diagnostics = std::vector<Diagnostic>;

inline void append_diagnostic(Diagnostics& list, Diagnostic d) {
    list.push_back(std::move(d));
}

inline void push_warning(Diagnostics& list, std::string_view id, std::string_view file,
                         std::optional<std::uint32_t> line, std::string message) {
    list.push_back(Diagnostic::make(DiagnosticLevel::Warning, id, file, line, std::move(message)));
}
inline void push_warning_text(Diagnostics& list, std::string_view id, std::string_view file,
                              std::optional<std::uint32_t> line, std::string_view message) {
    list.push_back(Diagnostic::make(DiagnosticLevel::Warning, id, file, line, std::string(message)));
}
inline void push_error(Diagnostics& list, std::string_view id, std::string_view file,
                       std::optional<std::uint32_t> line, std::string message) {
    list.push_back(Diagnostic::make(DiagnosticLevel::Error, id, file, line, std::move(message)));
}
inline void push_error_text(Diagnostics& list, std::string_view id, std::string_view file,
                            std::optional<std::uint32_t> line, std::string_view message) {
    list.push_back(Diagnostic::make(DiagnosticLevel::Error, id, file, line, std::string(message)));
}
inline void push_note(Diagnostics& list, std::string_view id, std::string_view file,
                      std::optional<std::uint32_t> line, std::string message) {
    list.push_back(Diagnostic::make(DiagnosticLevel::Note, id, file, line, std::move(message)));
}

using tarvek::eq_ignore_case;

// Counts by level, for summaries.
struct DiagnosticCounts {
    std::uint64_t note = 0, warning = 0, error = 0;
};
inline DiagnosticCounts count_levels(const Diagnostics& list) {
    DiagnosticCounts c;
    for (const auto& d : list) {
        if (d.level == DiagnosticLevel::Note)
            ++c.note;
        else if (d.level == DiagnosticLevel::Warning)
            ++c.warning;
        else
            ++c.error;
    }
    return c;
}

} // namespace tarvek::odb
