/*
 * Turns matrix/stackup.xml into StackupFile records. read_stackup parses with read_xml and hands
 * the first EdaData and each SupplierData element to one StackupReader. read_section walks two
 * paths: Specs/Spec for materials and impedances, and Stackup/Group/Layer for the build-up. Each
 * read_* copies known attributes into fields and the element's full attribute list into
 * attributes. The only numbers parsed are thicknesses, through number_of, and its warnings share
 * one FindingSink with the structural ones.
 */
#include "odb/xml/stackup.h"

#include <fmt/format.h>

#include "base/text.h"
#include "odb/text/findings.h"
#include "odb/text/numbers.h"

// Call flow: read_stackup -> read_xml -> root check -> first EdaData (read_section) -> SupplierData
// sections -> units. Within a section: specifications first, then the layer build-up, then the
// section's own attributes, so findings come in that order.

namespace tarvek::odb {
namespace {

// Holds only the file name and the sink, with no state between sections, so one reader serves
// every section.
class StackupReader {
public:
    StackupReader(std::string_view file, FindingSink& findings) : file_(file), findings_(findings) {}

    StackupSection read_section(const XmlElement& el);

private:
    // Keeps absent apart from empty, unlike text_or_empty, which is used for name fields.
    static std::optional<std::string> text_of(const XmlElement& el, std::string_view local) {
        if (const std::string* v = el.find_attribute(local)) return *v;
        return std::nullopt;
    }
    static std::string text_or_empty(const XmlElement& el, std::string_view local) {
        const std::string* v = el.find_attribute(local);
        return v ? *v : std::string();
    }
    // Copies the name and attributes only; the element's children and text are dropped from the
    // item.
    static ElementItem item_of(const XmlElement& el) {
        return ElementItem{std::string(el.local_name()), el.attributes};
    }
    // A finite decimal number, or absent with `stackup.bad_number` when the attribute holds another text.
    std::optional<double> number_of(const XmlElement& el, std::string_view local);

    StackupMaterial read_material(const XmlElement& el);
    SpecImpedance read_impedance(const XmlElement& el);
    StackupSpec read_spec(const XmlElement& el);
    LayerBuildUp read_build_up(const XmlElement& el);
    StackupGroup read_group(const XmlElement& el);
    StackupLayer read_layer(const XmlElement& el);

