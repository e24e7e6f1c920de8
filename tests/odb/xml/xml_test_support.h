#pragma once
// Findings of the XML readers as one line of text each, so that a test can compare a whole list at
// once: "xml.bad@12: message" (line "-" when absent).

#include <string>
#include <vector>

#include "odb/diagnostic.h"

namespace tarvek::odb::test_xml {

inline std::vector<std::string> describe(const Diagnostics& list) {
    std::vector<std::string> out;
    for (const auto& d : list)
        out.push_back(std::string(d.id) + "@" + (d.line ? std::to_string(*d.line) : "-") + ": " + d.message);
    return out;
}

using Lines = std::vector<std::string>;

} // namespace tarvek::odb::test_xml
