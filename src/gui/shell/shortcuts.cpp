#include "shortcuts.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Menu_Item.H>

#include "gui/shell/main_window.hpp"

namespace quarn::gui {

namespace {

MainWindow* keysOf = nullptr;

// A key pressed in any window: a shortcut of a view opens it, whoever has the focus; other
// events go their usual way. Not while a modal dialog holds the program.
int dispatch(int event, Fl_Window* window) {
    if (keysOf != nullptr && event == FL_KEYBOARD && Fl::modal() == nullptr) {
        for (const ViewRow& row : viewRows) {
            if (row.shortcut != 0 && Fl::test_shortcut(row.shortcut) != 0 &&
                (row.available == nullptr || row.available(*keysOf))) {
                keysOf->openView(row.name);
                return 1;
            }
        }
    }
    return Fl::handle_(event, window);
}

} // namespace

void takeShortcuts(MainWindow* main) {
    keysOf = main;
    Fl::event_dispatch(dispatch);
}

void releaseShortcuts(const MainWindow* main) {
    if (keysOf == main) {
        keysOf = nullptr;
        Fl::event_dispatch(nullptr);
    }
}

// A menu on a device tab's empty area opens the parameter set window.
int MainWindow::handle(int event) {
    Fl_Group* deviceTab = event == FL_PUSH ? shownDeviceTab() : nullptr;
    if (deviceTab != nullptr && Fl::event_button() == FL_RIGHT_MOUSE) {
        const Fl_Group* panel = deviceTab->child(0)->as_group();
        bool onElement = false;
        for (int i = 0; panel != nullptr && i < panel->children(); ++i) {
            const Fl_Widget* child = panel->child(i);
            onElement = onElement || (child->visible() && Fl::event_inside(child) != 0);
        }
        if (Fl::event_inside(deviceTab) != 0 && !onElement) {
            static const Fl_Menu_Item menu[] = {
                {"Parameter set…", FL_CTRL + 'p', nullptr, nullptr, 0, 0, 0, 0, 0},
                {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0}};
            if (menu->popup(Fl::event_x(), Fl::event_y()) == &menu[0]) {
                openParameterSetWindow();
            }
            return 1;
        }
    }
    return Fl_Double_Window::handle(event);
}

// The device tab on show, if any. Read from the groups, not with Fl_Tabs::value(), which
// shows and hides children as it looks and must not run on every event.
Fl_Group* MainWindow::shownDeviceTab() const {
    for (TabIndex tab : {BatteryTab, SolarTab, WindTab}) {
        if (tabGroups[tab]->parent() == tabs && tabGroups[tab]->visible()) {
            return tabGroups[tab];
        }
    }
    return nullptr;
}

} // namespace quarn::gui