    std::string_view file_;
    FindingSink& findings_;
};

// An absent attribute gives no value and no finding; present text that does not parse gives no
// value plus a warning quoting the raw text.
std::optional<double> StackupReader::number_of(const XmlElement& el, std::string_view local) {
    const std::string* raw = el.find_attribute(local);
    if (!raw) return std::nullopt;
    // The text is trimmed of Unicode white space first, so " 1.5 " reads as 1.5.
    if (auto v = parse_finite_float(trim_unicode(*raw))) return v;
    findings_.warning("stackup.bad_number", file_, el.line,
                      fmt::format("In the stack-up file, {} of <{}> should be a number, but is {}", local,
                                  el.name, quote_text(*raw)));
    return std::nullopt;
}

StackupMaterial StackupReader::read_material(const XmlElement& el) {
    StackupMaterial m;
    m.name = text_or_empty(el, "MaterialName");
    for (const auto& c : el.children) {
        auto local = c.local_name();
        // Scanning stops at the first of either name, so a Dielectric listed before a Conductor
        // wins.
        if (local == "Conductor" || local == "Dielectric") {
            m.kind = item_of(c);
            break;
        }
    }
    // Only the first Default_Thickness is read; an unreadable Thickness gives a warning and no
    // thickness.
    if (const XmlElement* t = el.first_child("Default_Thickness")) m.thickness = number_of(*t, "Thickness");
    // Properties is looked for among grandchildren under any child, so a Properties element
    // directly under the material is not matched. The children of every match are appended in
    // document order.
    for (const auto& c : el.children)
        for (const auto& props : c.children)
            if (props.local_name() == "Properties")
                for (const auto& p : props.children)
                    m.properties.push_back(item_of(p));
    m.attributes = el.attributes;
    return m;
}

SpecImpedance StackupReader::read_impedance(const XmlElement& el) {
    SpecImpedance imp;
    // Every child of Impedance becomes an entry, whatever its name; kind records the name.
    for (const auto& c : el.children) {
        ImpedanceEntry e;
        e.kind = std::string(c.local_name());
        e.layer_name = text_of(c, "LayerName");
        // TraceLayerName is used only when LayerName is absent, so even an empty LayerName wins.
        if (!e.layer_name) e.layer_name = text_of(c, "TraceLayerName");
        e.attributes = c.attributes;
        for (const auto& item : c.children)
            e.items.push_back(item_of(item));
        imp.entries.push_back(std::move(e));
    }
    imp.name = text_or_empty(el, "ImpName");
    imp.attributes = el.attributes;
    return imp;
}

StackupSpec StackupReader::read_spec(const XmlElement& el) {
    StackupSpec spec;
    for (const XmlElement* m : el.children_named("Material"))
        spec.materials.push_back(read_material(*m));
    for (const XmlElement* i : el.children_named("Impedance"))
        spec.impedances.push_back(read_impedance(*i));
    spec.name = text_or_empty(el, "SpecName");
    spec.attributes = el.attributes;
    return spec;
}

StackupLayer StackupReader::read_layer(const XmlElement& el) {
    StackupLayer layer;
    layer.name = text_or_empty(el, "LayerName");
    layer.layer_type = text_of(el, "LayerType");
    layer.side = text_of(el, "Side");
    layer.thickness = number_of(el, "Thickness");
    // Each SpecRef is kept, even with neither spec name.
    for (const XmlElement* r : el.children_named("SpecRef")) {
        SpecRef ref;
        ref.material_spec_name = text_of(*r, "MaterialSpecName");
        ref.imp_spec_name = text_of(*r, "ImpSpecName");
        for (const auto& c : r->children)
            ref.items.push_back(item_of(c));
        ref.attributes = r->attributes;
        layer.spec_refs.push_back(std::move(ref));
    }
    layer.attributes = el.attributes;
    return layer;
}

StackupGroup StackupReader::read_group(const XmlElement& el) {
    StackupGroup group;
    group.name = text_or_empty(el, "GroupName");
    group.thickness = number_of(el, "GroupThickness");
    for (const XmlElement* l : el.children_named("Layer"))
        group.layers.push_back(read_layer(*l));
    group.attributes = el.attributes;
    return group;
}

LayerBuildUp StackupReader::read_build_up(const XmlElement& el) {
    LayerBuildUp b;
    b.name = text_or_empty(el, "StackupName");
    b.thickness = number_of(el, "StackupThickness");
    for (const XmlElement* g : el.children_named("Group"))
        b.groups.push_back(read_group(*g));
    b.attributes = el.attributes;
    return b;
}

StackupSection StackupReader::read_section(const XmlElement& el) {
    StackupSection s;
    for (const XmlElement* specs : el.children_named("Specs"))
        for (const XmlElement* spec : specs->children_named("Spec"))
            s.specs.push_back(read_spec(*spec));
    // Only the first Stackup child is read, and further ones are ignored without a finding.
    // Without one, the section is still returned with no build-up.
    if (const XmlElement* b = el.first_child("Stackup")) {
        s.build_up = read_build_up(*b);
    } else {
        findings_.warning("stackup.no_stackup", file_, el.line,
                          fmt::format("Stack-up section <{}> contains no layer build-up", el.name));
    }
    s.company_name = text_of(el, "CompanyName");
    s.attributes = el.attributes;
    return s;
}

} // namespace

std::optional<StackupFile> read_stackup(std::string_view text, std::string_view file, Diagnostics& findings) {
    auto root = read_xml(text, file, findings);
    if (!root) return std::nullopt;
    // Repeated findings are thinned out like those of the XML reader.
    FindingSink sink(findings);
    if (root->local_name() != "StackupFile")
        sink.warning("stackup.root", file, root->line,
                     fmt::format("This does not look like a stack-up file: it starts with <{}> instead of "
                                 "<StackupFile>",
                                 root->name));

    StackupReader reader(file, sink);
    StackupFile out;
    // The warning points at the second EdaData; third and later ones are not reported separately.
    auto eda = root->children_named("EdaData");
    if (eda.size() >= 2)
        sink.warning("stackup.multiple_eda", file, eda[1]->line,
                     "The stack-up file has more than one design section; only the first is used");
    // No EdaData leaves eda empty, with no finding.
    if (!eda.empty()) out.eda = reader.read_section(*eda[0]);
    for (const XmlElement* s : root->children_named("SupplierData"))
        out.suppliers.push_back(reader.read_section(*s));
    // Units wins over DefaultUnits; the text is kept as written, with no check against MM or INCH.
    if (const std::string* u = root->find_attribute("Units"))
        out.units = *u;
    else if (const std::string* d = root->find_attribute("DefaultUnits"))
        out.units = *d;
    // Moved only after the sections, which were read through pointers into this tree, are done;
    // their records hold copies.
    out.root = std::move(*root);
    sink.finish();
    return out;
}

} // namespace tarvek::odb
