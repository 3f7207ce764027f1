#include <cstring>

#include "gui/settings_store.hpp"
#include "gui/shell/ondrix.hpp"
#include "windows/port.hpp"
#include "windows/time.hpp"

// Options: --fresh starts with the default settings and leaves the settings file as it is.
// Other arguments are ignored.
int main(int argc, char** argv) {
    bool fresh = false;
    for (int i = 1; i < argc; ++i) {
        fresh = fresh || std::strcmp(argv[i], "--fresh") == 0;
    }
    const auto settings =
        fresh ? quarn::gui::SettingsStore::fresh() : quarn::gui::SettingsStore::forUser();
    auto* window =
        new quarn::gui::Ondrix<quarn::windows::Port, quarn::windows::Time>("COM1", settings.get());
    window->run();
    delete window;
    return 0;
}
