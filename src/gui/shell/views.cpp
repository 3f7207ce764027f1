/*
 * Keeps the table of extra windows and the main window's members that walk it. openView looks a
 * row up by name and makes its window on the first request only. It sets the window's minimum
 * size, places it beside the main window, reports it through windowMade and then shows it; later
 * calls only show the window already made. Each make function also stores its window in a typed
 * member (lineWindow, trendWindow, parameterSetWindow, reportWindow), which points at the same
 * object as its slot in views. For that reason deleteViews clears both. showPass hands each pass
 * to every view made so far, and viewsNextDue takes the earliest wake time among them.
 */
#include "views.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include <FL/Fl.H>

#include "gui/line/line_window.hpp"
#include "gui/parameter_set/parameter_set_window.hpp"
#include "gui/report/report_window.hpp"
#include "gui/shell/main_window.hpp"
#include "gui/shell/placement.hpp"
#include "gui/shell/window_settings.hpp"
#include "gui/trend/trend_window.hpp"
#include "inverter/device_tabs.hpp"
#include "protocol/due.hpp"

namespace quarn::gui {

// Static members so that each row can point at its maker as a plain function pointer; each maker
// also sets the main window's typed pointer to the new window.
struct ViewMakers {
    static View* line(MainWindow& w) {
        w.lineWindow = new LineWindow(w.lineLog, w.lineRegisterNames);
        // The allowance is passed on only while the main window has a takeNetworkAllowance
        // handler; with none set it is dropped.
        w.lineWindow->takeAllowance = [&w](std::int64_t allowance) {
            if (w.takeNetworkAllowance) {
                w.takeNetworkAllowance(allowance);
            }
        };
        return w.lineWindow;
    }
    static View* trend(MainWindow& w) {
        w.trendWindow = new TrendWindow(w.trends);
        w.trendWindow->wallMs = w.trends.now;
        return w.trendWindow;
    }
    static View* parameterSet(MainWindow& w) {
        // The editors go in the order battery, solar, wind. The window asks the main window for
        // the unit identity through the callback each time it calls it, not once now.
        std::array<DeviceEditors, 3> editors = {describeEditors(w.batteryParameters),
                                                describeEditors(w.solarParameters),
                                                describeEditors(w.windParameters)};
        return w.parameterSetWindow =
                   new ParameterSetWindow(std::move(editors), [&w] { return w.unitIdentity(); });
    }
    static View* report(MainWindow& w) {
        return w.reportWindow = new ReportWindow(w.session, [&w] { return w.reportInputs(); });
    }
    // Ctrl+P opens the parameter set window while a device tab is shown.
    static bool deviceTabShown(const MainWindow& w) { return w.shownDeviceTab() != nullptr; }
};

// A row added without counting it in viewCount does not compile.
const std::array<ViewRow, viewCount> viewRows = std::to_array<ViewRow>({
    // The line window's buttons end at 560; its table scrolls.
    {"line", FL_CTRL + 'l', nullptr, ViewMakers::line, 570, 300},
    // The trend window's buttons wrap to a second row below 695; the plot takes any size.
    {"trend", 0, nullptr, ViewMakers::trend, 400, 300},
    // The parameter set window's buttons spread over its width.
    {"parameter-set", FL_CTRL + 'p', ViewMakers::deviceTabShown, ViewMakers::parameterSet, 720,
     400},
    {"report", FL_CTRL + 'r', nullptr, ViewMakers::report, 460, 150},
});

// `name` must be a non-null C string, as strcmp requires. With the four rows, "report" stops at
// row 3 and an unknown name runs on to viewCount.
std::size_t viewRowOf(const char* name) {
    std::size_t row = 0;
    while (row < viewCount && std::strcmp(viewRows[row].name, name) != 0) {
        ++row;
    }
    return row;
}

View* MainWindow::openView(const char* name) {
    const std::size_t row = viewRowOf(name);
    if (row == viewCount) {
        return nullptr;
    }
    // A view is made once and kept; later opens skip straight to show().
    if (views[row] == nullptr) {
        // FLTK adds a new widget to the current group, so the caller's group is saved here and put
        // back after the make.
        Fl_Group* current = Fl_Group::current();
        Fl_Group::current(nullptr); // a window of its own, not a child of the main window
        views[row] = viewRows[row].make(*this);
        Fl_Group::current(current);
        Fl_Window& window = views[row]->window();
        // A window with no resizable part takes its own made size as the minimum, so placeBeside
        // will not shrink it. With one, the row's minimum (570×300 for the line window) applies,
        // and size_range stops the user going smaller.
        polling::Size minimum{window.w(), window.h()};
        if (window.resizable() != nullptr) {
            minimum = {viewRows[row].minimumW, viewRows[row].minimumH};
            window.size_range(minimum.w, minimum.h);
        }
        placeBeside(window, minimum);
        // windowMade, when set, runs after placeBeside, so whatever it does to the window comes
        // last.
        if (windowMade) {
            windowMade(viewRows[row].name, &views[row]->window());
        }
    }
    // Showing a window already made brings it back on each call, whether it was closed or still
    // open.
    views[row]->window().show();
    return views[row];
}

void MainWindow::placeBeside(Fl_Window& window, polling::Size minimum) const {
    // At most 16 screens are offered to the placement; any further screens are left out.
    std::array<polling::Rect, 16> areas{};
    const int count = std::min(Fl::screen_count(), static_cast<int>(areas.size()));
    for (int i = 0; i < count; ++i) {
        polling::Rect& a = areas[static_cast<std::size_t>(i)];
        Fl::screen_work_area(a.x, a.y, a.w, a.h, i);
        // A window manager adds a title bar above the window it places.
        a.h -= WindowSettings::frameAllowance;
    }
    const polling::Rect main{x(), y(), w(), h()};
    // The two rectangles the new window must not cover.
    const std::array<polling::Rect, 2> keepClear = stayInSight();
    const polling::Rect placed =
        polling::placeWindow(std::span(areas.data(), static_cast<std::size_t>(count)), main,
                             keepClear, {window.w(), window.h()}, minimum, std::nullopt);
    window.resize(placed.x, placed.y, placed.w, placed.h);
}

void MainWindow::openTrendWindow(polling::CacheIndex entry) {
    // "trend" is a row, so openView has set trendWindow before addLive uses it.
    openView("trend");
    trendWindow->addLive(entry);
}

std::int64_t MainWindow::viewsNextDue() const {
    // With no view made, neverDue is returned unchanged.
    std::int64_t due = protocol::neverDue;
    for (View* view : views) {
        if (view != nullptr) {
            due = std::min(due, view->nextDue());
        }
    }
    return due;
}

void MainWindow::deleteViews() {
    for (View*& view : views) {
        delete view;
        view = nullptr;
    }
    // These point at the objects just deleted through views and would dangle otherwise.
    lineWindow = nullptr;
    trendWindow = nullptr;
    parameterSetWindow = nullptr;
    reportWindow = nullptr;
}

void MainWindow::noteLastSet(polling::ReportInputs& in) const {
    // Only a set read from a file (non-empty path) without a reading error goes to the report.
    // lastSet points into the window itself.
    if (parameterSetWindow != nullptr && !parameterSetWindow->path.empty() &&
        !parameterSetWindow->reading.error) {
        in.lastSet = &parameterSetWindow->reading.set;
        in.lastSetName = parameterSetWindow->path;
    }
}

void MainWindow::showPass(const polling::Pass& pass, const IdentificationTexts& texts,
                          Fl_Widget* statusBox) {
    for (DevicePanel* panel : {battery, solar, wind}) {
        panel->paint();
    }
    commands->paint();
    values->identification = texts;
    values->wallMicros = pass.wallMicros;
    values->showLogState();
    error->identification = texts;
    error->currentTime = pass.wallMicros;
    // The tooltip is rebuilt at most once per 1000000 units of pass.now, and always on the first
    // pass (lastTooltip 0). With the last rebuild at 5000000, a pass at 5400000 keeps the old text
    // and one at 6000000 rebuilds it.
    if (lastTooltip == 0 || pass.now >= lastTooltip + 1000000) {
        lastTooltip = pass.now;
        const polling::LineCounters& n = lineLog.counters;
        const std::int64_t mean = n.meanResponse();
        // The mean is divided by 1000 and shown with one decimal, so 12345 becomes 12.3 ms; a
        // negative mean shows as 0.0.
        std::snprintf(statusTooltip.data(), statusTooltip.size(),
                      "Click for the line window (Ctrl+L)\nsent %llu, answered %llu, failed "
                      "%llu, mean response %.1f ms",
                      static_cast<unsigned long long>(n.sent),
                      static_cast<unsigned long long>(n.answered()),
                      static_cast<unsigned long long>(n.failed()),
                      mean < 0 ? 0.0 : static_cast<double>(mean) / 1000.0);
        // FLTK's tooltip() keeps the pointer, not a copy, so the text lives in the member buffer.
        statusBox->tooltip(statusTooltip.data());
    }
    // The views get the pass after the main window's own panels have painted it.
    for (View* view : views) {
        if (view != nullptr) {
            view->pass(pass);
        }
    }
}

} // namespace quarn::gui
