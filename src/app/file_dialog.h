#pragma once
// Native file dialogs: the desktop portal's file chooser over the session bus, and where no portal
// answers, zenity started with an argument vector. Both block the calling (UI) thread until the user
// has chosen or cancelled.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tarvek::ui {
class UiCtx;
}

namespace tarvek::app {

// A named filter: extensions without the dot; "*" matches every file.
struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;
};

enum class FileDialogKind : std::uint8_t { OpenFile, OpenFolder, SaveFile };

struct FileDialogRequest {
    FileDialogKind kind = FileDialogKind::OpenFile;
    std::string title;
    std::vector<FileFilter> filters;
    std::string suggested_name; // SaveFile only
};

// The chosen path, none when the user cancelled, or why no dialog could be shown.
using FileDialogResult = Result<std::optional<std::filesystem::path>, std::string>;
using FileChooser = std::function<FileDialogResult(const FileDialogRequest&)>;

// Shows a dialog through the chooser in place: the native one unless a test put its own there.
FileDialogResult choose_file(const FileDialogRequest& request);
// The same from a frame of the window: the input that reaches the window while the dialog holds the
// frame is dropped (ui::UiCtx::note_modal_dialog).
FileDialogResult choose_file(ui::UiCtx& ui, const FileDialogRequest& request);
// Replaces the chooser (an empty function restores the native one).
void set_file_chooser(FileChooser chooser);

// The native chooser: the portal, then zenity.
FileDialogResult native_file_dialog(const FileDialogRequest& request);

// How the portal attempt ended: answered (a path or a cancel), or no portal to ask.
struct PortalOutcome {
    bool answered = false;
    std::optional<std::filesystem::path> path;
    std::string why; // when not answered
};
// The portal's file chooser on the bus at `bus_address` (empty: the session bus), for the window
// `parent` ("x11:<hex id>", or empty).
PortalOutcome portal_file_dialog(const FileDialogRequest& request, const std::string& parent,
                                 const std::string& bus_address = {});

// zenity's arguments for the request (without the program name), modal over the X window `parent`
// when it is not 0.
std::vector<std::string> zenity_arguments(const FileDialogRequest& request, unsigned long parent = 0);
// Runs `program` (looked up in PATH) with the arguments: the path it printed, none when cancelled, or
// an error when it could not be started or failed. What it writes to its standard error (GTK's
// warnings) is kept from the terminal: its last line is part of a failure's text.
FileDialogResult zenity_file_dialog(const FileDialogRequest& request, const std::string& program = "zenity",
                                    unsigned long parent = 0);

// The local path of a "file://" URI (percent escapes decoded); none for other schemes, remote hosts or
// bad escapes.
std::optional<std::filesystem::path> path_of_file_uri(std::string_view uri);

// The X window id of the application's window (0 without one), and the portal's parent-window text
// for it: "x11:<hex id>", or empty.
unsigned long parent_window_id();
std::string parent_window_handle();

} // namespace tarvek::app
