#pragma once
// Saving the review as a project file and the file dialogs of opening: the App's operations are
// declared in app.h; this header holds the pieces without an App.

#include <string>
#include <string_view>

#include "app/busy.h"
#include "app/file_dialog.h"

namespace tarvek::app {

// A project name as a file name: letters and digits of any script, space, '-', '.' and '_' stay, every
// other character becomes '_'; then white space and dots are trimmed from both ends; "review" when
// nothing is left.
std::string safe_file_name(std::string_view text);

// The requests of the application's dialogs. Opening a revision to compare with is titled for that.
FileDialogRequest open_design_request(bool folder, JobPurpose purpose = JobPurpose::Open);
FileDialogRequest add_model_request();
FileDialogRequest save_project_request(std::string_view project_name);

} // namespace tarvek::app
