/*
 * Keeps the settings as last noted and hands them to the store whenever something in them changes.
 * At start placeAndZoom applies the kept zoom to every screen and moves the main window to its
 * kept place, or else onto its screen's work area. track puts each extra window at its kept place
 * and registers it. note, called again and again, compares the main window's place, the zoom and
 * the tracked windows with what was noted. A control's choice is compared and saved at once,
 * mostly through keep. The free functions read the screens' work areas and convert window frames
 * between pixels and FLTK units.
 */
#include "window_settings.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string_view>

#include <FL/Fl.H>

#include "gui/shell/placement.hpp"

namespace quarn::gui {

// With a null store, noted keeps its default values and save and note write nothing.
WindowSettings::WindowSettings(SettingsStore* settingsStore) : store(settingsStore) {
    if (store != nullptr) {
        noted = store->settings();
    }
}

void WindowSettings::placeAndZoom(Fl_Double_Window& main) {
    // Taken before any zoom, so that note can later divide by it and find the zoom alone.
    startScale = Fl::screen_scale(0);
    const float zoom = startZoom(main, static_cast<float>(noted.scale));
    // A zoom within 0.001 of 1 leaves the screens' scales untouched.
    if (std::abs(zoom - 1.0f) > 1e-3f) {
        for (int i = 0; i < Fl::screen_count(); ++i) {
            Fl::screen_scale(i, Fl::screen_scale(i) * zoom);
        }
    }
    // Set only when the fit overrode the kept zoom. For example, with 1.5 kept but only 1.2
    // fitting, fittedZoom becomes 1.2 and note leaves the kept 1.5 as it is.
    if (std::abs(zoom - static_cast<float>(noted.scale)) > 1e-3f) {
        fittedZoom = zoom;
    }
    // The assumed frame in FLTK units at the scale now in force, after the zoom.
    const polling::Frame frame = framePixelsAt(polling::assumedFrame, Fl::screen_scale(0));
    polling::Rect area;
    if (noted.mainWindow) {
        // Only the place is kept: the main window keeps its own size.
        const std::optional<polling::WindowPlace> place =
            keptPlaceOnScreen({true, noted.mainWindow->x, noted.mainWindow->y, main.w(), main.h()});
        if (place) {
            // Not position(): the main window's resize would reach for the panels, not yet made.
            main.Fl_Double_Window::resize(place->x, place->y, main.w(), main.h());
            // The work area of the screen holding a point 20 units in from the window's kept
            // corner.
            Fl::screen_work_area(area.x, area.y, area.w, area.h, place->x + 20, place->y + 20);
            noteFittingHeight(main, area, frame);
            return;
        }
    }
    Fl::screen_work_area(area.x, area.y, area.w, area.h,
                         Fl::screen_num(main.x(), main.y(), main.w(), main.h()));
    const polling::Rect placed =
        polling::keptInside(area, frame, {main.x(), main.y(), main.w(), main.h()});
    main.Fl_Double_Window::resize(placed.x, placed.y, main.w(), main.h());
    noteFittingHeight(main, area, frame);
}

void WindowSettings::noteFittingHeight(const Fl_Window& main, const polling::Rect& area,
                                       const polling::Frame& frame) {
    // Room from the window's top down to the work area's bottom, less the bottom frame. With an
    // area at y 0 and 1040 high, a bottom frame of 8 and the window at y 30, room is 1002. A
    // window 1100 tall gets 1002; one 900 tall gets 0.
    const int room = area.y + area.h - frame.bottom - main.y();
    fittingHeight = room < main.h() ? room : 0;
}

void WindowSettings::track(const char* name, Fl_Window* window) {
    // Registered even without a kept place, so that note records it from now on. Only the name
    // pointer is stored, so it must stay valid for this object's life.
    trackedWindows.emplace_back(name, window);
    const auto kept = noted.windows.find(name);
    if (kept == noted.windows.end()) {
        return;
    }
    // A kept place that no screen allows leaves the window where it is.
    if (const std::optional<polling::WindowPlace> place = keptPlaceOnScreen(kept->second)) {
        window->resize(place->x, place->y, place->w, place->h);
    }
}

bool WindowSettings::wasOpen(const char* name) const {
    const auto place = noted.windows.find(name);
    return place != noted.windows.end() && place->second.open;
}

void WindowSettings::save() {
    if (store != nullptr) {
        store->update(noted);
    }
}

void WindowSettings::chooseConnection(const char* port, const char* address, bool autoAddress) {
    // Only an actual change is saved.
    if (noted.port != port || noted.address != address || noted.autoAddress != autoAddress) {
        noted.port = port;
        noted.address = address;
        noted.autoAddress = autoAddress;
        save();
    }
}

void WindowSettings::connectedTo(std::string_view port) {
    // Only network ports are remembered, and only when the port is not already first in the list.
    if (port.starts_with(polling::networkPortPrefix) &&
        (noted.networkPorts.empty() || noted.networkPorts.front() != port)) {
        polling::rememberNetworkPort(noted, port);
        save();
    }
}

void WindowSettings::chooseReconnect(bool on) {
    keep(noted.reconnect, on);
}

void WindowSettings::chooseRefreshStep(int step) {
    keep(noted.refreshStep, step);
}

void WindowSettings::chooseCsvInterval(int index) {
    // An index past the end keeps the last interval, and a negative one the first.
    keep(noted.csvIntervalIndex, std::clamp(index, 0, polling::Settings::csvIntervalCount - 1));
}

void WindowSettings::chooseFilesPerDay(bool on) {
    keep(noted.csvFilesPerDay, on);
}

void WindowSettings::choosePcTime(bool on) {
    keep(noted.csvPcTime, on);
}

void WindowSettings::note(Fl_Window& main) {
    if (store == nullptr) {
        return;
    }
    bool changed = false;
    // The main window's place is noted only while it is shown. Its size is kept as 0×0 because it
    // keeps its own size.
    if (main.shown() &&
        (!noted.mainWindow || noted.mainWindow->x != main.x() || noted.mainWindow->y != main.y())) {
        noted.mainWindow = polling::WindowPlace{true, main.x(), main.y(), 0, 0};
        changed = true;
    }
    // The zoom relative to the system's scale: with the system at 1.25 and screen 0 now at 1.5,
    // scale is 1.2.
    const double scale = Fl::screen_scale(0) / startScale;
    // A zoom chosen to fit the screen is not the technician's: the kept one stays.
    const bool fitted = fittedZoom > 0 && std::abs(scale - fittedZoom) < 1e-3;
    // Once the user zooms away from the fitted step, the new zoom replaces the kept one.
    if (!fitted && std::abs(scale - noted.scale) > 1e-3) {
        noted.scale = scale;
        changed = true;
    }
    for (const auto& [name, window] : trackedWindows) {
        // Each window's openness is whether it is shown at this moment.
        const polling::WindowPlace place{window->shown() != 0, window->x(), window->y(),
                                         window->w(), window->h()};
        const auto kept = noted.windows.find(name);
        if (kept == noted.windows.end()) {
            noted.windows.emplace(name, place);
            changed = true;
        } else if (!(kept->second == place)) {
            kept->second = place;
            changed = true;
        }
    }
    // All the changes found in this pass go to the store in one write.
    if (changed) {
        store->update(noted);
    }
}

std::string WindowSettings::folderFor(const char* purpose) const {
    const auto found = noted.folders.find(purpose);
    return found == noted.folders.end() ? std::string() : found->second;
}

void WindowSettings::rememberFolder(const char* purpose, const std::string& folder) {
    // A purpose that is not a key name, or a folder that cannot be kept, is dropped without a
    // word.
    if (!polling::isKeyName(purpose) || !polling::isKeptText(folder)) {
        return;
    }
    noted.folders[purpose] = folder;
    store->update(noted);
}

float WindowSettings::startZoom(const Fl_Window& main, float wanted) const {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    Fl::screen_work_area(x, y, w, h, 0);
    // The work area in pixels, at the system's scale before any zoom.
    const int areaW = static_cast<int>(static_cast<float>(w) * startScale);
    const int areaH = static_cast<int>(static_cast<float>(h) * startScale);
    // The window's width and height each get the frame allowance added before the fit is tested.
    return polling::fittingZoom(zoomSteps, wanted, static_cast<float>(startScale), areaW, areaH,
                                main.w() + frameAllowance, main.h() + frameAllowance);
}

float WindowSettings::nextZoomStep(float zoom, int direction) {
    constexpr int count = static_cast<int>(std::size(zoomSteps));
    int i = 0;
    // Finds the last step at or below zoom, with 1e-4 of slack for float error. At zoom 1.15 that
    // is 1.1, so +1 gives 1.2 and -1 gives 1.0. At zoom 0.3 it stays at 0.5 in both directions.
    while (i + 1 < count && zoom >= zoomSteps[i + 1] - 1e-4f) {
        ++i;
    }
    return zoomSteps[std::clamp(i + direction, 0, count - 1)];
}

std::optional<polling::WindowPlace> keptPlaceOnScreen(const polling::WindowPlace& kept) {
    // One work area per screen, in the screens' own order.
    std::vector<polling::ScreenArea> screens(static_cast<std::size_t>(Fl::screen_count()));
    for (int i = 0; i < Fl::screen_count(); ++i) {
        polling::ScreenArea& area = screens[static_cast<std::size_t>(i)];
        Fl::screen_work_area(area.x, area.y, area.w, area.h, i);
    }
    return polling::placeOnScreens(kept, screens);
}

polling::Frame frameOf(Fl_Window& window) {
    // An unshown window has no decoration to measure, so every side is zero.
    if (window.shown() == 0) {
        return {};
    }
    return polling::frameOfDecorated(window.w(), window.h(), window.decorated_w(),
                                     window.decorated_h());
}

polling::Frame framePixelsAt(const polling::Frame& pixels, float scale) {
    const auto units = [scale](int p) {
        // Rounds up with 0.001 of slack. 8 pixels at scale 1.5 gives 5.33, rounded up to 6. 9
        // pixels gives 6.0, and the slack keeps a float result just above 6 from turning into 7.
        return static_cast<int>(std::ceil(static_cast<float>(p) / scale - 1e-3f));
    };
    return {units(pixels.left), units(pixels.top), units(pixels.right), units(pixels.bottom)};
}

bool onScreen(int x, int y, int w, int h) {
    // The tested point is half of min(size, 40) in from the top-left corner. A window at (100, 50)
    // sized 300×200 tests (120, 70).
    const int cornerX = x + std::min(w, 40) / 2;
    const int cornerY = y + std::min(h, 40) / 2;
    for (int i = 0; i < Fl::screen_count(); ++i) {
        int sx = 0;
        int sy = 0;
        int sw = 0;
        int sh = 0;
        Fl::screen_work_area(sx, sy, sw, sh, i);
        // The work area counts its left and top edges but not its right and bottom ones.
        if (cornerX >= sx && cornerX < sx + sw && cornerY >= sy && cornerY < sy + sh) {
            return true;
        }
    }
    return false;
}

} // namespace quarn::gui
