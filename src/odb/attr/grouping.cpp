#include "odb/attr/grouping.h"

#include <map>
#include <string_view>
#include <utility>

#include "odb/text/findings.h"

namespace tarvek::odb {

namespace {

struct GroupKey {
    std::string_view id; // a literal, lives forever
    std::string file;
};
struct GroupProbe {
    std::string_view id;
    std::string_view file;
};

// Byte order on (id, file): char_traits<char> compares as unsigned bytes and a prefix comes first.
struct GroupLess {
    using is_transparent = void;
    template <class A, class B> bool operator()(const A& a, const B& b) const {
        const int c = std::string_view(a.id).compare(b.id);
        if (c != 0) return c < 0;
        return std::string_view(a.file) < std::string_view(b.file);
    }
};

struct Group {
    std::uint64_t count = 0;
    DiagnosticLevel level = DiagnosticLevel::Note;
};

} // namespace

Diagnostics group_diagnostics(Diagnostics findings, std::size_t keep) {
    std::map<GroupKey, Group, GroupLess> groups;
    Diagnostics out;
    out.reserve(findings.size());
    for (auto& d : findings) {
        // Look up by views so that the file text is copied once per group, not once per finding.
        auto it = groups.find(GroupProbe{d.id, d.file});
        if (it == groups.end()) it = groups.emplace(GroupKey{d.id, d.file}, Group{}).first;
        Group& g = it->second;
        ++g.count;
        if (d.level > g.level) g.level = d.level;
        if (g.count <= keep) out.push_back(std::move(d));
    }
    for (const auto& [key, g] : groups) {
        if (g.count <= keep) continue;
        out.push_back(
            Diagnostic::make(g.level, key.id, key.file, std::nullopt, more_messages_text(g.count - keep)));
    }
    return out;
}

} // namespace tarvek::odb
