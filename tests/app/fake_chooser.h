#pragma once
// A file chooser for whole-frame tests: answers from a list (cancels once it is empty) and keeps
// every request it was shown; the native chooser is back when it goes.

#include <filesystem>
#include <optional>
#include <vector>

#include "app/file_dialog.h"

namespace tarvek::app::testing {

struct FakeChooser {
    std::vector<FileDialogRequest> asked;
    std::vector<std::optional<std::filesystem::path>> answers;
    FakeChooser() {
        set_file_chooser([this](const FileDialogRequest& q) -> FileDialogResult {
            asked.push_back(q);
            if (answers.empty()) return std::optional<std::filesystem::path>{};
            auto a = answers.front();
            answers.erase(answers.begin());
            return a;
        });
    }
    ~FakeChooser() { set_file_chooser({}); }
    FakeChooser(const FakeChooser&) = delete;
    FakeChooser& operator=(const FakeChooser&) = delete;
};

} // namespace tarvek::app::testing
