#include <cstring>

#include <FL/fl_ask.H>

#include "gui/settings_store.hpp"
#include "gui/shell/ondrix.hpp"
#include "platform/port.hpp"
#include "platform/time.hpp"
#include "usage.hpp"

// Options: --fresh starts with the default settings and leaves the settings file as it is;
// --help (or -h) shows the usage and opens no window. Other arguments are ignored.
int main(int argc, char** argv) {
    bool fresh = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            quarn::program::showUsage();
            return 0;
        }
        fresh = fresh || std::strcmp(argv[i], "--fresh") == 0;
    }
    fl_message_title_default("Ondrix"); // every alert and question of the program
    const auto settings =
        fresh ? quarn::gui::SettingsStore::fresh() : quarn::gui::SettingsStore::forUser();
    auto* window = new quarn::gui::Ondrix<quarn::platform::Port, quarn::platform::Time>(
        "COM1", settings.get());
    window->run();
    delete window;
    return 0;
}
