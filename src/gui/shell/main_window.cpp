#include "main_window.hpp"

#include <cstdio>

#include <FL/Fl.H>
#include <FL/Fl_Menu_Item.H>

#include "gui/line/line_window.hpp"
#include "polling/device_tabs.hpp"

namespace quarn::gui {

namespace {
constexpr const char* parameterSetTip =
    "Right click on an empty area of this tab, or Ctrl+P: parameter set (save, compare, apply)";
} // namespace

MainWindow::MainWindow() : Fl_Double_Window(200, 200, 700, 800, "Ondrix") {
    Fl::scheme("plastic");
    Fl::get_system_colors();
}

void MainWindow::addTabsAndShow() {
    tabs = new Fl_Tabs(10, 220, 680, 570);
    for (std::uint8_t i = 0; i < tabCount; ++i) {
        tabGroups[i] = new Fl_Group(10, 250, 680, 545, tabTexts[i]);
        panels[i] = makePanel(static_cast<TabIndex>(i), 15, 260, 670, 535);
        tabGroups[i]->end();
    }
    for (TabIndex tab : {BatteryTab, SolarTab, WindTab}) {
        tabGroups[tab]->tooltip(parameterSetTip);
    }
    tabs->end();

    resizable(tabs);
    end();
    callback(closeCallback, this);
    show();
    setUpRegisterCache();
    values->sliderCallback = [this](std::int64_t interval, std::int64_t logInterval) {
        applyPeriods(interval, logInterval);
    };
    values->sendCallback = [this] { dropLiveValues(); };
    values->applyRefreshInterval();
    updateDeviceTabs();
    lineRegisterNames = polling::polledRegisterNames();
    const auto name = [this](const WriteSingle* single) {
        lineRegisterNames[single->editor->readIndex] = single->labelBox->label();
        lineRegisterNames[single->editor->writeIndex] = single->labelBox->label();
    };
    for (const WriteSingle* single : battery->singles) {
        name(single);
    }
    name(solar->trackingConcept);
    for (const WriteSingle* single : wind->singles) {
        name(single);
    }
}

void MainWindow::openLineWindow() {
    if (lineWindow == nullptr) {
        Fl_Group* current = Fl_Group::current();
        Fl_Group::current(nullptr); // a window of its own, not a child of this one
        lineWindow = new LineWindow(lineLog, lineRegisterNames);
        Fl_Group::current(current);
        if (windowMade) {
            windowMade("line", lineWindow);
        }
    }
    lineWindow->show();
}

void MainWindow::refreshLine(std::int64_t now, Fl_Widget* statusBox) {
    if (lastTooltip == 0 || now >= lastTooltip + 1000000) {
        lastTooltip = now;
        const polling::LineCounters& n = lineLog.counters;
        const std::int64_t mean = n.meanResponse();
        std::snprintf(statusTooltip.data(), statusTooltip.size(),
                      "Click for the line window (Ctrl+L)\nsent %llu, answered %llu, failed "
                      "%llu, mean response %.1f ms",
                      static_cast<unsigned long long>(n.sent),
                      static_cast<unsigned long long>(n.answered()),
                      static_cast<unsigned long long>(n.failed()),
                      mean < 0 ? 0.0 : static_cast<double>(mean) / 1000.0);
        statusBox->tooltip(statusTooltip.data());
    }
    if (lineWindow != nullptr) {
        lineWindow->refresh(now);
    }
}

std::int64_t MainWindow::nextLineRefresh() const {
    return lineWindow != nullptr ? lineWindow->nextRefresh() : protocol::neverDue;
}

MainWindow::~MainWindow() {
    delete lineWindow;
    delete trendWindow;
    for (TabIndex tab : {BatteryTab, SolarTab, WindTab}) {
        if (tabGroups[tab]->parent() == nullptr) {
            delete tabGroups[tab];
        }
    }
}

void MainWindow::resize(int x, int y, int w, int h) {
    Fl_Double_Window::resize(x, y, w, h);
    const Fl_Group* shown = panels[ValuesTab];
    for (TabIndex tab : {WindTab, SolarTab, BatteryTab}) {
        panels[tab]->Fl_Group::resize(shown->x(), shown->y(), shown->w(), shown->h());
    }
}

void MainWindow::updateDeviceTabs() {
    const polling::DeviceTab shown = polling::deviceTabFor(deviceType());
    showDeviceTab(BatteryTab, shown == polling::DeviceTab::Battery, *battery);
    showDeviceTab(SolarTab, shown == polling::DeviceTab::Solar, *solar);
    showDeviceTab(WindTab, shown == polling::DeviceTab::Wind, *wind);
    tabs->redraw();
}

template <class Panel>
void MainWindow::showDeviceTab(TabIndex tab, bool fits, Panel& panel) {
    Fl_Group* group = tabGroups[tab];
    if (fits) {
        if (tabs->find(group) == tabs->children()) {
            // Outside the tab set the group missed the window's resizes (its panel did not):
            // it takes the rectangle of the other tab groups again.
            const Fl_Group* other = tabGroups[ValuesTab];
            group->Fl_Widget::resize(other->x(), other->y(), other->w(), other->h());
            tabs->add(group);
        }
        panel.enableElements();
    } else {
        tabs->remove(group);
        panel.disableElements();
    }
}

bool MainWindow::deviceTabHoldsValues() const {
    switch (polling::deviceTabFor(deviceType())) {
    case polling::DeviceTab::Battery:
        return elementsHoldValues(battery->elements);
    case polling::DeviceTab::Solar:
        return elementsHoldValues(solar->elements);
    case polling::DeviceTab::Wind:
        return elementsHoldValues(wind->elements);
    case polling::DeviceTab::None:
        break;
    }
    return false;
}

const protocol::Response& MainWindow::deviceType() const {
    return registerCache[polling::DeviceTypeEntry].response;
}

Fl_Group* MainWindow::makePanel(TabIndex tab, int x, int y, int w, int h) {
    switch (tab) {
    case ValuesTab:
        return values = new Values(x, y, w, h);
    case StaticsTab:
        return statics = new Static(x, y, w, h);
    case CommandsTab:
        return commands = new Commands(x, y, w, h);
    case ErrorTab:
        // "Read Error Log": drops the stored record, so that the cache reads it again.
        return error = new Error(x, y, w, h,
                                 [this] { registerCache.invalidate(polling::ErrorCountersEntry); });
    case BatteryTab:
        return battery = new Battery(x, y, w, h);
    case SolarTab:
        return solar = new Solar(x, y, w, h);
    case WindTab:
        return wind = new Wind(x, y, w, h);
    case tabCount:
        break;
    }
    auto* placeholder = new Fl_Group(x, y, w, h);
    placeholder->end();
    return placeholder;
}

// Requests and callbacks of the 35 entries; the live periods come from the refresh interval.
void MainWindow::setUpRegisterCache() {
    registerCache.setRequests();
    polling::LiveValues::addTrendQuantities(trends);
    liveValues.attach(registerCache, &trends);
    liveDisplays = {&liveValues, values, statics, commands->relayLamp, commands->cvModeLamp};
    liveValues.changed = [this](polling::CacheIndex entry) { paintLive(liveDisplays, entry); };
    values->logger = &csvLogger;
    setUpTrendReadouts();
    registerCache[polling::DeviceTypeEntry].callback = [this](const protocol::Response&) {
        updateDeviceTabs();
    };
    registerCache[polling::ErrorCountersEntry].callback =
        [this](const protocol::Response& response) { error->showRecord(response); };
}

void MainWindow::setUpTrendReadouts() {
    const auto offer = [this](Value* readout, ReadoutPlace::Tab tab, std::uint8_t index) {
        if (!trendEntryOf(tab, index, liveValues)) {
            return;
        }
        readout->addTooltipLine("Double-click: show the trend of this value");
        readout->doubleClicked = [this, tab, index] {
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

void MainWindow::openTrendWindow() {
    if (trendWindow == nullptr) {
        Fl_Group* current = Fl_Group::current();
        Fl_Group::current(nullptr); // a window of its own, not a child of the main window
        trendWindow = new TrendWindow(trends);
        Fl_Group::current(current);
        if (windowMade) {
            windowMade("trend", trendWindow);
        }
    }
    trendWindow->wallNow = trends.now;
    trendWindow->show();
}

void MainWindow::openTrendWindow(polling::CacheIndex entry) {
    openTrendWindow();
    trendWindow->addLive(entry);
}

void MainWindow::passTrends(std::int64_t now, std::int64_t wallNowMicros) {
    trends.now = wallNowMicros / 1000;
    if (trendWindow != nullptr) {
        trendWindow->refresh(now, trends.now);
    }
}

void MainWindow::applyPeriods(std::int64_t interval, std::int64_t logInterval) {
    polling::applyRefreshPeriods(registerCache, interval, logInterval);
}

void MainWindow::dropLiveValues() {
    polling::dropForGetOnce(registerCache);
}

std::optional<std::uint16_t> MainWindow::deviceTypeWord() const {
    if (!deviceType().is(protocol::ResponseType::Value16)) {
        return std::nullopt;
    }
    return deviceType().words[0];
}

void MainWindow::openParameterSetWindow() {
    if (!parameterSetWindow) {
        std::array<DeviceEditors, 3> editors = {
            describeEditors(battery->elements, polling::batteryDeviceType),
            describeEditors(solar->elements, polling::solarDeviceType),
            describeEditors(wind->elements, polling::windDeviceType)};
        parameterSetWindow = std::make_unique<ParameterSetWindow>(std::move(editors), [this] {
            DeviceIdentity identity;
            for (std::size_t i = 0; i < identity.texts.size(); ++i) {
                identity.texts[i] = values->identification[i].data();
            }
            const protocol::Response& version =
                registerCache[polling::SoftwareVersionEntry].response;
            if (version.is(protocol::ResponseType::Text16)) {
                identity.softwareVersion =
                    std::string(liveValues.text(polling::SoftwareVersionEntry).view());
            }
            return identity;
        });
        if (windowMade) {
            windowMade("parameter-set", parameterSetWindow.get());
        }
    }
    parameterSetWindow->show();
}

// Additions that move nothing in the window: Ctrl+L opens the line window; Ctrl+P and a menu on
// a device tab's empty area open the parameter set window.
int MainWindow::handle(int event) {
    if (event == FL_SHORTCUT && Fl::event_state(FL_CTRL) != 0 && Fl::event_key() == 'l') {
        openLineWindow();
        return 1;
    }
    // The device tab on show, if any. Read from the groups, not with Fl_Tabs::value(), which
    // shows and hides children as it looks and must not run on every event.
    Fl_Group* deviceTab = nullptr;
    if (event == FL_SHORTCUT || event == FL_PUSH) {
        for (TabIndex tab : {BatteryTab, SolarTab, WindTab}) {
            if (tabGroups[tab]->parent() == tabs && tabGroups[tab]->visible()) {
                deviceTab = tabGroups[tab];
            }
        }
    }
    const bool deviceTabShown = deviceTab != nullptr;
    if (event == FL_SHORTCUT && Fl::event_state(FL_CTRL) != 0 && Fl::event_key() == 'p' &&
        deviceTabShown) {
        openParameterSetWindow();
        return 1;
    }
    if (event == FL_PUSH && Fl::event_button() == FL_RIGHT_MOUSE && deviceTabShown) {
        const Fl_Group* group = deviceTab;
        const Fl_Group* panel = group->child(0)->as_group();
        bool onElement = false;
        for (int i = 0; panel != nullptr && i < panel->children(); ++i) {
            const Fl_Widget* child = panel->child(i);
            onElement = onElement || (child->visible() && Fl::event_inside(child) != 0);
        }
        if (Fl::event_inside(group) != 0 && !onElement) {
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

void MainWindow::closeCallback(Fl_Widget* widget, void* data) {
    auto* window = static_cast<MainWindow*>(data);
    // FLTK calls a window's callback for Escape too: only the close button (or the system's
    // close shortcut) ends the program; Escape keeps its meaning in dialogs and other windows.
    if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) {
        return;
    }
    if (widget == window) {
        window->running = false;
    }
}

} // namespace quarn::gui
