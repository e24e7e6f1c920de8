/*
 * Caps the findings kept per (id, file) group. Every finding goes through count(), which finds or
 * creates its group, raises the group's count and highest level, and keeps the finding only while
 * the count is within the limit. finish() appends one summary per overflowing group and then
 * clears all groups; the destructor calls it, so an overflow is summed up even when the caller
 * forgets.
 */
#include "odb/text/findings.h"

#include <algorithm>

#include <fmt/format.h>

namespace tarvek::odb {

// `dropped` is the group's count minus the limit: 10,250 findings with a limit of 10,000 give 250.
std::string more_messages_text(std::uint64_t dropped) {
    return fmt::format("\xE2\x80\xA6"
                       "and {} more messages like this in this file",
                       dropped);
}

FindingSink::FindingSink(Diagnostics& list, std::uint64_t limit) : list_(list), limit_(limit) {}

FindingSink::~FindingSink() {
    finish();
}

// The group used last is checked first because readers report the same (id, file) many times in a
// row; otherwise a linear search. A new group copies the file text, since callers may pass
// temporaries, but keeps `id` as a view.
FindingSink::Group& FindingSink::group(std::string_view id, std::string_view file) {
    if (last_ < groups_.size() && groups_[last_].id == id && groups_[last_].file == file)
        return groups_[last_];
    for (std::size_t i = 0; i < groups_.size(); ++i) {
        if (groups_[i].id == id && groups_[i].file == file) {
            last_ = i;
            return groups_[i];
        }
    }
    groups_.push_back(Group{id, std::string(file), 0, DiagnosticLevel::Note});
    last_ = groups_.size() - 1;
    return groups_.back();
}

bool FindingSink::count(std::string_view id, std::string_view file, DiagnosticLevel level) {
    Group& g = group(id, file);
    ++g.count;
    // The summary takes the highest level seen, so a group of warnings with one error is summed up
    // at Error level.
    g.level = std::max(g.level, level);
    // With a limit of 10,000 the 10,000th finding is still kept and the 10,001st is the first one
    // counted as dropped.
    if (g.count <= limit_) return true;
    ++dropped_;
    return false;
}

// Counts the finding whether the answer is true or false.
bool FindingSink::accepts(std::string_view id, std::string_view file, DiagnosticLevel level) {
    return count(id, file, level);
}

void FindingSink::push(Diagnostic d) {
    if (count(d.id, d.file, d.level)) list_.push_back(std::move(d));
}

void FindingSink::warning(std::string_view id, std::string_view file, std::optional<std::uint32_t> line,
                          std::string message) {
    if (count(id, file, DiagnosticLevel::Warning))
        list_.push_back(Diagnostic::make(DiagnosticLevel::Warning, id, file, line, std::move(message)));
}

void FindingSink::error(std::string_view id, std::string_view file, std::optional<std::uint32_t> line,
                        std::string message) {
    if (count(id, file, DiagnosticLevel::Error))
        list_.push_back(Diagnostic::make(DiagnosticLevel::Error, id, file, line, std::move(message)));
}

void FindingSink::note(std::string_view id, std::string_view file, std::optional<std::uint32_t> line,
                       std::string message) {
    if (count(id, file, DiagnosticLevel::Note))
        list_.push_back(Diagnostic::make(DiagnosticLevel::Note, id, file, line, std::move(message)));
}

// Only groups past the limit get a summary; groups within it have already put every finding in the
// list.
void FindingSink::finish() {
    std::vector<const Group*> over;
    for (const Group& g : groups_)
        if (g.count > limit_) over.push_back(&g);
    // Byte-wise order as unsigned bytes; string_view compares through char_traits<char>, which
    // compares as unsigned char.
    std::sort(over.begin(), over.end(), [](const Group* a, const Group* b) {
        if (a->id != b->id) return a->id < b->id;
        return std::string_view(a->file) < std::string_view(b->file);
    });
    // A summary has no line number because it stands for findings from many lines.
    for (const Group* g : over)
        list_.push_back(
            Diagnostic::make(g->level, g->id, g->file, std::nullopt, more_messages_text(g->count - limit_)));
    // Clearing the groups lets later pushes start new counts, and a second finish(), such as the
    // destructor's after an explicit call, appends nothing.
    groups_.clear();
    last_ = 0;
    dropped_ = 0;
}

} // namespace tarvek::odb
