#pragma once
// The program's main window: Ondrix<Uart, Time> adds to the port-free MainWindow
// (main_window.hpp) the two parts that depend on the serial port and the clock, the connection
// panel and the polling cycle. A template, so that tests run the whole program on a fake port
// and a virtual clock.
//
// The polling cycle's clients, in slot order, and where each one's tick lives:
//   0 register cache   gui/shell/register_cache.hpp
//   1 Battery panel    gui/parameters/battery.hpp
//   2 Solar panel      gui/parameters/solar.hpp
//   3 Wind panel       gui/parameters/wind.hpp
//   4 Commands panel   gui/parameters/commands.hpp (takeRequest)
// The scheduler that gives them their turns is the connection panel's (gui/shell/connection.hpp).

#include <cstdint>

#include <FL/Fl.H>

#include "gui/parameters/battery.hpp"
#include "gui/parameters/commands.hpp"
#include "gui/parameters/solar.hpp"
#include "gui/parameters/wind.hpp"
#include "gui/shell/connection.hpp"
#include "gui/shell/main_window.hpp"
#include "gui/shell/register_cache.hpp"
#include "protocol/request.hpp"

namespace quarn::gui {

template <class Uart, class Time>
class Ondrix : public MainWindow {
public:
    Connection<Uart>* connection = nullptr; // owned by the window, like every widget

    // The connection panel on top, with `portName` as the port text, then the tabs below it.
    explicit Ondrix(const char* portName) {
        connection = new Connection<Uart>(10, 10, 680, 130, portName, nullptr, clientCount);
        addTabsAndShow();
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
        values->currentTime = now;
        if (values->logLineDue(now)) {
            values->writeLogLine();
            values->lastLogTime = now;
        }
        error->identification = connection->texts;
        error->currentTime = now;

        return busy;
    }
};

} // namespace quarn::gui
