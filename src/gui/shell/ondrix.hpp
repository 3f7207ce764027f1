#pragma once
// The main window: owns every panel, the pending request and the polling cycle that drives
// the program. A template over the serial port and the clock, so that tests can run the whole
// program on a fake port and a virtual clock.

#include <array>
#include <cstdint>
#include <optional>

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Tabs.H>

#include "gui/monitoring/error_panel.hpp"
#include "gui/monitoring/live_text.hpp"
#include "gui/monitoring/statics.hpp"
#include "gui/monitoring/values.hpp"
#include "gui/parameters/battery.hpp"
#include "gui/parameters/commands.hpp"
#include "gui/parameters/led.hpp"
#include "gui/parameters/solar.hpp"
#include "gui/parameters/wind.hpp"
#include "gui/shell/connection.hpp"
#include "gui/shell/device_tabs.hpp"
#include "gui/shell/register_cache.hpp"
#include "protocol/request.hpp"
#include "protocol/response.hpp"

namespace quarn::gui {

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

template <class Uart, class Time>
class Ondrix : public Fl_Double_Window {
public:
    bool running = true;
    Connection<Uart>* connection = nullptr;  // owned by the window, like every widget
    RegisterCache registerCache;
    protocol::Request pendingRequest;
    std::uint64_t previousSlot = clientCount;
    Fl_Tabs* tabs = nullptr;
    std::array<Fl_Group*, tabCount> tabGroups{};
    std::array<Fl_Group*, tabCount> panels{};  // the panel inside each tab group
    // The panels with their own types.
    Values* values = nullptr;
    Static* statics = nullptr;
    Battery* battery = nullptr;
    Solar* solar = nullptr;
    Wind* wind = nullptr;
    Commands* commands = nullptr;
    Error* error = nullptr;

    explicit Ondrix(const char* portName) : Fl_Double_Window(200, 200, 700, 800, "Ondrix") {
        Fl::scheme("plastic");
        Fl::get_system_colors();

        connection = new Connection<Uart>(10, 10, 680, 130, portName, nullptr, clientCount);

        tabs = new Fl_Tabs(10, 220, 680, 570);
        for (std::uint8_t i = 0; i < tabCount; ++i) {
            tabGroups[i] = new Fl_Group(10, 250, 680, 545, tabTexts[i]);
            panels[i] = makePanel(static_cast<TabIndex>(i), 15, 260, 670, 535);
            tabGroups[i]->end();
        }
        tabs->end();

        resizable(tabs);
        end();
        callback(closeCallback, this);
        show();
        setUpRegisterCache();
        values->sliderCallback = SliderCallback{this};
        values->sendCallback = SendCallback{this};
        values->applyRefreshInterval();
        updateDeviceTabs();
    }

    // The device tab groups that are out of the tab set have no parent, so the widget tree
    // would not delete them with the window.
    ~Ondrix() override {
        for (TabIndex tab : {BatteryTab, SolarTab, WindTab}) {
            if (tabGroups[tab]->parent() == nullptr) {
                delete tabGroups[tab];
            }
        }
    }

    // The three device panels follow the Values panel's rectangle, even while their tabs are
    // not in the tab set (and so not resized by it).
    void resize(int x, int y, int w, int h) override {
        Fl_Double_Window::resize(x, y, w, h);
        const Fl_Group* values = panels[ValuesTab];
        for (TabIndex tab : {WindTab, SolarTab, BatteryTab}) {
            panels[tab]->Fl_Group::resize(values->x(), values->y(), values->w(), values->h());
        }
    }

    // Shows only the device tab that fits the device type, appended after "Error", and enables
    // its editors, so that they read their registers again; the other two are removed and their
    // editors disabled. Every call enables or disables every element, changed tab or not.
    void updateDeviceTabs() {
        const DeviceTab shown = deviceTabFor(deviceType());
        showDeviceTab(BatteryTab, shown == DeviceTab::Battery, *battery);
        showDeviceTab(SolarTab, shown == DeviceTab::Solar, *solar);
        showDeviceTab(WindTab, shown == DeviceTab::Wind, *wind);
        tabs->redraw();
    }

