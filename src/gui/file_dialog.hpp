#pragma once
// "Where should this file go?" and "Which file?" behind a small seam: the program asks the
// native file dialog, tests answer with a path of their own. The same for the alert after a
// failed write. Every file dialog of the program goes through here.

#include <functional>
#include <optional>
#include <string>

namespace quarn::gui {

struct SaveQuestion {
    const char* title;  // dialog title
    const char* filter; // FLTK filter, e.g. "CSV\t*.csv\n"
    std::string presetName;
    // Which of the program's file dialogs this is ("csv-log", "error-log", ...), so that each
    // can start in the folder it was last used in; nullptr: the working folder.
    const char* purpose = nullptr;
};

// The chosen path, or nothing when the user cancelled or the dialog failed.
using PathChooser = std::function<std::optional<std::string>(const SaveQuestion&)>;
// Tells the user that `path` could not be written.
using WriteFailureAlert = std::function<void(const std::string& path)>;

// The native save dialog, asking before it overwrites an existing file.
std::optional<std::string> askNativeSavePath(const SaveQuestion& question);
// The native dialog that picks an existing file to open (presetName is not used).
std::optional<std::string> askNativeOpenPath(const SaveQuestion& question);
// fl_alert "Could not write: <path>".
void alertCouldNotWrite(const std::string& path);

} // namespace quarn::gui
