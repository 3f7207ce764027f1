#pragma once
// The main window without the serial port and the clock: the tab set with its seven panels that
// paint the session's unit (session/device.hpp) and forward the user's actions to it, the
// device tab in use and the views. Ondrix<Uart, Time> (ondrix.hpp) adds the session with its port,
// the connection panel and the polling cycle itself.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Scroll.H>
#include <FL/Fl_Tabs.H>

#include "gui/focus_mark.hpp"
#include "gui/line/line_window.hpp"
#include "gui/monitoring/error_panel.hpp"
#include "gui/monitoring/live_callbacks.hpp"
#include "gui/monitoring/log_files.hpp"
#include "gui/monitoring/statics.hpp"
#include "gui/monitoring/values.hpp"
#include "gui/parameter_set/parameter_set_window.hpp"
#include "gui/parameters/commands.hpp"
#include "gui/parameters/device_panel.hpp"
#include "gui/report/report_window.hpp"
#include "gui/shell/placement.hpp"
#include "gui/shell/views.hpp"
#include "gui/shell/window_settings.hpp"
#include "gui/trend/trend_window.hpp"
#include "gui/view.hpp"
#include "polling/device_parameters.hpp"
#include "polling/line_log.hpp"
#include "polling/live_values.hpp"
#include "polling/pass.hpp"
#include "polling/register_cache.hpp"
#include "protocol/request.hpp"
#include "protocol/response.hpp"
#include "records/csv_logger.hpp"
#include "records/parameter_set.hpp"
#include "records/set_apply.hpp"
#include "session/device.hpp"
#include "session/session.hpp"

namespace quarn::gui {

// The polling cycle's clients, slot 0 to 4: register cache, Battery, Solar, Wind, Commands.
inline constexpr std::uint64_t clientCount = polling::Device::clientCount;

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

// A scroll around one widget (the tab set) that keeps the margins the widget was made with and
// grows it with the scroll, but never below the size it was made with: a window too short for
// the widget scrolls it instead of squeezing what it holds. Only up and down: the widget's right
// margin lies under the scroll bar.
class FittingScroll : public Fl_Scroll {
public:
    FittingScroll(int x, int y, int w, int h);
    // Takes `held` (a child, as made) as the widget to fit.
    void fit(Fl_Widget* held);
    void resize(int x, int y, int w, int h) override;
    // Scrolls as little as shows the whole of `widget`, as far as it fits.
    void showWidget(const Fl_Widget& widget);

private:
    Fl_Widget* fitted = nullptr;
    int left = 0; // margins and size as made
    int top = 0;
    int right = 0;
    int bottom = 0;
    int leastW = 0;
    int leastH = 0;
};

// The three identification texts as the session reads them.
using IdentificationTexts = std::array<std::array<char, 33>, 3>;

class MainWindow : public FocusMarkedWindow {
public:
    bool running = true; // cleared by closing the window; the polling cycle then returns
    polling::SessionData& session;
    // The session's parts under the names the panels' wiring uses.
    polling::RegisterCache& registerCache;
    polling::LineLog& lineLog;
    polling::Trends& trends;
    polling::Device& device;
    protocol::Request& pendingRequest;
    std::uint64_t& previousSlot;
    // Below the connection panel: the tab set in a scroll, for a window shorter than the tabs.
    FittingScroll* tabsScroll = nullptr;
    Fl_Tabs* tabs = nullptr;
    std::array<Fl_Group*, tabCount> tabGroups{};
    std::array<Fl_Group*, tabCount> panels{}; // the panel inside each tab group
    // The panels with their own types.
    Values* values = nullptr;
    Static* statics = nullptr;
    // The device parameters of client slots 1 to 3 and their panels.
    polling::DeviceParameters& batteryParameters;
    polling::DeviceParameters& solarParameters;
    polling::DeviceParameters& windParameters;
    DevicePanel* battery = nullptr;
    DevicePanel* solar = nullptr;
    DevicePanel* wind = nullptr;
    polling::StoredCommand& storedCommand; // client slot 4, shown by the Commands panel
    Commands* commands = nullptr;
    Error* error = nullptr;
    // The device's live values, fed by the register cache; painted on the panels through
    // liveDisplays. The CSV log is written from them, driven by the Values tab's button.
    polling::LiveValues& liveValues;
    LiveDisplays liveDisplays;
    polling::CsvLogger& csvLogger;
    // Register names for the line's words: the polled ones and the device panels' captions by
    // write and read index.
    std::array<const char*, 256> lineRegisterNames{};

