#pragma once
// Small ODB++ designs held in memory, for tests of the design, step and layer readers. A builder
// collects {path -> text} and hands the files to Container::from_files:
//
//     DesignBuilder b = minimal_design();                 // matrix, misc/info, font, one step
//     b.file("misc/attrlist", "UNITS=MM\n.comment=x\n");
//     b.remove("fonts/standard");
//     odb::Container c = b.build();                        // fails the test when it cannot be built
//
// Files are kept in path order; a root prefix ("job/") can be set to test designs inside a folder.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "odb/container/container.h"
#include "odb/read/design.h"

namespace tarvek::test {

// One LAYER block of the matrix the builder writes.
struct LayerSpec {
    std::string name;
    std::string type = "SIGNAL";
    std::string context = "BOARD";
    std::string polarity = "POSITIVE";
};

// The text of a matrix/matrix with the given steps (columns 1, 2, ...) and layers (rows 1, 2, ...).
std::string matrix_text(const std::vector<std::string>& steps, const std::vector<LayerSpec>& layers);

// A misc/info naming the units (left out when `units` is empty) and ODB++ version 8.1.
std::string info_text(std::string_view units = "MM");

// A font of one character with one stroke and its size.
std::string font_text();

class DesignBuilder {
public:
    // Adds or replaces a file; `path` is relative to the design root.
    DesignBuilder& file(const std::string& path, std::string text);
    // Removes a file; nothing when it is not there.
    DesignBuilder& remove(const std::string& path);
    // Writes matrix/matrix.
    DesignBuilder& matrix(const std::vector<std::string>& steps, const std::vector<LayerSpec>& layers);
    // Adds steps/<name>/stephdr (and nothing else of the step).
    DesignBuilder& step_header(const std::string& step, std::string text = "UNITS=MM\n");
    // Puts every file below `prefix` ("job/"); empty: the files are at the top.
    DesignBuilder& root(std::string prefix);

    bool has(const std::string& path) const { return files_.count(path) != 0; }
    const std::map<std::string, std::string>& files() const { return files_; }

    // The files as Container::from_files takes them.
    std::vector<odb::Container::MemoryFile> memory_files() const;
    tarvek::Result<odb::Container, odb::OdbError> container(const odb::ContainerLimits& limits = {}) const;
    // container(), failing the current test (and giving an empty container) when it cannot be built.
    odb::Container build(const odb::ContainerLimits& limits = {}) const;

private:
    std::map<std::string, std::string> files_; // path below the root -> text
    std::string root_;                         // prefix of every path, ending in '/' or empty
};

// One step "pcb" (matrix name PCB) with a header, the top and bottom signal layers, misc/info in
// millimetres and a font: a design that opens without findings.
DesignBuilder minimal_design();

// The built design opened with `limits`; fails the current test (and gives an empty design) when it
// does not open.
odb::OdbDesign open_ok(const DesignBuilder& b, const odb::ContainerLimits& limits = {});

} // namespace tarvek::test
