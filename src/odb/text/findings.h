#pragma once
// FindingSink: a findings list that cannot grow without limit. A file that repeats one problem on
// every record (a number in exponent form on each line of a 300 MB features file) would otherwise
// hold millions of findings. The sink keeps the first `limit` findings of each (id, file) group as
// they come and counts the rest; finish() then appends one summary per group that overflowed:
//
//     FindingSink sink(findings);            // findings: the record's Diagnostics list
//     while (...) parse_odb_number(field, file, line, sink);
//     sink.finish();                         // or let the destructor do it
//
// Hot callers that build a message only to have it dropped can ask `accepts(id, file)` first; a
// false answer already counts the finding, so the caller must then not push it.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "odb/diagnostic.h"

namespace tarvek::odb {

// Findings of one (id, file) kept before the rest are summed up.
inline constexpr std::uint64_t kFindingGroupLimit = 10'000;

// "…and {} more messages like this in this file": the summary text of a thinned-out group.
std::string more_messages_text(std::uint64_t dropped);

class FindingSink {
public:
    explicit FindingSink(Diagnostics& list, std::uint64_t limit = kFindingGroupLimit);
    ~FindingSink();
    FindingSink(const FindingSink&) = delete;
    FindingSink& operator=(const FindingSink&) = delete;

    // Appends the finding, or counts it when its group is full.
    void push(Diagnostic d);
    // True when a finding of this group would be kept. False counts one dropped finding of `level`.
    bool accepts(std::string_view id, std::string_view file, DiagnosticLevel level);

    void warning(std::string_view id, std::string_view file, std::optional<std::uint32_t> line,
                 std::string message);
    void error(std::string_view id, std::string_view file, std::optional<std::uint32_t> line,
               std::string message);
    void note(std::string_view id, std::string_view file, std::optional<std::uint32_t> line,
              std::string message);

    // Appends the summaries of the overflowing groups, ordered by (id, file) byte-wise; later pushes
    // start new counts. Called by the destructor when not called before.
    void finish();

    Diagnostics& list() { return list_; }
    // Findings dropped so far (not yet summed up by finish()).
    std::uint64_t dropped() const { return dropped_; }

private:
    struct Group {
        std::string_view id;                           // literal
        std::string file;                              // owned: callers' file texts may be temporaries
        std::uint64_t count = 0;                       // findings seen, kept ones included
        DiagnosticLevel level = DiagnosticLevel::Note; // highest level seen
    };
    Group& group(std::string_view id, std::string_view file);
    // Counts one finding; true when it is to be kept.
    bool count(std::string_view id, std::string_view file, DiagnosticLevel level);

    Diagnostics& list_;         // where kept findings and summaries go
    std::uint64_t limit_;       // findings kept per group
    std::vector<Group> groups_; // few per reader; searched linearly from the last one used
    std::size_t last_ = 0;      // index of the group used last (readers repeat the same group)
    std::uint64_t dropped_ = 0;
};

} // namespace tarvek::odb
