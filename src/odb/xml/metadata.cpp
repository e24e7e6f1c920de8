/*
 * Reads misc/metadata.xml into a MetadataFile. read_metadata parses with read_xml and creates one
 * MetadataReader that shares one FindingSink. The reader gathers sections from the root and from
 * each step under each steps element. Sections become lists of entries, built recursively from
 * node and nested classify_by elements. Every name lookup ignores ASCII case through kMatch. The
 * tree is moved into the result only after all reading, and the sink is finished last.
 */
#include "odb/xml/metadata.h"

#include <array>

#include <fmt/format.h>

#include "base/text.h"
#include "odb/text/findings.h"

namespace tarvek::odb {
namespace {

// Shared by every lookup here, so an attribute spelled NAME or Name counts as name.
constexpr auto kMatch = NameMatch::IgnoreAsciiCase;
constexpr std::array<std::string_view, 5> kSectionNames = {"header", "requirements", "manufacturing",
                                                           "assembly", "final"};

std::optional<std::string> text_attribute(const XmlElement& el, std::string_view local) {
    const std::string* v = el.find_attribute(local, kMatch);
    return v ? std::optional<std::string>(*v) : std::nullopt;
}

class MetadataReader {
public:
    MetadataReader(std::string_view file, FindingSink& findings) : file_(file), findings_(findings) {}

    // A child is a section when its local name equals one of the five words ignoring case; other
    // children, such as steps, are skipped. Each match makes its own section, so two header
    // elements give two sections in document order.
    std::vector<MetadataSection> read_sections(const XmlElement& parent) {
        std::vector<MetadataSection> out;
        for (const auto& c : parent.children) {
            auto local = c.local_name();
            bool is_section = false;
            for (auto word : kSectionNames)
                is_section = is_section || eq_ignore_case(local, word);
            if (!is_section) continue;
            MetadataSection s;
            // Lowercased so that <x:Header> gives "header".
            s.name = to_ascii_lower(local);
            s.description = text_attribute(c, "description");
            for (const XmlElement* node : c.children_named("node", kMatch))
                s.entries.push_back(read_entry(*node, 0));
            out.push_back(std::move(s));
        }
        return out;
    }

private:
    // Depth is bounded by kMetadataMaxEntryDepth, so the recursion is too.
    MetadataEntry read_entry(const XmlElement& el, std::uint32_t depth) {
        // Children are read before the name check, so the warnings of descendants come before this
        // entry's own warning.
        MetadataEntry e;
        // The node is depth 0; an entry at depth 16 reads no classify_by children at all, so
        // nothing below it is reported either.
        if (depth < kMetadataMaxEntryDepth)
            for (const XmlElement* c : el.children_named("classify_by", kMatch))
                e.children.push_back(read_entry(*c, depth + 1));
        const std::string* name = el.find_attribute("name", kMatch);
        // An empty name is treated like a missing one: the name stays empty and one warning is
        // given.
        if (name && !name->empty()) {
            e.name = *name;
        } else {
            findings_.warning("metadata.no_name", file_, el.line,
                              fmt::format("Metadata entry <{}> has no name", el.name));
        }
        e.value = text_attribute(el, "value");
        e.units = text_attribute(el, "units");
        e.layer = text_attribute(el, "layer");
        e.display = text_attribute(el, "display");
        e.line = el.line;
        return e;
    }

    std::string_view file_;
    FindingSink& findings_;
};

} // namespace

std::optional<MetadataFile> read_metadata(std::string_view text, std::string_view file,
                                          Diagnostics& findings) {
    auto root = read_xml(text, file, findings);
    if (!root) return std::nullopt;
    // Repeated findings are thinned out like those of the XML reader.
    FindingSink sink(findings);
    MetadataReader reader(file, sink);
    MetadataFile out;
    out.sections = reader.read_sections(*root);
    // Every steps element contributes, and their steps are appended to one list in document order;
    // step elements elsewhere are not searched.
    for (const XmlElement* steps : root->children_named("steps", kMatch)) {
        for (const XmlElement* step : steps->children_named("step", kMatch)) {
            MetadataStep s;
            // A missing name becomes an empty string, with no finding.
            s.name = text_attribute(*step, "name").value_or(std::string());
            s.description = text_attribute(*step, "description");
            s.sections = reader.read_sections(*step);
            out.steps.push_back(std::move(s));
        }
    }
    // The entries hold copied strings, so moving the tree leaves them intact.
    out.root = std::move(*root);
    sink.finish();
    return out;
}

} // namespace tarvek::odb
