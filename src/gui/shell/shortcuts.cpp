#include "shortcuts.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

#include <FL/Fl.H>
#include <FL/Fl_Menu_Item.H>

#include "gui/focus_mark.hpp"
#include "gui/shell/main_window.hpp"
#include "gui/shell/placement.hpp"
#include "gui/shell/window_settings.hpp"

namespace quarn::gui {

namespace {

MainWindow* keysOf = nullptr;

// Where a window of the program belongs across zoom steps: the pixel place and the size it had
// before the first step (where and how large the technician made it), and the rectangle in which
// the last step left it. While the window still stands there, every step puts it back at that
// pixel place and size, as far as it stays on the screen: steps back and forth neither creep nor
// keep a window where a larger step pushed or shrank it.
struct ZoomPlace {
    Fl_Window* window = nullptr;
    float x = 0; // pixels
    float y = 0;
    int w = 0; // units
    int h = 0;
    polling::Rect left; // units, after the last step
    // The window manager's frame, pixels, as last seen between steps: during a step the frame
    // still has the size of the step before.
    polling::Frame frame;
};
std::array<ZoomPlace, 1 + viewCount> zoomPlaces{};

// FLTK puts a window's edge at the pixel rint(units × scale). The units at `scale` whose pixel
// is `pixel`, or the nearest one where no unit lands on it, so that steps back and forth do not
// move a window.
int unitsAt(float pixel, float scale) {
    const auto miss = [&](int units) {
        return std::abs(std::rint(static_cast<float>(units) * scale) - pixel);
    };
    const int near = static_cast<int>(std::lround(pixel / scale));
    int best = near;
    for (const int units : {near - 1, near + 1}) {
        if (miss(units) < miss(best)) {
            best = units;
        }
    }
    return best;
}

// After FLTK's zoom shortcut (Ctrl + / Ctrl − / Ctrl 0) has rescaled every window: each one
// back at the pixel place it had (FLTK's own rescaling moves it by its rounding), no larger than
// the work area of its screen where its size range allows, and inside that work area with the
// window manager's frame as far as it fits.
void keepInPlaceAfterZoom(float oldScale) {
    const float scale = Fl::screen_scale(0);
    if (std::abs(scale - oldScale) < 1e-4f) {
        return;
    }
    for (ZoomPlace& place : zoomPlaces) {
        Fl_Window* window = place.window;
        if (window == nullptr) {
            continue;
        }
        polling::Rect wanted{unitsAt(place.x, scale), unitsAt(place.y, scale), place.w, place.h};
        polling::Rect area;
        Fl::screen_work_area(area.x, area.y, area.w, area.h, wanted.x + 20, wanted.y + 20);
        int minimumW = 0;
        int minimumH = 0;
        window->get_size_range(&minimumW, &minimumH);
        // The window manager's title bar and borders count: the whole window stays in sight.
        const polling::Frame frame = framePixelsAt(place.frame, scale);
        wanted.w = std::max(std::min(wanted.w, area.w - frame.left - frame.right), minimumW);
        wanted.h = std::max(std::min(wanted.h, area.h - frame.top - frame.bottom), minimumH);
        const polling::Rect kept = polling::keptInside(area, frame, wanted);
        if (kept.x != window->x() || kept.y != window->y() || kept.w != window->w() ||
            kept.h != window->h()) {
            window->resize(kept.x, kept.y, kept.w, kept.h);
        }
        place.left = {window->x(), window->y(), window->w(), window->h()};
    }
}

// +1 for FLTK's zoom-in shortcut (Ctrl + and, on keyboards with '+' above '=', Ctrl =), -1 for
// its zoom-out shortcut, 0 for any other key.
int zoomDirection() {
    if (Fl::test_shortcut(FL_COMMAND + '+') != 0 ||
        (Fl::option(Fl::OPTION_SIMPLE_ZOOM_SHORTCUT) &&
         (Fl::event_state() & (FL_META | FL_ALT | FL_CTRL | FL_SHIFT)) == FL_COMMAND &&
         Fl::event_key() == '=')) {
        return 1;
    }
    return Fl::test_shortcut(FL_COMMAND + '-') != 0 ? -1 : 0;
}

// Whether the main window, as large as it is now, still fits the work area of its screen at
// FLTK's next zoom step. The main window does not shrink, so a step that would take it past the
// screen's edge is not taken.
bool nextZoomStepFits(MainWindow& main) {
    const int screen = main.screen_num();
    const float scale = Fl::screen_scale(screen);
    const float zoom = scale / main.systemScale;
    const float next = WindowSettings::nextZoomStep(zoom, 1);
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    Fl::screen_work_area(x, y, w, h, screen);
    const auto pixels = [scale](int units) {
        return static_cast<int>(std::lround(static_cast<float>(units) * scale));
    };
    return polling::fittingZoom(WindowSettings::zoomSteps, next, main.systemScale, pixels(w),
                                pixels(h), main.w() + WindowSettings::frameAllowance,
                                main.h() + WindowSettings::frameAllowance) >= next - 1e-4f;
}

// Fl::handle_ with the windows kept in place and on the screen when the event was a zoom step;
// a zoom-in step that the main window would not fit is not taken.
int handleKeepingWindows(int event, Fl_Window* window) {
    if (event != FL_KEYBOARD || Fl::event_command() == 0) {
        return Fl::handle_(event, window);
    }
    if (keysOf != nullptr && zoomDirection() > 0 && Fl::grab() == nullptr &&
        !nextZoomStepFits(*keysOf)) {
        return 1;
    }
    // The program's own windows only: FLTK's list also holds the window that shows the zoom for
    // a second, which the next zoom step deletes.
    const float oldScale = Fl::screen_scale(0);
    std::size_t count = 0;
    const auto note = [&](Fl_Window* w) {
        ZoomPlace& place = zoomPlaces[count++];
        if (w->shown() == 0) {
            place = {};
            return;
        }
        const polling::Frame frame = framePixelsAt(frameOf(*w), 1.0f / oldScale);
        if (const polling::Rect now{w->x(), w->y(), w->w(), w->h()};
            place.window != w || !(place.left == now)) {
            // Opened, moved or resized since the last step: as it is now is how it is kept.
            place = {w,
                     std::rint(static_cast<float>(now.x) * oldScale),
                     std::rint(static_cast<float>(now.y) * oldScale),
                     now.w,
                     now.h,
                     now,
                     frame};
        } else if (!(frame == polling::Frame{})) {
            // Right after a quick step the frame may not have followed yet (and reads as none).
            place.frame = frame;
        }
    };
    if (keysOf != nullptr) {
        note(keysOf);
        for (View* view : keysOf->views) {
            if (view != nullptr) {
                note(&view->window());
            } else {
                zoomPlaces[count++] = {};
            }
        }
    }
    const int taken = Fl::handle_(event, window);
    keepInPlaceAfterZoom(oldScale);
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
    const int taken = handleKeepingWindows(event, window);
    if (keysOf != nullptr && event == FL_KEYBOARD) {
        keysOf->showFocus(); // a control reached with the keyboard, in sight
    }
    followFocus();
    return taken;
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

void MainWindow::showFocus() {
    Fl_Widget* focus = Fl::focus();
    if (tabsScroll != nullptr && focus != nullptr && focus != tabsScroll &&
        tabsScroll->contains(focus) != 0) {
        tabsScroll->showWidget(*focus);
    }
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
