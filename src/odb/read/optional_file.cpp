/*
 * Fetches a file that may be absent from the container, and picks the units that the step and
 * layer readers use.
 */
#include "odb/read/optional_file.h"

#include <utility>

#include <fmt/format.h>

#include "odb/read/info.h"

namespace tarvek::odb {

std::optional<OptionalFileText> read_optional_file(const Container& container, std::string_view path,
                                                   Diagnostics& findings) {
    // find_entry supplies the name the entry really has, and findings use that name instead of the
    // requested path.
    std::optional<std::string> held = container.find_entry(path);
    if (!held) return std::nullopt;
    Result<SharedText, OdbError> text = container.read_text_shared(path, findings);
    if (!text) {
        // A NotFound error while reading is treated the same as a missing entry, so it raises no
        // finding.
        if (text.error().kind != OdbError::Kind::NotFound)
            push_error(findings, "model.unreadable", path, std::nullopt,
                       fmt::format("Could not read the file: {}", text.error().text()));
        return std::nullopt;
    }
    return OptionalFileText{text->text, std::move(*held), std::move(text->holder)};
}

FileUnits reading_units(const std::optional<MiscInfo>& info) {
    return info && info->units == FileUnits::Mm ? FileUnits::Mm : FileUnits::Inch;
}

} // namespace tarvek::odb
