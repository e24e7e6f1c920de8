#pragma once
// Cuts a fuzz input into the files of a small design held in memory. The text before the first header
// line becomes `first_name`; every line "@@ PATH" starts a file that runs to the next header, PATH
// relative to steps/pcb/ or, when it begins with '/', to the design root. A path naming one of the fixed
// files replaces it. At most `max_files` files in all.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "odb/container/container.h"

namespace tarvek::fuzz {

inline std::vector<odb::Container::MemoryFile>
split_design_files(std::vector<odb::Container::MemoryFile> files, std::string_view input, std::string name,
                   std::size_t max_files) {
    std::size_t start = 0, pos = 0;
    auto close = [&](std::size_t end) {
        if (files.size() >= max_files) return;
        odb::Bytes text(input.substr(start, end - start));
        for (auto& f : files)
            if (f.name == name) {
                f.bytes = std::move(text);
                return;
            }
        files.push_back({name, std::move(text)});
    };
    while (pos <= input.size()) {
        std::size_t eol = input.find('\n', pos);
        if (eol == std::string_view::npos) eol = input.size();
        const std::string_view line = input.substr(pos, eol - pos);
        if (line.starts_with("@@ ")) {
            close(pos);
            const std::string_view path = line.substr(3);
            name = path.starts_with('/') ? std::string(path.substr(1)) : "steps/pcb/" + std::string(path);
            start = eol + 1 > input.size() ? input.size() : eol + 1;
        }
        pos = eol + 1;
    }
    close(input.size());
    return files;
}

} // namespace tarvek::fuzz
