#pragma once
// "Where should this file go?" and "Which file?" behind a small seam: the program asks the
// native file dialog, tests answer with a path of their own. The same for the alert after a
// failed write. Every file dialog of the program goes through here.

#include <functional>
#include <optional>
#include <string>

#include "polling/write_result.hpp"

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
// Tells the user that `path` could not be written, and why.
using WriteFailureAlert = std::function<void(const std::string& path, polling::WriteResult why)>;

// The native save dialog, asking before it overwrites an existing file.
std::optional<std::string> askNativeSavePath(const SaveQuestion& question);
// The native dialog that picks an existing file to open (presetName is not used).
std::optional<std::string> askNativeOpenPath(const SaveQuestion& question);
// fl_alert "Could not write: <path>" and the reason the system gave on the next line.
void alertCouldNotWrite(const std::string& path, polling::WriteResult why);

// Where each purpose's dialog starts: the folder a file of that purpose was last chosen in.
// The program's settings keep them; without these (tests) every dialog starts as if none was
// remembered, and so does a remembered folder that no longer exists (see chooseStartFolder).
struct DialogFolders {
    std::function<std::string(const char* purpose)> folderFor;
    std::function<void(const char* purpose, const std::string& folder)> remember;
};
void useDialogFolders(DialogFolders folders);
// The folder the dialog for `question` starts in: chooseStartFolder over the remembered one,
// the working folder and the user's documents folder.
std::string startFolder(const SaveQuestion& question);
// Where a dialog starts: the folder remembered for its purpose while it exists; else the
// working folder when a file can be written there; else (Ondrix started from the read-only
// Program Files) the user's documents folder when it exists; else the working folder.
using FolderTest = std::function<bool(const std::string& folder)>;
std::string chooseStartFolder(const std::string& remembered, const std::string& working,
                              const std::string& documents, const FolderTest& isFolder,
                              const FolderTest& isWritable);
// Remembers the folder of `chosen` for the question's purpose.
void rememberFolderOf(const SaveQuestion& question, const std::string& chosen);

// While a dialog of the program is open, the dialog's own event loop runs (GTK's, Windows',
// or FLTK's for its own chooser and the alert), not the polling cycle's: `changed(true)` is
// called as the first dialog opens and `changed(false)` when the last one has closed, so that
// the cycle can keep itself going meanwhile. The polling cycle runs on: what a file is made of
// should be taken before the dialog is shown, or read knowing that it may have moved on.
void whileDialogOpen(std::function<void(bool open)> changed);
// Marks a dialog as open for its lifetime (the file dialogs and the alert above use it; so
// must any other loop that is not FLTK's: FLTK's own menus and message windows are found by
// the polling cycle as they hold the event loop, see gui/shell/event_loop.hpp).
class DialogOpen {
public:
    DialogOpen();
    ~DialogOpen();
    DialogOpen(const DialogOpen&) = delete;
    DialogOpen& operator=(const DialogOpen&) = delete;
};

} // namespace quarn::gui
