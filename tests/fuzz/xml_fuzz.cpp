// Any bytes through the XML reader and the three readers built on it. Beyond not crashing: every
// finding has an XML or reader id and a line inside the text, the tree never nests deeper than the
// limit allows, and the readers see the same tree and XML findings as read_xml alone.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "odb/xml/impedance.h"
#include "odb/xml/metadata.h"
#include "odb/xml/stackup.h"
#include "odb/xml/xml.h"

using namespace tarvek::odb;

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

std::size_t depth_of(const XmlElement& el) {
    std::size_t deepest = 0;
    for (const auto& c : el.children)
        deepest = std::max(deepest, depth_of(c));
    return deepest + 1;
}

void check_findings(const Diagnostics& list, std::uint64_t lines) {
    for (const auto& d : list) {
        check(d.file == "f.xml");
        check(d.line.value_or(1) >= 1 && d.line.value_or(1) <= lines);
        check(d.id.find('.') != std::string_view::npos);
        check(!d.message.empty());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::uint64_t lines = std::uint64_t(std::count(text.begin(), text.end(), '\n')) + 1;

    Diagnostics xml_findings;
    auto root = read_xml(text, "f.xml", xml_findings);
    check_findings(xml_findings, lines);
    for (const auto& d : xml_findings)
        check(d.id.starts_with("xml."));
    check(root.has_value() == std::none_of(xml_findings.begin(), xml_findings.end(),
                                           [](const Diagnostic& d) { return d.id == "xml.empty"; }));
    if (root) check(depth_of(*root) <= kXmlMaxDepth + 1);

    // Each reader reports the XML findings first, then its own.
    auto same_start = [&](const Diagnostics& list) {
        check(list.size() >= xml_findings.size());
        check(std::equal(xml_findings.begin(), xml_findings.end(), list.begin()));
        check_findings(list, lines);
    };
    Diagnostics s;
    auto stackup = read_stackup(text, "f.xml", s);
    same_start(s);
    check(stackup.has_value() == root.has_value());
    if (stackup) check(stackup->root == *root);

    Diagnostics i;
    auto impedance = read_impedance(text, "f.xml", i);
    same_start(i);
    check(impedance.has_value() == root.has_value());

    Diagnostics m;
    auto metadata = read_metadata(text, "f.xml", m);
    same_start(m);
    check(metadata.has_value() == root.has_value());

    (void)decode_xml_references(text.substr(0, 4096));
    return 0;
}
