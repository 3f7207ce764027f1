#pragma once
// The main window: owns every panel, the pending request and the polling cycle that drives
// the program. A template over the serial port and the clock, so that tests can run the whole
// program on a fake port and a virtual clock.

#include <array>
#include <cstdint>

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Tabs.H>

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

    explicit Ondrix(const char* portName) : Fl_Double_Window(200, 200, 700, 800, "Ondrix") {
        Fl::scheme("plastic");
        Fl::get_system_colors();

        connection = new Connection<Uart>(10, 10, 680, 130, portName, nullptr, clientCount);

        tabs = new Fl_Tabs(10, 220, 680, 570);
        for (std::uint8_t i = 0; i < tabCount; ++i) {
            tabGroups[i] = new Fl_Group(10, 250, 680, 545, tabTexts[i]);
            panels[i] = new Fl_Group(15, 260, 670, 535);
            panels[i]->end();
            tabGroups[i]->end();
        }
        tabs->end();

        resizable(tabs);
        end();
        callback(closeCallback, this);
        show();
        registerCache.setRequests();
        registerCache[0].callback = DerTypeCallback{this};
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

    // Shows only the device tab that fits the device type, appended after "Error".
    void updateDeviceTabs() {
        const DeviceTab shown = deviceTabFor(deviceType());
        constexpr std::pair<TabIndex, DeviceTab> deviceTabs[] = {
            {BatteryTab, DeviceTab::Battery}, {SolarTab, DeviceTab::Solar}, {WindTab, DeviceTab::Wind}};
        for (const auto& [tab, kind] : deviceTabs) {
            if (kind == shown) {
                if (tabs->find(tabGroups[tab]) == tabs->children()) {
                    tabs->add(tabGroups[tab]);
                }
            } else {
                tabs->remove(tabGroups[tab]);
            }
        }
        tabs->redraw();
    }

    // The polling cycle: passes until the window is closed.
    void run() {
        while (running) {
            pass();
        }
    }

    // One pass of the polling cycle: the scheduler moves the link one step, then every client in
    // slot order sees the pass's answer and, in its turn, may put one request forward.
    void pass() {
        const std::int64_t now = Time::now() / 1000;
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
        // Slots 1 to 4 (Battery, Solar, Wind, Commands) have nothing to send yet.

        // The link has just left normal operation: every value is lost.
        if (previousSlot < clientCount && result.slot >= clientCount) {
            registerCache.invalidateAll();
        }
        previousSlot = result.slot;

        // Nothing moved in this pass: let FLTK process events for at most 0.1 ms.
        if (!busy) {
            Fl::wait(0.0001);
        }
    }

    // Register cache entry 0, the device type: shows the device tab that fits.
    struct DerTypeCallback {
        Ondrix* window;
        void operator()(const protocol::Response&) const { window->updateDeviceTabs(); }
    };

private:
    const protocol::Response& deviceType() const { return registerCache[0].response; }

    static void closeCallback(Fl_Widget* widget, void* data) {
        auto* window = static_cast<Ondrix*>(data);
        if (widget == window) {
            window->running = false;
        }
    }
};

}  // namespace quarn::gui
