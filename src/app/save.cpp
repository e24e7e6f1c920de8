/*
 * Builds the file-dialog requests for opening or comparing a design, adding a 3D model and saving
 * a project, and turns a project name into a safe suggested file name. save_project_request is the
 * only caller of safe_file_name shown here; it appends the project extension to that function's
 * result.
 */
#include "app/save.h"

#include <fmt/format.h>

#include "base/text.h"

namespace tarvek::app {

// [SECTION] Names and requests

std::string safe_file_name(std::string_view text) {
    // Maps each UTF-8 character in turn. For example, "Board: v2/rev.A" becomes "Board_ v2_rev.A",
    // because ':' and '/' are replaced.
    std::string mapped;
    for (std::size_t i = 0; i < text.size();) {
        char32_t c = 0;
        std::size_t bad = 0;
        const std::size_t n = decode_utf8(text, i, &c, &bad);
        if (n == 0) {
            mapped += '_'; // an invalid sequence is no character worth keeping
            i += bad;
            continue;
        }
        if (is_unicode_alphanumeric(c) || c == ' ' || c == '-' || c == '.' || c == '_')
            mapped.append(text.substr(i, n));
        else
            mapped += '_';
        i += n;
    }
    // Trims white space first, then strips dots, so " ..x.. " gives "x".
    std::string_view t = trim_unicode(mapped);
    while (!t.empty() && t.front() == '.')
        t.remove_prefix(1);
    while (!t.empty() && t.back() == '.')
        t.remove_suffix(1);
    // Falls back to "review" for input such as "..." that strips to nothing.
    return t.empty() ? std::string("review") : std::string(t);
}

// A folder request carries no filters, only its kind and title.
FileDialogRequest open_design_request(bool folder, JobPurpose purpose) {
    const bool compare = purpose == JobPurpose::Compare;
    FileDialogRequest q;
    if (folder) {
        q.kind = FileDialogKind::OpenFolder;
        q.title = compare ? "Compare with an ODB++ folder" : "Open ODB++ folder";
        return q;
    }
    q.kind = FileDialogKind::OpenFile;
    q.title = compare ? "Compare with another revision" : "Open design or project";
    q.filters = {{"ODB++ or Tarvek++ project", {"zip", "tgz", "gz", "tar", "tarvekpp"}},
                 {"All files", {"*"}}};
    return q;
}

// The dialog kind is left at FileDialogRequest's default.
FileDialogRequest add_model_request() {
    FileDialogRequest q;
    q.title = "Add 3D model";
    q.filters = {{"STEP", {"step", "stp"}}, {"All files", {"*"}}};
    return q;
}

FileDialogRequest save_project_request(std::string_view project_name) {
    FileDialogRequest q;
    q.kind = FileDialogKind::SaveFile;
    q.title = "Save project";
    q.filters = {{"Tarvek++ project", {"tarvekpp"}}};
    q.suggested_name = fmt::format("{}.tarvekpp", safe_file_name(project_name));
    return q;
}

} // namespace tarvek::app
