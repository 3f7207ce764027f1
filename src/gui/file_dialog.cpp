#include "file_dialog.hpp"

#include <filesystem>
#include <system_error>

#include <FL/Fl_Native_File_Chooser.H>
#include <FL/fl_ask.H>

namespace quarn::gui {
namespace {

// Without a folder to start in, the GTK dialog refuses an offered name until the user has
// picked one; the program's working folder is the natural start.
void startInWorkingFolder(Fl_Native_File_Chooser& chooser) {
    std::error_code error;
    const std::string folder = std::filesystem::current_path(error).string();
    if (!error) {
        chooser.directory(folder.c_str());
    }
}

// Shows `chooser`: the chosen path, or nothing.
std::optional<std::string> ask(Fl_Native_File_Chooser& chooser) {
    if (chooser.show() != 0) { // 1: cancelled, -1: the dialog failed
        return std::nullopt;
    }
    const char* chosen = chooser.filename();
    if (chosen == nullptr || *chosen == '\0') {
        return std::nullopt;
    }
    return std::string(chosen);
}

} // namespace

std::optional<std::string> askNativeSavePath(const SaveQuestion& question) {
    Fl_Native_File_Chooser chooser;
    chooser.title(question.title);
    chooser.type(Fl_Native_File_Chooser::BROWSE_SAVE_FILE);
    chooser.filter(question.filter);
    chooser.options(Fl_Native_File_Chooser::SAVEAS_CONFIRM);
    startInWorkingFolder(chooser);
    chooser.preset_file(question.presetName.c_str());
    return ask(chooser);
}

std::optional<std::string> askNativeOpenPath(const SaveQuestion& question) {
    Fl_Native_File_Chooser chooser;
    chooser.title(question.title);
    chooser.type(Fl_Native_File_Chooser::BROWSE_FILE);
    chooser.filter(question.filter);
    startInWorkingFolder(chooser);
    return ask(chooser);
}

void alertCouldNotWrite(const std::string& path) {
    // The path is an argument, never part of the format.
    fl_alert("Could not write: %s", path.c_str());
}

} // namespace quarn::gui
