/*
 * Connects the settings file to polling::Settings. The constructor reads every root entry as text
 * and lets settingsFrom build the settings. update writes only on a change, and write replaces the
 * whole file content with entriesOf. A store made by fresh has no Fl_Preferences, so it reads
 * defaults and every write reports success without touching a file.
 */
#include "settings_store.hpp"

#include <cstdlib>

#include <FL/Fl_Preferences.H>

namespace quarn::gui {

namespace {

constexpr const char* vendor = "quarn";
constexpr const char* application = "ondrix";

// Every entry of the root group as text; groups (none are written) are left out.
polling::SettingsEntries entriesIn(Fl_Preferences& preferences) {
    polling::SettingsEntries entries;
    const int count = preferences.entries();
    for (int i = 0; i < count; ++i) {
        const char* key = preferences.entry(i);
        // An entry without a key is skipped.
        if (key == nullptr) {
            continue;
        }
        char* value = nullptr;
        // This overload of get allocates the value with malloc, so it is freed right after being
        // copied into the map.
        preferences.get(key, value, "");
        if (value != nullptr) {
            entries.emplace(key, value);
            std::free(value);
        }
    }
    return entries;
}

} // namespace

std::unique_ptr<SettingsStore> SettingsStore::forUser() {
    // USER_L is FLTK's user folder with numbers in the C locale, as inFolder asks for explicitly.
    return std::unique_ptr<SettingsStore>(new SettingsStore(
        std::make_unique<Fl_Preferences>(Fl_Preferences::USER_L, vendor, application)));
}

std::unique_ptr<SettingsStore> SettingsStore::inFolder(const std::string& folder) {
    return std::unique_ptr<SettingsStore>(new SettingsStore(std::make_unique<Fl_Preferences>(
        folder.c_str(), vendor, application, Fl_Preferences::C_LOCALE)));
}

std::unique_ptr<SettingsStore> SettingsStore::fresh() {
    return std::unique_ptr<SettingsStore>(new SettingsStore(nullptr));
}

SettingsStore::SettingsStore(std::unique_ptr<Fl_Preferences> preferences)
    : preferences_(std::move(preferences)) {
    if (preferences_ == nullptr) {
        return;
    }
    char name[2048] = "";
    // When FLTK cannot name the file, path_ stays empty, as for a fresh start.
    if (preferences_->filename(name, sizeof name) != Fl_Preferences::UNKNOWN_ROOT_TYPE) {
        path_ = name;
    }
    settings_ = polling::settingsFrom(entriesIn(*preferences_));
}

SettingsStore::~SettingsStore() {
    if (preferences_ != nullptr) {
        // Everything was written when it changed; a write that failed is not forced at exit.
        preferences_->flush();
    }
}

bool SettingsStore::update(const polling::Settings& next) {
    // Equal settings return true without writing, even when the last write failed. A failed write
    // is therefore retried only with the next change.
    if (next == settings_) {
        return true;
    }
    settings_ = next;
    return write();
}

bool SettingsStore::write() {
    if (preferences_ == nullptr) {
        return true;
    }
    // Clearing first removes keys that entriesOf no longer produces, so the file holds exactly the
    // kept settings.
    preferences_->delete_all_entries();
    preferences_->delete_all_groups();
    for (const auto& [key, value] : polling::entriesOf(settings_)) {
        preferences_->set(key.c_str(), value.c_str());
    }
    // flush returns 0 when the file was written.
    return preferences_->flush() == 0;
}

} // namespace quarn::gui
