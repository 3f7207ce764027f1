#include "save_dialog.hpp"

#include <filesystem>
#include <system_error>

#include <FL/Fl_Native_File_Chooser.H>
#include <FL/fl_ask.H>

namespace quarn::gui {

std::optional<std::string> askNativeSavePath(const SaveQuestion& question) {
    Fl_Native_File_Chooser chooser;
    chooser.title(question.title);
    chooser.type(Fl_Native_File_Chooser::BROWSE_SAVE_FILE);
    chooser.filter(question.filter);
    chooser.options(Fl_Native_File_Chooser::SAVEAS_CONFIRM);
    // Without a folder to start in, the GTK dialog refuses the offered name until the user has
    // picked one; the program's working folder is the natural start.
    std::error_code error;
    const std::string folder = std::filesystem::current_path(error).string();
    if (!error) {
        chooser.directory(folder.c_str());
    }
    chooser.preset_file(question.presetName.c_str());
    if (chooser.show() != 0) { // 1: cancelled, -1: the dialog failed
        return std::nullopt;
    }
    const char* chosen = chooser.filename();
    if (chosen == nullptr || *chosen == '\0') {
        return std::nullopt;
    }
    return std::string(chosen);
}

void alertCouldNotWrite(const std::string& path) {
    // The path is an argument, never part of the format.
    fl_alert("Could not write: %s", path.c_str());
}

} // namespace quarn::gui
