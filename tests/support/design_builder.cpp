/*
 * Builds ODB++ design files as text in memory and turns them into a container or an opened design
 * for tests. Free functions write the matrix, info and font text. The builder keeps a path-to-text
 * map, and memory_files adds the root prefix to each path before Container::from_files reads them.
 * build and open_ok turn a failed build or open into a test failure and an empty result, so the
 * test keeps running.
 */
#include "support/design_builder.h"

#include <utility>

#include <gtest/gtest.h>

namespace tarvek::test {

// Steps get COL 1, 2, ... and layers ROW 1, 2, ... in vector order: one step and two layers give
// one STEP block with COL=1 and LAYER blocks with ROW=1 and ROW=2.
std::string matrix_text(const std::vector<std::string>& steps, const std::vector<LayerSpec>& layers) {
    std::string out;
    for (std::size_t i = 0; i < steps.size(); ++i)
        out += "STEP {\n    COL=" + std::to_string(i + 1) + "\n    NAME=" + steps[i] + "\n}\n\n";
    for (std::size_t i = 0; i < layers.size(); ++i) {
        const LayerSpec& l = layers[i];
        out += "LAYER {\n    ROW=" + std::to_string(i + 1) + "\n    CONTEXT=" + l.context +
               "\n    TYPE=" + l.type + "\n    NAME=" + l.name + "\n    POLARITY=" + l.polarity + "\n}\n\n";
    }
    return out;
}

std::string info_text(std::string_view units) {
    std::string out = "JOB_NAME=test\n";
    // Empty units leave out the whole UNITS line, not just its value.
    if (!units.empty()) out += "UNITS=" + std::string(units) + "\n";
    out += "ODB_VERSION_MAJOR=8\nODB_VERSION_MINOR=1\nCREATION_DATE=20240131.120000\n"
           "SAVE_DATE=20240131.120000\n";
    return out;
}

std::string font_text() {
    return "XSIZE 0.3\nYSIZE 0.4\nOFFSET 0\nCHAR A\nLINE 0 0 0.3 0.4 P R 0.012\nECHAR\n";
}

DesignBuilder& DesignBuilder::file(const std::string& path, std::string text) {
    files_[path] = std::move(text);
    return *this;
}

DesignBuilder& DesignBuilder::remove(const std::string& path) {
    files_.erase(path);
    return *this;
}

DesignBuilder& DesignBuilder::matrix(const std::vector<std::string>& steps,
                                     const std::vector<LayerSpec>& layers) {
    return file("matrix/matrix", matrix_text(steps, layers));
}

DesignBuilder& DesignBuilder::step_header(const std::string& step, std::string text) {
    return file("steps/" + step + "/stephdr", std::move(text));
}

DesignBuilder& DesignBuilder::root(std::string prefix) {
    // Adds the slash so that root_ + path gives one separator: "job" becomes "job/", while an
    // empty prefix stays empty and leaves the files at the top.
    if (!prefix.empty() && prefix.back() != '/') prefix += '/';
    root_ = std::move(prefix);
    return *this;
}

std::vector<odb::Container::MemoryFile> DesignBuilder::memory_files() const {
    std::vector<odb::Container::MemoryFile> out;
    out.reserve(files_.size());
    // The prefix is added here rather than when a file is stored, so root() may be called before
    // or after file(). Output follows the map's path order.
    for (const auto& [path, text] : files_)
        out.push_back({root_ + path, text});
    return out;
}

tarvek::Result<odb::Container, odb::OdbError>
DesignBuilder::container(const odb::ContainerLimits& limits) const {
    return odb::Container::from_files(memory_files(), limits);
}

odb::Container DesignBuilder::build(const odb::ContainerLimits& limits) const {
    auto c = container(limits);
    if (!c) {
        ADD_FAILURE() << "the test design could not be built: " << c.error().text();
        return odb::Container();
    }
    return std::move(c).value();
}

DesignBuilder minimal_design() {
    DesignBuilder b;
    // Only the layer names are given, so each layer takes the LayerSpec defaults for type, context
    // and polarity.
    b.matrix({"PCB"}, {{"TOP"}, {"BOTTOM"}});
    b.file("misc/info", info_text("MM"));
    b.file("fonts/standard", font_text());
    b.step_header("pcb");
    return b;
}

odb::OdbDesign open_ok(const DesignBuilder& b, const odb::ContainerLimits& limits) {
    // The same limits apply both to building the container and to opening the design.
    auto d = odb::OdbDesign::open(b.build(limits), limits);
    if (!d) {
        ADD_FAILURE() << "the design did not open: " << d.error().text();
        return odb::OdbDesign{};
    }
    return std::move(d).value();
}

} // namespace tarvek::test