    template <class Panel>
    void showDeviceTab(TabIndex tab, bool fits, Panel& panel) {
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

    // True when the device tab that is shown has read every one of its registers.
    bool deviceTabHoldsValues() const {
        switch (deviceTabFor(deviceType())) {
        case DeviceTab::Battery: return elementsHoldValues(battery->elements);
        case DeviceTab::Solar: return elementsHoldValues(solar->elements);
        case DeviceTab::Wind: return elementsHoldValues(wind->elements);
        case DeviceTab::None: break;
        }
        return false;
    }

    // The polling cycle: passes until the window is closed.
    void run() {
        while (running) {
            pass();
        }
    }

    // One pass of the polling cycle. When nothing moved, FLTK may process events for at most
    // 0.1 ms; while bytes move, the next pass follows at once.
    void pass() {
        if (!poll()) {
            Fl::wait(0.0001);
        }
    }

    // The pass without its event wait: the scheduler moves the link one step, then every client
    // in slot order sees the pass's answer and, in its turn, may put one request forward. True
    // when something moved.
    bool poll() {
        // Intervals and deadlines run on the monotonic clock; the wall clock only dates files
        // and the error log.
        const std::int64_t now = Time::monotonicNow() / 1000;
        const std::int64_t wallNow = Time::wallNow() / 1000;
        const ScheduleResult result = connection->schedule(pendingRequest, now);
        bool busy = result.busy;
        if (result.taken) {
            pendingRequest = protocol::Request::empty();
        }
        const auto offer = [&](std::uint64_t slot, auto&& tick) {
            const bool maySend = pendingRequest.isEmpty() && result.idle && previousSlot == slot;
            const protocol::Request request = tick(maySend);
            if (!request.isEmpty()) {
                pendingRequest = request;
                busy = true;
            }
        };
        offer(0, [&](bool maySend) {
            return registerCache.tick(maySend, result.response, result.answered, now);
        });
        // The device panels are ticked in every pass, present or not: their editors see every
        // answer. A removed panel's editors are disabled and put nothing forward.
        offer(1, [&](bool maySend) {
            return battery->tick(maySend, result.response, result.answered, now);
        });
        // Solar's one element updates its send button from its editor before the editor ticks.
        offer(2, [&](bool maySend) {
            return solar->tick(maySend, result.response, result.answered, now);
        });
        offer(3, [&](bool maySend) {
            return wind->tick(maySend, result.response, result.answered, now);
        });
        offer(4, [&](bool maySend) {
            return maySend ? commands->takeRequest() : protocol::Request::empty();
        });

        // The link has just left normal operation: every value is lost.
        if (previousSlot < clientCount && result.slot >= clientCount) {
            registerCache.invalidateAll();
        }
        previousSlot = result.slot;

        values->identification = connection->texts;
        values->currentTime = wallNow;
        if (values->logLineDue(now)) {
            values->writeLogLine();
            values->lastLogTime = now;
        }
        error->identification = connection->texts;
        error->currentTime = wallNow;

        return busy;
    }

    // Register cache entry 0, the device type: shows the device tab that fits.
    struct DerTypeCallback {
        Ondrix* window;
        void operator()(const protocol::Response&) const { window->updateDeviceTabs(); }
    };

    // Tags of the ten values that come with a scale factor.
    struct AcCurrent {
        static constexpr Scaled quantity = Scaled::AcCurrent;
    };
    struct AcPower {
        static constexpr Scaled quantity = Scaled::AcPower;
    };
    struct AcVoltageA {
        static constexpr Scaled quantity = Scaled::AcVoltageA;
    };
    struct AcVoltageB {
        static constexpr Scaled quantity = Scaled::AcVoltageB;
    };
    struct AcVoltageC {
        static constexpr Scaled quantity = Scaled::AcVoltageC;
    };
    struct Frequency {
        static constexpr Scaled quantity = Scaled::Frequency;
    };
    struct PowerFactor {
        static constexpr Scaled quantity = Scaled::PowerFactor;
    };
    struct EnergyProduction {
        static constexpr Scaled quantity = Scaled::EnergyProduction;
    };
    struct DcVoltage {
        static constexpr Scaled quantity = Scaled::DcVoltage;
    };
    struct DcPower {
        static constexpr Scaled quantity = Scaled::DcPower;
    };

    // A scaled value: shown with the scale factor stored in its partner entry; a scale factor
    // of no use is dropped so that the cache reads it again.
    template <class Tag>
    struct ScaledValueCallback {
        Ondrix* window;
        void operator()(const protocol::Response& response) const {
            window->showScaled(scaledQuantity(Tag::quantity), response);
        }
    };

    struct TemperatureCallback {
        Ondrix* window;
        void operator()(const protocol::Response& response) const {
            window->showValue(Values::TemperatureReadout, temperatureText(response));
        }
    };
    struct PmaxCallback {
        Ondrix* window;
        void operator()(const protocol::Response& response) const {
            window->showValue(Values::PmaxReadout, pmaxText(response));
        }
    };
    struct NightShutdownCallback {
        Ondrix* window;
        void operator()(const protocol::Response& response) const {
            window->showValue(Values::NightShutdownReadout, nightShutdownText(response));
        }
    };
    struct StartCountdownCallback {
        Ondrix* window;
        void operator()(const protocol::Response& response) const {
            window->showValue(Values::StartDelayReadout, startCountdownText(response));
        }
    };
    struct UptimeCallback {
        Ondrix* window;
        void operator()(const protocol::Response& response) const {
            window->showValue(Values::TimeReadout, uptimeText(response));
        }
    };
    struct CosphiCallback {
        Ondrix* window;
        void operator()(const protocol::Response& response) const {
            window->showValue(Values::CosphiReadout, cosphiText(response));
        }
    };
    struct DacCallback {
        Ondrix* window;
        void operator()(const protocol::Response& response) const {
            window->showValue(Values::DacReadout, dacText(response));
        }
    };

    // Event register 1: the relay lamps of the Values and Commands tabs.
    struct Event1Callback {
        Ondrix* window;
        void operator()(const protocol::Response& response) const {
            const std::optional<bool> relay = relayLamp(response);
            showLamp(*window->values->leds[Values::RelayOnLed], relay);
            showLamp(*window->commands->relayLamp, relay);
        }
    };
    // Event register 3: four Values lamps, then the Commands tab's constant-voltage lamp.
    struct Event3Callback {
        Ondrix* window;
        void operator()(const protocol::Response& response) const {
            const auto lamps = event3Lamps(response);
            auto& leds = window->values->leds;
            showLamp(*leds[Values::UacOkLed], lamps[UacOkLamp]);
            showLamp(*leds[Values::FreqOkLed], lamps[FreqOkLamp]);
            showLamp(*leds[Values::WorkingLed], lamps[WorkingLamp]);
            showLamp(*leds[Values::PmaxActiveLed], lamps[PmaxActiveLamp]);
            showLamp(*window->commands->cvModeLamp, lamps[CvModeLamp]);
        }
    };

    struct OperatingStateCallback {
        Ondrix* window;
        void operator()(const protocol::Response& response) const {
            Values& values = *window->values;
            const OperatingStateText state = operatingStateText(response);
            if (state.name == nullptr) {
                values.readouts[Values::StateNameReadout]->set("", nullptr);
                values.readouts[Values::StateNumberReadout]->set("", nullptr);
                return;
            }
            values.stateNumberText = state.number;
            values.readouts[Values::StateNameReadout]->set(state.name, nullptr);
            values.readouts[Values::StateNumberReadout]->set(values.stateNumberText.data(),
                                                             nullptr);
        }
    };

    // The Statics tab.
    struct ReductionCallback {
        Ondrix* window;
        void operator()(const protocol::Response& response) const {
            window->showStatic(Static::ReductionReadout, reductionText(response));
        }
    };
    struct FactoryValuesCallback {
        Ondrix* window;
        void operator()(const protocol::Response& response) const {
            const FactoryTexts texts = factoryValuesTexts(response);
            window->showStatic(Static::BomReadout, texts.bom);
            window->showStatic(Static::ProductionDateReadout, texts.date);
        }
    };
    struct ReadOperatingData3eCallback {
        Ondrix* window;
        void operator()(const protocol::Response& response) const {
            window->showStatic(Static::ModulePowerReadout, modulePowerText(response));
        }
    };
    struct SoftwareVersionCallback {
        Ondrix* window;
        void operator()(const protocol::Response& response) const {
            window->showStatic(Static::SoftwareVersionReadout, softwareVersionText(response));
        }
    };

    // The Values tab's refresh interval R and the CSV logging interval L set the periods of
    // the live entries.
    struct SliderCallback {
        Ondrix* window;
        void operator()(std::int64_t interval, std::int64_t logInterval) const {
            for (const RefreshedEntry& e : refreshedEntries) {
                window->registerCache[e.entry].period =
                    refreshPeriod(e.rule, interval, logInterval);
            }
        }
    };
    // "Get values once": drops the live values, so that they are read again.
    struct SendCallback {
        Ondrix* window;
        void operator()() const {
            for (std::uint8_t entry : getOnceEntries) {
                window->registerCache.invalidate(entry);
            }
        }
    };

    // Register cache entry 34: the error counters of the Error tab.
    struct ReadErrorCallback {
        Ondrix* window;
        void operator()(const protocol::Response& response) const {
            window->error->showRecord(response);
        }
    };
    // "Read Error Log": drops the stored record, so that the cache reads it again.
    struct ErrorButton {
        Ondrix* window;
        void operator()() const { window->registerCache.invalidate(34); }
    };

private:
    const protocol::Response& deviceType() const { return registerCache[0].response; }

    Fl_Group* makePanel(TabIndex tab, int x, int y, int w, int h) {
        switch (tab) {
        case ValuesTab:
            return values = new Values(x, y, w, h);
        case StaticsTab:
            return statics = new Static(x, y, w, h);
        case CommandsTab:
            return commands = new Commands(x, y, w, h);
        case ErrorTab:
            return error = new Error(x, y, w, h, ErrorButton{this});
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
    void setUpRegisterCache() {
        registerCache.setRequests();
        registerCache[0].callback = DerTypeCallback{this};
        registerCache[1].callback = ReductionCallback{this};
        registerCache[2].callback = FactoryValuesCallback{this};
        registerCache[3].callback = ReadOperatingData3eCallback{this};
        registerCache[4].callback = SoftwareVersionCallback{this};
        registerCache[6].callback = ScaledValueCallback<AcCurrent>{this};
        registerCache[8].callback = ScaledValueCallback<AcVoltageA>{this};
        registerCache[9].callback = ScaledValueCallback<AcVoltageB>{this};
        registerCache[10].callback = ScaledValueCallback<AcVoltageC>{this};
        registerCache[12].callback = ScaledValueCallback<AcPower>{this};
        registerCache[14].callback = ScaledValueCallback<Frequency>{this};
        registerCache[16].callback = ScaledValueCallback<PowerFactor>{this};
        registerCache[17].callback = CosphiCallback{this};
        registerCache[18].callback = DacCallback{this};
        registerCache[19].callback = Event1Callback{this};
        registerCache[20].callback = Event3Callback{this};
        registerCache[22].callback = ScaledValueCallback<EnergyProduction>{this};
        registerCache[24].callback = ScaledValueCallback<DcVoltage>{this};
        registerCache[26].callback = ScaledValueCallback<DcPower>{this};
        registerCache[28].callback = TemperatureCallback{this};
        registerCache[29].callback = PmaxCallback{this};
        registerCache[30].callback = NightShutdownCallback{this};
        registerCache[31].callback = StartCountdownCallback{this};
        registerCache[32].callback = UptimeCallback{this};
        registerCache[33].callback = OperatingStateCallback{this};
        registerCache[34].callback = ReadErrorCallback{this};
    }

    void showScaled(const ScaledQuantity& quantity, const protocol::Response& response) {
        const ScaledText text =
            scaledValueText(quantity, response, registerCache[quantity.scaleEntry].response);
        if (text.scaleUnusable) {
            registerCache.invalidate(quantity.scaleEntry);
        }
        if (quantity.phase >= 0) {
            values->showVoltage(static_cast<std::size_t>(quantity.phase), text.shown);
        } else {
            values->readouts[quantity.readout]->set(text.shown);
        }
    }
    void showValue(Values::Readout readout, const ReadoutText& text) {
        values->readouts[readout]->set(text);
    }
    void showStatic(Static::Readout readout, const ReadoutText& text) {
        statics->readouts[readout]->set(text);
    }
    static void showLamp(Led& led, std::optional<bool> state) {
        if (state) {
            led.set(*state);
        } else {
            led.clear();
        }
    }

    static void closeCallback(Fl_Widget* widget, void* data) {
        auto* window = static_cast<Ondrix*>(data);
        if (widget == window) {
            window->running = false;
        }
    }
};

}  // namespace quarn::gui