    // The extra windows (views.hpp), made on first open, by their row in viewRows; the typed
    // pointers are the same windows for the code that works with them.
    std::array<View*, viewCount> views{};
    LineWindow* lineWindow = nullptr;
    TrendWindow* trendWindow = nullptr;
    ParameterSetWindow* parameterSetWindow = nullptr;
    ReportWindow* reportWindow = nullptr;
    // What the service report needs beyond the session's data: the clock, the texts, the port
    // connected to and the address, all from the session; set by the program that owns the port
    // (ondrix.hpp).
    std::function<polling::ReportInputs()> reportInputs;
    // The unit's identity as the session read it (its texts and software version), for the
    // parameter set window; set by the program that owns the session (ondrix.hpp).
    std::function<polling::DeviceIdentity()> unitIdentity;
    // The settings kept between starts, told of each choice the user makes on the Values tab
    // (refresh interval, CSV interval, Files per day, PC time column) by its control's callback;
    // none: nothing is kept. Set by the program before addTabsAndShow() (ondrix.hpp).
    WindowSettings* settings = nullptr;
    // Takes a network allowance (µs) the line window suggests and keeps it in the settings; set
    // by the program that owns the session (ondrix.hpp).
    std::function<void(std::int64_t)> takeNetworkAllowance;
    // The parameter set last opened or applied in its window, for the report's comparison.
    void noteLastSet(polling::ReportInputs& in) const;
    // Opens (makes on first use, shows, raises) the view `name` of viewRows; null for none.
    View* openView(const char* name);
    void openLineWindow() { openView("line"); }
    void openParameterSetWindow() { openView("parameter-set"); }
    // Opens (or raises) the trend window with the quantity `entry` added.
    void openTrendWindow(polling::CacheIndex entry);
    // The first moment an open view has something to do.
    std::int64_t viewsNextDue() const;

    // The device type word while the cache holds one.
    std::optional<std::uint16_t> deviceTypeWord() const { return session.deviceType(); }

    // The device tab groups that are out of the tab set have no parent, so the widget tree
    // would not delete them with the window.
    ~MainWindow() override;

    // The height the window can be made down to: the connection panel and a part of the tabs,
    // which scroll (tabsScroll). Below its height as made the panels keep their size.
    static constexpr int leastHeight = 400;
    // The height the window starts with when it is not the height as made (the work area is
    // shorter); 0: as made. Set before addTabsAndShow().
    int startHeight = 0;
    // The three device panels follow the Values panel's rectangle, even while their tabs are
    // not in the tab set (and so not resized by it).
    void resize(int x, int y, int w, int h) override;

    // The device decides the tab in use again (polling::Device::updateTabs), and the window shows
    // it (showDeviceTabs).
    void updateDeviceTabs() { device.updateTabs(); }
    // Shows only the device tab in use, appended after "Error"; the other two are removed. Their
    // panels paint their parameters at once.
    void showDeviceTabs();
    // True when the device tab that is shown has read every one of its registers.
    bool deviceTabHoldsValues() const { return device.tabHoldsValues(); }
    // The device tab group on show, if any.
    Fl_Group* shownDeviceTab() const;

    // FLTK's scale of the screens before any zoom (the system's), against which the zoom steps
    // count.
    float systemScale = 1.0f;

    // Told of each extra window when it is made, before it is first shown, with its settings
    // name: the program keeps its place.
    std::function<void(const char* name, Fl_Window* window)> windowMade;

    // Scrolls the tabs so that the control with the focus is in sight (after a key).
    void showFocus();

    // The device tab's menu (shortcuts.cpp).
    int handle(int event) override;

protected:
    // Opens the window as the current group; the caller adds the connection panel on top and
    // then calls addTabsAndShow().
    explicit MainWindow(polling::SessionData& shown);
    // Builds the tab set below the connection panel, ends and shows the window, and wires the
    // register cache and the Values panel's callbacks.
    void addTabsAndShow();
    // The window's part of a pass, after the clients: the device panels and the Commands panel
    // paint their models, then the identification texts, the CSV log's state, the error panel,
    // the status box's tooltip and every open view.
    void showPass(const polling::Pass& pass, const IdentificationTexts& texts,
                  Fl_Widget* statusBox);
    void deleteViews();

private:
    std::array<char, 320> statusTooltip{};
    std::int64_t lastTooltip = 0;

    Fl_Group* makePanel(TabIndex tab, int x, int y, int w, int h);
    void showDeviceTab(TabIndex tab, bool fits);
    void setUpRegisterCache();
    // Double-clicking a numeric read-out of the Values or Statics tab shows its trend.
    void setUpTrendReadouts();
    // The Values tab's refresh interval R and the CSV logging interval L set the periods of
    // the live entries.
    void applyPeriods(std::int64_t interval, std::int64_t logInterval);
    // The Values tab's choices that the settings keep go to them as they are made.
    void keepValuesChoices();
    // "Get values once": drops the live values, so that they are read again.
    void dropLiveValues();
    static void closeCallback(Fl_Widget* widget, void* data);
    // Tab on the tab bar: the focus goes to the first control of the tab on show. True when
    // it went there.
    bool tabIntoShownTab();
    // Puts a new extra window beside the main window where it fits, shrunk down to `minimum`
    // where it does not, otherwise where it covers least and never over the connection panel or
    // the logging buttons (polling/placement.hpp). A remembered place, applied after this when
    // the window is tracked, wins.
    void placeBeside(Fl_Window& window, polling::Size minimum) const;
    // What a window placed over the main window must leave in sight, in screen coordinates:
    // the strip above the tabs (the connection panel) and the row of the logging buttons.
    std::array<polling::Rect, 2> stayInSight() const;
    friend struct ViewMakers;
};

} // namespace quarn::gui
