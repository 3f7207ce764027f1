#include "file_dialog.hpp"

#include <FL/Fl_Native_File_Chooser.H>
#include <FL/fl_ask.H>

#include "platform/files.hpp"

namespace quarn::gui {
namespace {

DialogFolders dialogFolders;
std::function<void(bool)> dialogOpenChanged;
int openDialogs = 0;

// Without a folder to start in, the GTK dialog refuses an offered name until the user has
// picked one: the remembered folder, else the program's working folder.
void startIn(Fl_Native_File_Chooser& chooser, const SaveQuestion& question) {
    const std::string folder = startFolder(question);
    if (!folder.empty()) {
        chooser.directory(folder.c_str());
    }
}

// Shows `chooser`: the chosen path, or nothing. The folder of a chosen path is remembered.
std::optional<std::string> ask(Fl_Native_File_Chooser& chooser, const SaveQuestion& question) {
    int shown = 0;
    {
        const DialogOpen open;
        shown = chooser.show();
    }
    if (shown != 0) { // 1: cancelled, -1: the dialog failed
        return std::nullopt;
    }
    const char* chosen = chooser.filename();
    if (chosen == nullptr || *chosen == '\0') {
        return std::nullopt;
    }
    rememberFolderOf(question, chosen);
    return std::string(chosen);
}

} // namespace

void useDialogFolders(DialogFolders folders) {
    dialogFolders = std::move(folders);
}

// Paths are UTF-8 both ways (FLTK's choosers take and give UTF-8 on every system), so the
// folders go through the program's UTF-8 file calls, never through the ANSI code page.
std::string startFolder(const SaveQuestion& question) {
    const std::string remembered = question.purpose != nullptr && dialogFolders.folderFor
                                       ? dialogFolders.folderFor(question.purpose)
                                       : std::string();
    return chooseStartFolder(remembered, platform::workingFolder(), platform::documentsFolder(),
                             platform::isFolder, platform::isWritableFolder);
}

std::string chooseStartFolder(const std::string& remembered, const std::string& working,
                              const std::string& documents, const FolderTest& isFolder,
                              const FolderTest& isWritable) {
    if (!remembered.empty() && isFolder(remembered)) {
        return remembered;
    }
    if (!working.empty() && isWritable(working)) {
        return working;
    }
    if (!documents.empty() && isFolder(documents)) {
        return documents;
    }
    return working;
}

void rememberFolderOf(const SaveQuestion& question, const std::string& chosen) {
    if (question.purpose == nullptr || !dialogFolders.remember) {
        return;
    }
    const std::string folder = platform::folderOf(chosen);
    if (!folder.empty()) {
        dialogFolders.remember(question.purpose, folder);
    }
}

void whileDialogOpen(std::function<void(bool open)> changed) {
    dialogOpenChanged = std::move(changed);
}

DialogOpen::DialogOpen() {
    if (openDialogs++ == 0 && dialogOpenChanged) {
        dialogOpenChanged(true);
    }
}

DialogOpen::~DialogOpen() {
    if (--openDialogs == 0 && dialogOpenChanged) {
        dialogOpenChanged(false);
    }
}

std::optional<std::string> askNativeSavePath(const SaveQuestion& question) {
    Fl_Native_File_Chooser chooser;
    chooser.title(question.title);
    chooser.type(Fl_Native_File_Chooser::BROWSE_SAVE_FILE);
    chooser.filter(question.filter);
    chooser.options(Fl_Native_File_Chooser::SAVEAS_CONFIRM);
    startIn(chooser, question);
    chooser.preset_file(question.presetName.c_str());
    return ask(chooser, question);
}

std::optional<std::string> askNativeOpenPath(const SaveQuestion& question) {
    Fl_Native_File_Chooser chooser;
    chooser.title(question.title);
    chooser.type(Fl_Native_File_Chooser::BROWSE_FILE);
    chooser.filter(question.filter);
    startIn(chooser, question);
    return ask(chooser, question);
}

void alertCouldNotWrite(const std::string& path, polling::WriteResult why) {
    // The text is an argument, never part of the format.
    const DialogOpen open;
    fl_alert("%s", polling::couldNotWriteText(path, why).c_str());
}

} // namespace quarn::gui
