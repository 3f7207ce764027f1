#include "shortcuts.hpp"

#include <array>
#include <cmath>
#include <cstddef>

#include <FL/Fl.H>
#include <FL/Fl_Menu_Item.H>

#include "gui/shell/main_window.hpp"
#include "polling/placement.hpp"

namespace quarn::gui {

namespace {

MainWindow* keysOf = nullptr;

// A top-level window's place in screen pixels, noted before a zoom step.
struct PixelPlace {
    Fl_Window* window;
    float x;
    float y;
};

// After FLTK's zoom shortcut (Ctrl + / Ctrl − / Ctrl 0) has rescaled every window: each one
// back at the pixel place it had (FLTK's own rescaling moves it by its rounding) and inside the
// work area of its screen, as far as it fits.
void keepInPlaceAfterZoom(const std::array<PixelPlace, 1 + viewCount>& before, std::size_t count,
                          float oldScale) {
    const float scale = Fl::screen_scale(0);
    if (std::abs(scale - oldScale) < 1e-4f) {
        return;
    }
    for (std::size_t i = 0; i < count; ++i) {
        Fl_Window* window = before[i].window;
        const polling::Rect wanted{static_cast<int>(std::lround(before[i].x / scale)),
                                   static_cast<int>(std::lround(before[i].y / scale)), window->w(),
                                   window->h()};
        polling::Rect area;
        Fl::screen_work_area(area.x, area.y, area.w, area.h, wanted.x + 20, wanted.y + 20);
        const polling::Rect kept = polling::keptInside(area, wanted);
        if (kept.x != window->x() || kept.y != window->y()) {
            window->position(kept.x, kept.y);
        }
    }
}

// Fl::handle_ with the windows kept in place and on the screen when the event was a zoom step.
int handleKeepingWindows(int event, Fl_Window* window) {
    if (event != FL_KEYBOARD || Fl::event_command() == 0) {
        return Fl::handle_(event, window);
    }
    // The program's own windows only: FLTK's list also holds the window that shows the zoom for
    // a second, which the next zoom step deletes.
    std::array<PixelPlace, 1 + viewCount> before{};
    std::size_t count = 0;
    const float oldScale = Fl::screen_scale(0);
    const auto note = [&](Fl_Window* w) {
        if (w->shown() != 0) {
            before[count++] = {w, static_cast<float>(w->x()) * oldScale,
                               static_cast<float>(w->y()) * oldScale};
        }
    };
    if (keysOf != nullptr) {
        note(keysOf);
        for (View* view : keysOf->views) {
            if (view != nullptr) {
                note(&view->window());
            }
        }
    }
    const int taken = Fl::handle_(event, window);
    keepInPlaceAfterZoom(before, count, oldScale);
    return taken;
}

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
    return handleKeepingWindows(event, window);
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

// Tab on the tab bar goes on into the tab on show, as into any other group: Fl_Tabs itself
// only changes tabs with the arrow keys and leaves Tab to the window, which would skip the
// tab's controls.
bool MainWindow::tabIntoShownTab() {
    if (Fl::focus() != tabs || Fl::event_key() != FL_Tab || Fl::event_state(FL_SHIFT) != 0) {
        return false;
    }
    for (int i = 0; i < tabs->children(); ++i) {
        Fl_Widget* tab = tabs->child(i);
        if (tab->visible() && tab->take_focus() != 0) {
            return true;
        }
    }
    return false;
}

// A menu on a device tab's empty area opens the parameter set window.
int MainWindow::handle(int event) {
    if (event == FL_KEYBOARD && tabIntoShownTab()) {
        return 1;
    }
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
