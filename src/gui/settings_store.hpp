#pragma once
// The settings file: FLTK's Fl_Preferences in the user's settings folder (on Linux
// ~/.config/quarn/ondrix.prefs, on Windows %APPDATA%\quarn\ondrix.prefs), numbers in the C
// locale. A thin adapter: it hands every entry as text to polling::settingsFrom, which decides
// what is taken, and writes polling::entriesOf back whole. A file that cannot be read gives
// the defaults; a write that fails is left at that (the program runs on, nothing is shown) and
// tried again with the next change.

#include <memory>
#include <string>

#include "gui/shell/settings.hpp"

class Fl_Preferences;

namespace quarn::gui {

class SettingsStore {
public:
    // The user's settings file.
    static std::unique_ptr<SettingsStore> forUser();
    // The file ondrix.prefs in `folder` (tests point it at a folder of their own).
    static std::unique_ptr<SettingsStore> inFolder(const std::string& folder);
    // The defaults, and no file read or written (--fresh).
    static std::unique_ptr<SettingsStore> fresh();

    ~SettingsStore();
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    // What was read at the start, with every change since.
    const polling::Settings& settings() const { return settings_; }
    // Keeps `next` and writes the file when it differs from what is kept; true when the file
    // was written (or there is none, for a fresh start).
    bool update(const polling::Settings& next);
    // Writes what is kept; true when it was written.
    bool write();
    // The file's path; empty for a fresh start.
    const std::string& path() const { return path_; }

private:
    explicit SettingsStore(std::unique_ptr<Fl_Preferences> preferences);

    std::unique_ptr<Fl_Preferences> preferences_;
    polling::Settings settings_;
    std::string path_;
};

} // namespace quarn::gui
