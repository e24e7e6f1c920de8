/*
 * Reads a step's impedance XML into an ImpedanceFile. read_xml builds the element tree.
 * read_impedance then checks the root name and turns each Descriptor child into an
 * ImpedanceDefinition through read_definition and the attribute helpers. It next warns about
 * definitions with too many reference planes. All these findings go through one FindingSink, which
 * is finished only after the last warning and just before returning.
 */
#include "odb/xml/impedance.h"

#include <fmt/format.h>

#include "odb/text/findings.h"
#include "odb/text/numbers.h"

namespace tarvek::odb {
namespace {

// A present attribute whose text parse_uint64 rejects gives no value and no finding, the same as
// an absent one.
std::optional<std::uint64_t> unsigned_attribute(const XmlElement& el, std::string_view local) {
    const std::string* v = el.find_attribute(local);
    return v ? parse_uint64(*v) : std::nullopt;
}

std::optional<std::string> text_attribute(const XmlElement& el, std::string_view local) {
    const std::string* v = el.find_attribute(local);
    return v ? std::optional<std::string>(*v) : std::nullopt;
}

// A missing child gives an empty list, so callers cannot tell it from a child without attributes;
// only the first matching child is read.
XmlAttributes first_child_attributes(const XmlElement& el, std::string_view local) {
    const XmlElement* c = el.first_child(local);
    return c ? c->attributes : XmlAttributes{};
}

ImpedanceDefinition read_definition(const XmlElement& el) {
    ImpedanceDefinition d;
    d.id = unsigned_attribute(el, "Id");
    d.trace_layer_name = text_attribute(el, "TraceLayerName");
    d.required_impedance = first_child_attributes(el, "RequiredImpedance");
    d.original_trace_width = first_child_attributes(el, "OriginalTraceWidth");
    d.original_spacing = first_child_attributes(el, "OriginalSpacing");
    // RefPlane children without a Val are skipped, so ref_planes can be shorter than the number of
    // RefPlane elements.
    for (const XmlElement* plane : el.children_named("RefPlane"))
        if (const std::string* val = plane->find_attribute("Val")) d.ref_planes.push_back(*val);
    d.attributes = el.attributes;
    return d;
}

} // namespace

std::optional<ImpedanceFile> read_impedance(std::string_view text, std::string_view file,
                                            Diagnostics& findings) {
    auto root = read_xml(text, file, findings);
    if (!root) return std::nullopt;
    // Repeated findings are thinned out like those of the XML reader.
    FindingSink sink(findings);
    // A wrong root only warns; Descriptor children under it are still read.
    if (root->local_name() != "Impedances")
        sink.warning("impedance.root", file, root->line,
                     fmt::format("This does not look like an impedance file: it starts with <{}> instead of "
                                 "<Impedances>",
                                 root->name));
    ImpedanceFile out;
    for (const XmlElement* d : root->children_named("Descriptor"))
        out.definitions.push_back(read_definition(*d));
    for (const auto& d : out.definitions) {
        // Two planes pass; three or more give one warning per definition, without a line, since
        // definitions keep none.
        if (d.ref_planes.size() <= 2) continue;
        // Id="7" is shown as Some(7); an absent or unreadable Id as None.
        std::string id = d.id ? fmt::format("Some({})", *d.id) : std::string("None");
        sink.warning("impedance.ref_planes", file, std::nullopt,
                     fmt::format("Impedance {} has more than two reference planes", id));
    }
    out.max_imp_id = unsigned_attribute(*root, "MaxImpIdValUsed");
    out.version = text_attribute(*root, "Version");
    // The move comes after the root's own attributes are read.
    out.root = std::move(*root);
    sink.finish();
    return out;
}

} // namespace tarvek::odb
