/*
 * Builds and wires the main window below the connection panel. The constructor binds the session's
 * parts and sets FLTK's look; addTabsAndShow, called after the caller has added the connection
 * panel, makes the tab set inside a FittingScroll, shows the window and hooks the register cache,
 * live values and Values controls to panel painting and the kept settings. FittingScroll keeps the
 * tab set's margins as the window grows and scrolls it once the window is shorter. Only the device
 * tab in use sits in the tab set; the other two have no parent, so resize and the destructor tend
 * them by hand.
 */
#include "main_window.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Menu_Item.H>

#include "gui/shell/shortcuts.hpp"
#include "inverter/device_tabs.hpp"

namespace quarn::gui {

namespace {
// The three device tabs get the tip that names the parameter set; the other four get only the
// report's line.
constexpr const char* parameterSetTip =
    "Right click on an empty area of this tab, or Ctrl+P: parameter set (save, compare, apply)\n"
    "Ctrl+R: service report (everything shown, in one HTML file)";
constexpr const char* reportTip = "Ctrl+R: service report (everything shown, in one HTML file)";
// The top of the tabs' scroll: right below the connection panel.
constexpr int tabsScrollTop = 140;
} // namespace

// batteryParameters and the other two bind through device, which the class declares before them,
// so device is already bound when they are initialised.
MainWindow::MainWindow(polling::SessionData& shown)
    : FocusMarkedWindow(200, 200, 700, 800, "Ondrix"), session(shown),
      registerCache(shown.registerCache), lineLog(shown.lineLog), trends(shown.trends),
      device(shown.device), pendingRequest(shown.pendingRequest), previousSlot(shown.previousSlot),
      batteryParameters(device.battery), solarParameters(device.solar), windParameters(device.wind),
      storedCommand(device.storedCommand), liveValues(device.liveValues),
      csvLogger(device.csvLogger) {
    Fl::scheme("plastic");
    Fl::get_system_colors();
    // Paired with releaseShortcuts in the destructor.
    takeShortcuts(this);
}

FittingScroll::FittingScroll(int x, int y, int w, int h) : Fl_Scroll(x, y, w, h) {
    type(Fl_Scroll::VERTICAL);
    box(FL_NO_BOX);
}

// With the scroll at (0, 140, 700, 660) and the tabs at (10, 220, 680, 570): left 10, top 80,
// right 10, bottom 10, least size 680 by 570.
void FittingScroll::fit(Fl_Widget* held) {
    fitted = held;
    left = held->x() - x();
    top = held->y() - y();
    right = x() + w() - held->x() - held->w();
    bottom = y() + h() - held->y() - held->h();
    leastW = held->w();
    leastH = held->h();
}

void FittingScroll::resize(int x, int y, int w, int h) {
    Fl_Scroll::resize(x, y, w, h); // moves the children along
    if (fitted == nullptr) {
        return;
    }
    // The window at its least height gives a scroll 260 high: 260 - 80 - 10 = 170, so the tabs
    // keep 570 and furthest is 80 + 570 + 10 - 260 = 400; a scroll position of 500 drops to 400.
    const int fittedH = std::max(leastH, h - top - bottom);
    fitted->resize(fitted->x(), fitted->y(), std::max(leastW, w - left - right), fittedH);
    // A taller scroll shows more: it never stays scrolled past the end of the widget.
    const int furthest = std::max(0, top + fittedH + bottom - h);
    if (yposition() > furthest) {
        scroll_to(xposition(), furthest);
    }
}

void FittingScroll::showWidget(const Fl_Widget& widget) {
    constexpr int ring = 4; // the focus ring around the widget shows too
    // above is positive when the ring's top lies above the scroll's top, under when its bottom
    // lies below the scroll's bottom.
    const int above = y() - (widget.y() - ring);
    const int under = widget.y() + widget.h() + ring - (y() + h());
    if (above > 0) {
        scroll_to(xposition(), std::max(0, yposition() - above));
    } else if (under > 0) {
        // Scrolling down is capped at -above, so a widget taller than the scroll keeps its top in
        // sight: above -30, under 50 scrolls by 30.
        scroll_to(xposition(), yposition() + std::min(under, -above));
    }
}

void MainWindow::addTabsAndShow() {
    // The rectangles are those of the window as made, 700 by 800; the tabs sit 80 below the
    // scroll's top.
    tabsScroll = new FittingScroll(0, tabsScrollTop, 700, 800 - tabsScrollTop);
    tabs = new Fl_Tabs(10, 220, 680, 570);
    for (std::uint8_t i = 0; i < tabCount; ++i) {
        tabGroups[i] = new Fl_Group(10, 250, 680, 545, tabTexts[i]);
        // makePanel also sets the typed pointer (values, battery, ...), which the rest of this
        // method and setUpRegisterCache use.
        panels[i] = makePanel(static_cast<TabIndex>(i), 15, 260, 670, 535);
        tabGroups[i]->end();
    }
    for (TabIndex tab : {BatteryTab, SolarTab, WindTab}) {
        tabGroups[tab]->tooltip(parameterSetTip);
    }
    for (TabIndex tab : {ValuesTab, StaticsTab, CommandsTab, ErrorTab}) {
        tabGroups[tab]->tooltip(reportTip);
    }
    tabs->end();
    tabsScroll->end();
    // Called after end(), while every widget still has the geometry it was made with, so the
    // margins recorded are those as made.
    tabsScroll->fit(tabs);

    resizable(tabsScroll);
    // Narrower, and the labels of the panels overlap and are cut; shorter, and the tabs scroll.
    size_range(w(), leastHeight);
    end();
    // Resized after end() and fit(), so FittingScroll::resize sees the fitted tabs and keeps them
    // at least at their made size.
    if (startHeight > 0) {
        resize(x(), y(), w(), std::max(startHeight, leastHeight));
    }
    callback(closeCallback, this);
    show();
    // Needs the panels that makePanel created; commands and error must not be null here.
    setUpRegisterCache();
    values->sliderCallback = [this](std::int64_t interval, std::int64_t logInterval) {
        applyPeriods(interval, logInterval);
        if (settings != nullptr) {
            // The slider's own step, in tenths of its unit.
            settings->chooseRefreshStep(
                static_cast<int>(std::lround(values->intervalSlider->value() * 10)));
        }
    };
    keepValuesChoices();
    values->sendCallback = [this] { dropLiveValues(); };
    values->applyRefreshInterval();
    // device.tabsUpdated is set by setUpRegisterCache above, so the device's choice reaches
    // showDeviceTabs.
    updateDeviceTabs();
    lineRegisterNames = polling::polledRegisterNames();
    // A caption replaces a polled name at the same index; only the first read and write index of
    // each single is named.
    for (const DevicePanel* panel : {battery, solar, wind}) {
        for (const WriteSingle* single : panel->singles) {
            lineRegisterNames[single->element.row->readIndices[0]] = single->element.row->caption;
            lineRegisterNames[single->element.row->writeIndices[0]] = single->element.row->caption;
        }
    }
}

MainWindow::~MainWindow() {
    // The session outlives the window: nothing of it may call into the widgets any more.
    device.tabsUpdated = nullptr;
    liveValues.changed = nullptr;
    registerCache[polling::ErrorCountersEntry].callback = nullptr;
    releaseShortcuts(this);
    deleteViews();
    for (TabIndex tab : {BatteryTab, SolarTab, WindTab}) {
        // A device tab group inside the tab set is deleted with the widget tree; one removed from
        // it would otherwise leak.
        if (tabGroups[tab]->parent() == nullptr) {
            delete tabGroups[tab];
        }
    }
}

void MainWindow::resize(int x, int y, int w, int h) {
    Fl_Double_Window::resize(x, y, w, h);
    const Fl_Group* shown = panels[ValuesTab];
    for (TabIndex tab : {WindTab, SolarTab, BatteryTab}) {
        // The qualified call runs Fl_Group's resizing, bypassing any override in the panels' own
        // classes; the Values panel is the reference because its tab never leaves the set.
        panels[tab]->Fl_Group::resize(shown->x(), shown->y(), shown->w(), shown->h());
    }
}

std::array<polling::Rect, 2> MainWindow::stayInSight() const {
    const int panelBottom = tabsScroll != nullptr ? tabsScroll->y() : h();
    // Screen coordinates: the window's own position plus the strip from its top down to the tabs'
    // scroll.
    std::array<polling::Rect, 2> kept{{{x(), y(), w(), panelBottom}, {}}};
    if (values != nullptr) {
        const Fl_Widget* row = values->logButton;
        // The logging buttons' row, taken from the Values panel; with no panel yet it stays an
        // empty rectangle.
        kept[1] = {x(), y() + row->y(), w(), row->h()};
    }
    return kept;
}

void MainWindow::showDeviceTabs() {
    const polling::DeviceTab shown = device.tab();
    // Each of the three tests against the one tab the device reports, so at most one of them is
    // shown.
    showDeviceTab(BatteryTab, shown == polling::DeviceTab::Battery);
    showDeviceTab(SolarTab, shown == polling::DeviceTab::Solar);
    showDeviceTab(WindTab, shown == polling::DeviceTab::Wind);
    for (DevicePanel* panel : {battery, solar, wind}) {
        // All three panels paint, including those just removed from the tab set.
        panel->paint();
    }
    tabs->redraw();
}

void MainWindow::showDeviceTab(TabIndex tab, bool fits) {
    Fl_Group* group = tabGroups[tab];
    if (fits) {
        // find returns children() when the group is not in the tab set; add appends it after
        // "Error".
        if (tabs->find(group) == tabs->children()) {
            // Outside the tab set the group missed the window's resizes (its panel did not):
            // it takes the rectangle of the other tab groups again.
            const Fl_Group* other = tabGroups[ValuesTab];
            group->Fl_Widget::resize(other->x(), other->y(), other->w(), other->h());
            // Nor did its panel follow the tabs' scrolling.
            const Fl_Group* shown = panels[ValuesTab];
            panels[tab]->Fl_Group::resize(shown->x(), shown->y(), shown->w(), shown->h());
            tabs->add(group);
        }
    } else {
        tabs->remove(group);
    }
}

Fl_Group* MainWindow::makePanel(TabIndex tab, int x, int y, int w, int h) {
    switch (tab) {
    // Each case stores the panel under its typed pointer and returns it as the tab group's child.
    case ValuesTab:
        return values = new Values(x, y, w, h);
    case StaticsTab:
        return statics = new Static(x, y, w, h);
    case CommandsTab:
        return commands = new Commands(x, y, w, h, storedCommand);
    case ErrorTab:
        // "Read Error Log": drops the stored record, so that the cache reads it again.
        return error = new Error(x, y, w, h,
                                 [this] { registerCache.invalidate(polling::ErrorCountersEntry); });
    case BatteryTab:
        return battery = new DevicePanel(x, y, w, h, batteryParameters, batteryLayout);
    case SolarTab:
        return solar = new DevicePanel(x, y, w, h, solarParameters, solarLayout);
    case WindTab:
        return wind = new DevicePanel(x, y, w, h, windParameters, windLayout);
    // tabCount is no tab: it falls through to an empty group, so panels never holds a null.
    case tabCount:
        break;
    }
    auto* placeholder = new Fl_Group(x, y, w, h);
    placeholder->end();
    return placeholder;
}

// The live values' painting, the Error tab's record and the tab in use; the live periods come
// from the refresh interval.
void MainWindow::setUpRegisterCache() {
    // The order of liveDisplays is the order paintLive receives them; commands must already exist
    // for its two lamps.
    liveDisplays = {&liveValues, values, statics, commands->relayLamp, commands->cvModeLamp};
    liveValues.changed = [this](polling::CacheIndex entry) { paintLive(liveDisplays, entry); };
    values->logger = &csvLogger;
    setUpTrendReadouts();
    device.tabsUpdated = [this] { showDeviceTabs(); };
    registerCache[polling::ErrorCountersEntry].callback =
        [this](const protocol::Response& response) { error->showRecord(response); };
}

void MainWindow::setUpTrendReadouts() {
    const auto offer = [this](Value* readout, ReadoutPlace::Tab tab, std::uint8_t index) {
        // A read-out with no trend entry gets neither the tooltip line nor the double-click.
        if (!trendEntryOf(tab, index, liveValues)) {
            return;
        }
        readout->addTooltipLine("Double-click, or Enter when it has the focus (Tab): show the "
                                "trend of this value");
        readout->doubleClicked = [this, tab, index] {
            // The entry is looked up again at the double-click, so it follows liveValues as they
            // are then rather than as they were when the handler was wired.
            if (const auto entry = trendEntryOf(tab, index, liveValues)) {
                openTrendWindow(*entry);
            }
        };
    };
    for (std::uint8_t i = 0; i < Values::readoutCount; ++i) {
        offer(values->readouts[i], ReadoutPlace::OnValues, i);
    }
    for (std::uint8_t i = 0; i < Static::readoutCount; ++i) {
        offer(statics->readouts[i], ReadoutPlace::OnStatics, i);
    }
}

void MainWindow::applyPeriods(std::int64_t interval, std::int64_t logInterval) {
    polling::applyRefreshPeriods(registerCache, interval, logInterval);
}

void MainWindow::keepValuesChoices() {
    values->logIntervalChoice->callback(
        [](Fl_Widget* choice, void* data) {
            // Each of the three callbacks gets the window through data and does nothing while
            // settings is null.
            if (WindowSettings* kept = static_cast<MainWindow*>(data)->settings) {
                kept->chooseCsvInterval(static_cast<Fl_Choice*>(choice)->value());
            }
        },
        this);
    values->perDayButton->callback(
        [](Fl_Widget* button, void* data) {
            if (WindowSettings* kept = static_cast<MainWindow*>(data)->settings) {
                kept->chooseFilesPerDay(static_cast<Fl_Button*>(button)->value() != 0);
            }
        },
        this);
    values->pcTimeButton->callback(
        [](Fl_Widget* button, void* data) {
            if (WindowSettings* kept = static_cast<MainWindow*>(data)->settings) {
                kept->choosePcTime(static_cast<Fl_Button*>(button)->value() != 0);
            }
        },
        this);
}

void MainWindow::dropLiveValues() {
    polling::dropForGetOnce(registerCache);
}

void MainWindow::closeCallback(Fl_Widget* widget, void* data) {
    auto* window = static_cast<MainWindow*>(data);
    // FLTK calls a window's callback for Escape too: only the close button (or the system's
    // close shortcut) ends the program; Escape keeps its meaning in dialogs and other windows.
    if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) {
        return;
    }
    // running turns false only when the callback's widget is this window itself; the polling cycle
    // then returns.
    if (widget == window) {
        window->running = false;
    }
}

} // namespace quarn::gui
