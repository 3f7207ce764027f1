#pragma once
// The settings kept between starts as the main window sees them: where the windows are and
// whether they are open, the zoom, the dialogs' folders and the user's choices. A choice comes
// in from its control's callback as the user makes it; the windows' places and the zoom, which
// the window system moves without telling, are noted in every idle pass. Each change goes to
// the settings store, which writes the file when it differs.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Window.H>

#include "gui/settings_store.hpp"
#include "gui/shell/placement.hpp"
#include "gui/shell/settings.hpp"

namespace quarn::gui {

class WindowSettings {
public:
    SettingsStore* store = nullptr;
    polling::Settings noted; // the settings as last noted (and handed to the store)

    explicit WindowSettings(SettingsStore* settingsStore);

    // The kept zoom and the main window's kept place (when it is on a screen), before the
    // window is first shown. Without a kept place the main window's own place is moved onto
    // the work area of its screen as far as the window with the frame the window manager will
    // add (polling::assumedFrame) fits. A main window that is still too tall there is noted in
    // fittingHeight.
    void placeAndZoom(Fl_Double_Window& main);
    // Keeps the place of an extra window (named by letters, digits and '-'): puts it where it
    // was last, when that is on a screen, and from now on notes where it is and whether it is
    // open.
    void track(const char* name, Fl_Window* window);
    // Whether the extra window `name` was open at the last exit.
    bool wasOpen(const char* name) const;
    // Compares the settings with the windows' places, openness and the zoom as they stand and
    // writes them when something changed. It allocates only for a change.
    void note(Fl_Window& main);

    // The user's choices, each as it is made.
    // The port text, the address field's text and "auto" as ticked, while the port is the
    // user's (not connected: while connected the address field shows the search).
    void chooseConnection(const char* port, const char* address, bool autoAddress);
    // Connected to `port`: a network port goes first among those offered.
    void connectedTo(std::string_view port);
    void chooseReconnect(bool on);
    void chooseRefreshStep(int step); // the refresh interval in tenths of its slider's unit
    void chooseCsvInterval(int index);
    void chooseFilesPerDay(bool on);
    void choosePcTime(bool on);

    std::string folderFor(const char* purpose) const;
    void rememberFolder(const char* purpose, const std::string& folder);

    // FLTK's keyboard zoom steps (Ctrl + / Ctrl −), so that a zoom chosen to fit continues
    // with FLTK's next step.
    static constexpr float zoomSteps[] = {0.5f,    2.f / 3, 0.8f, 0.9f, 1.0f, 1.1f, 1.2f,
                                          4.f / 3, 1.5f,    1.7f, 2.0f, 2.4f, 3.0f};
    // FLTK's next keyboard zoom step from `zoom`: the step after the one at or below it
    // (direction +1) or the one before it (-1), held at the ends.
    static float nextZoomStep(float zoom, int direction);
    // Room for the title bar and borders around a window, in pixels at zoom 1.
    static constexpr int frameAllowance = polling::assumedFrame.top + polling::assumedFrame.bottom;
    // The zoom to start with: `wanted` (the kept zoom) when the main window fits the work area
    // of the first screen at it, otherwise the largest step that fits.
    float startZoom(const Fl_Window& main, float wanted) const;

    // FLTK's scale of screen 0 before the kept zoom was applied.
    float systemScale() const { return static_cast<float>(startScale); }
    // The height the main window takes at its start place so that its bottom border stays on
    // the work area (a window manager's frame and task bar can leave less room than the zoom
    // counted on); 0 when it fits as made.
    int fittingHeight = 0;

private:
    // Sets `kept` to `chosen` and writes the settings when that changed them.
    template <class T, class U>
    void keep(T& kept, const U& chosen) {
        if (kept != chosen) {
            kept = chosen;
            save();
        }
    }
    void save();
    void noteFittingHeight(const Fl_Window& main, const polling::Rect& area,
                           const polling::Frame& frame);

    double startScale = 1.0; // FLTK's scale of screen 0 before the kept zoom was applied
    double fittedZoom = 0;   // the zoom chosen at start to fit the screen; 0: none
    std::vector<std::pair<const char*, Fl_Window*>> trackedWindows;
};

// The frame the window manager has put around `window`, in FLTK units: all zero while it is not
// shown and without a window manager.
polling::Frame frameOf(Fl_Window& window);
// A frame of `pixels` in FLTK units at `scale` (or units in pixels at 1 / scale), rounded up.
polling::Frame framePixelsAt(const polling::Frame& pixels, float scale);

// A window at (x, y) whose title bar corner would be on a screen's work area.
bool onScreen(int x, int y, int w, int h);
// A kept place as the screens now allow it (polling::placeOnScreens over the screens' work
// areas): on a screen and no larger than it, or nothing for the window's default.
std::optional<polling::WindowPlace> keptPlaceOnScreen(const polling::WindowPlace& kept);

} // namespace quarn::gui
