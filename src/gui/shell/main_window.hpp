#pragma once
// The main window without the serial port and the clock: the tab set with its seven panels, the
// register cache and the callbacks wired to it, the device tabs, and the state the polling cycle
// keeps between passes. Ondrix<Uart, Time> (ondrix.hpp) adds the connection panel and the
// polling cycle itself.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Tabs.H>

#include "gui/monitoring/error_panel.hpp"
#include "gui/monitoring/live_callbacks.hpp"
#include "gui/monitoring/log_files.hpp"
#include "gui/monitoring/statics.hpp"
#include "gui/monitoring/values.hpp"
#include "gui/parameter_set/parameter_set_window.hpp"
#include "gui/parameters/battery.hpp"
#include "gui/parameters/commands.hpp"
#include "gui/parameters/solar.hpp"
#include "gui/parameters/wind.hpp"
#include "gui/trend/trend_window.hpp"
#include "polling/csv_logger.hpp"
#include "polling/line_log.hpp"
#include "polling/live_values.hpp"
#include "polling/register_cache.hpp"
#include "polling/trends.hpp"
#include "protocol/request.hpp"
#include "protocol/response.hpp"

namespace quarn::gui {

class LineWindow;

// The polling cycle's clients, slot 0 to 4: register cache, Battery, Solar, Wind, Commands.
inline constexpr std::uint64_t clientCount = 5;

// The tabs in the order they are built.
enum TabIndex : std::uint8_t {
    ValuesTab,
    StaticsTab,
    BatteryTab,
    SolarTab,
    WindTab,
    CommandsTab,
    ErrorTab,
    tabCount
};
inline constexpr const char* tabTexts[tabCount] = {"Values", "Statices", "Battery", "Solar",
                                                   "Wind",   "Commands", "Error"};

class MainWindow : public Fl_Double_Window {
public:
    bool running = true; // cleared by closing the window; the polling cycle then returns
    polling::RegisterCache registerCache;
    protocol::Request pendingRequest; // put forward by a client, not yet taken by the scheduler
    std::uint64_t previousSlot = clientCount; // the slot the scheduler returned in the last pass
    Fl_Tabs* tabs = nullptr;
    std::array<Fl_Group*, tabCount> tabGroups{};
    std::array<Fl_Group*, tabCount> panels{}; // the panel inside each tab group
    // The panels with their own types.
    Values* values = nullptr;
    Static* statics = nullptr;
    Battery* battery = nullptr;
    Solar* solar = nullptr;
    Wind* wind = nullptr;
    Commands* commands = nullptr;
    Error* error = nullptr;
    // The device's live values, fed by the register cache; painted on the panels through
    // liveDisplays. The CSV log is written from them, driven by the Values tab's button.
    polling::LiveValues liveValues;
    LiveDisplays liveDisplays;
    polling::CsvLogger csvLogger{writeLine};
    // The line's record, filled by the link whether or not its window is open; the window is
    // made on first open. Register names for the line's words: the polled ones and the
    // device panels' captions by write and read index.
    polling::LineLog lineLog;
    std::array<const char*, 256> lineRegisterNames{};
    LineWindow* lineWindow = nullptr;
    std::array<char, 320> statusTooltip{};
    std::int64_t lastTooltip = 0;

    // Opens "Ondrix – Line" (status box click, Ctrl+L).
    void openLineWindow();
    // From the pass: the status box's tooltip (once a second) and the line window (while shown).
    void refreshLine(std::int64_t now, Fl_Widget* statusBox);
    // When refreshLine next has something to show in an open line window.
    std::int64_t nextLineRefresh() const;

    polling::Trends trends; // the history of every numeric read-out, from the first value
    TrendWindow* trendWindow = nullptr; // created on the first double-click of a read-out

    // The device tab groups that are out of the tab set have no parent, so the widget tree
    // would not delete them with the window.
    ~MainWindow() override;

    // The three device panels follow the Values panel's rectangle, even while their tabs are
    // not in the tab set (and so not resized by it).
    void resize(int x, int y, int w, int h) override;

    // Shows only the device tab that fits the device type, appended after "Error", and enables
    // its editors, so that they read their registers again; the other two are removed and their
    // editors disabled. Every call enables or disables every element, changed tab or not.
    void updateDeviceTabs();

    // True when the device tab that is shown has read every one of its registers.
    bool deviceTabHoldsValues() const;

    // Opens (or raises) the trend window with the quantity `entry` added.
    void openTrendWindow(polling::CacheIndex entry);
    // Opens (or raises) the trend window as it stands.
    void openTrendWindow();

    // Told of each extra window when it is made, before it is first shown, with its settings
    // name ("line", "trend", "parameter-set"): the program keeps its place.
    std::function<void(const char* name, Fl_Window* window)> windowMade;
    // From the polling pass: the time the next values are stamped with, and the trend window's
    // redraw (at most twice a second, only while shown).
    void passTrends(std::int64_t now, std::int64_t wallNowMicros);

    // The parameter set window, made on first open; right click on a device tab's empty area or
    // Ctrl+P opens it.
    std::unique_ptr<ParameterSetWindow> parameterSetWindow;
    void openParameterSetWindow();
    // The device type word while the cache holds one.
    std::optional<std::uint16_t> deviceTypeWord() const;

    // Ctrl+L, Ctrl+P and the device tab's menu (main_window.cpp).
    int handle(int event) override;

protected:
    // Opens the window as the current group; the caller adds the connection panel on top and
    // then calls addTabsAndShow().
    MainWindow();
    // Builds the tab set below the connection panel, ends and shows the window, and wires the
    // register cache and the Values panel's callbacks.
    void addTabsAndShow();

private:
    const protocol::Response& deviceType() const;
    Fl_Group* makePanel(TabIndex tab, int x, int y, int w, int h);
    template <class Panel>
    void showDeviceTab(TabIndex tab, bool fits, Panel& panel);
    void setUpRegisterCache();
    // Double-clicking a numeric read-out of the Values or Statics tab shows its trend.
    void setUpTrendReadouts();
    // The Values tab's refresh interval R and the CSV logging interval L set the periods of
    // the live entries.
    void applyPeriods(std::int64_t interval, std::int64_t logInterval);
    // "Get values once": drops the live values, so that they are read again.
    void dropLiveValues();
    static void closeCallback(Fl_Widget* widget, void* data);
};

} // namespace quarn::gui
