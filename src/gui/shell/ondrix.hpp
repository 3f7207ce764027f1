#pragma once
// The program's main window: Ondrix<Uart, Time> adds to the port-free MainWindow
// (main_window.hpp) the two parts that depend on the serial port and the clock, the connection
// panel and the polling cycle. A template, so that tests run the whole program on a fake port
// and a virtual clock.
//
// The polling cycle's clients, in slot order, and where each one's tick lives:
//   0 register cache   polling/register_cache.hpp
//   1 Battery panel    gui/parameters/battery.hpp
//   2 Solar panel      gui/parameters/solar.hpp
//   3 Wind panel       gui/parameters/wind.hpp
//   4 Commands panel   gui/parameters/commands.hpp (takeRequest)
// The scheduler that gives them their turns (polling/scheduler.hpp) belongs to the connection
// panel (gui/shell/connection.hpp).

#include <algorithm>
#include <cstdint>

#include <FL/Fl.H>

#include "gui/parameters/battery.hpp"
#include "gui/parameters/commands.hpp"
#include "gui/parameters/solar.hpp"
#include "gui/parameters/wind.hpp"
#include "gui/shell/connection.hpp"
#include "gui/shell/main_window.hpp"
#include "polling/register_cache.hpp"
#include "protocol/due.hpp"
#include "protocol/request.hpp"
#include "windows/idle_wait.hpp"

namespace quarn::gui {

// The longest event wait of an idle pass, in microseconds. Every moment the program acts on is
// known to the objects that own it and ends the wait on its own; the limit bounds only what the
// wait cannot see coming, such as a step of the wall clock, which moves every due moment without
// the program noticing. Half a second is below the one-second resolution of every interval the
// user chooses and of the times shown and logged, and an idle window then wakes twice a second.
inline constexpr std::int64_t longestIdleWait = 500000;

template <class Uart, class Time>
class Ondrix : public MainWindow {
public:
    Connection<Uart>* connection = nullptr; // owned by the window, like every widget
    // The longest event wait of an idle pass, µs. Tests on a virtual clock set 0 (events already
    // there are handled, real time does not pass); 100 gives the fixed 0.1 ms wait of earlier
    // versions, for comparison.
    std::int64_t longestWait = longestIdleWait;

    // The connection panel on top, with `portName` as the port text, then the tabs below it.
    explicit Ondrix(const char* portName) {
        connection = new Connection<Uart>(10, 10, 680, 130, portName, nullptr, clientCount);
        addTabsAndShow();
        connection->scheduler.line = &lineLog;
        connection->scheduler.link.observer = &lineLog;
        connection->statusBox->callback(
            [](Fl_Widget*, void* self) { static_cast<Ondrix*>(self)->openLineWindow(); }, this);
    }

    ~Ondrix() override { watchPort(-1); }

    // The polling cycle: passes until the window is closed.
    void run() {
        while (running) {
            pass();
        }
    }

    // One pass of the polling cycle. When nothing moved, FLTK processes events, waiting for one
    // until the next pass is due (wakeTime), a byte arrives on the serial port, or longestWait
    // has passed; while bytes move, the next pass follows at once.
    void pass() {
        if (!poll()) {
            waitForEvents();
        }
    }

    // The moment at which the next pass is due, as the objects that keep times tell it: the
    // scheduler with the link (pause, answer deadline, the codec's time-outs and quiet time),
    // the register cache's expiries, the device panels' write feedback and the CSV log; and,
    // while the scheduler offers turns, the first moment a client puts a request forward (a
    // cache entry to read again, an editor's read or write, a stored command). A moment not later
    // than now means at once; never (INT64_MAX) when nothing has a time. Bytes arriving on the
    // serial port and window events end the wait as well and are not counted here.
    std::int64_t wakeTime() const {
        std::int64_t wake = std::min({connection->nextDue(pendingRequest), registerCache.nextDue(),
                                      battery->nextDue(), solar->nextDue(), wind->nextDue(),
                                      values->nextLogLine(), nextLineRefresh()});
        if (connection->offersTurns()) {
            wake = std::min({wake, registerCache.nextRequest(), battery->nextRequest(),
                             solar->nextRequest(), wind->nextRequest(), commands->nextRequest()});
        }
        return wake;
    }

    // The pass without its event wait: the scheduler moves the link one step, then every client
    // in slot order sees the pass's answer and, in its turn, may put one request forward. True
    // when something moved.
    bool poll() {
        // Intervals and deadlines run on the monotonic clock; the wall clock only dates files
        // and the error log.
        const std::int64_t now = Time::monotonicNow() / 1000;
        const std::int64_t wallNow = Time::wallNow() / 1000;
        const polling::ScheduleResult result = connection->schedule(pendingRequest, now);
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
        passTrends(now, wallNow);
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

        values->identification = connection->scheduler.texts;
        values->currentTime = wallNow;
        if (values->logLineDue(now)) {
            values->writeLogLine();
            values->lastLogTime = now;
        }
        error->identification = connection->scheduler.texts;
        error->currentTime = wallNow;
        lineLog.wallOffset = wallNow - now;
        refreshLine(now, connection->statusBox);
        if (parameterSetWindow) {
            parameterSetWindow->pass(connection->scheduler.phase == polling::Phase::ClientTurns,
                                     deviceTypeWord(), now, wallNow);
        }

        return busy;
    }

private:
    int watchedDescriptor = -1; // the serial port's descriptor while FLTK watches it
    windows::FineTimer fineTimer;

    // FLTK watches the descriptor the link reads from, so that a byte ends the wait.
    void watchPort(int descriptor) {
        if (descriptor == watchedDescriptor) {
            return;
        }
        if (watchedDescriptor >= 0) {
            Fl::remove_fd(watchedDescriptor);
        }
        watchedDescriptor = descriptor;
        if (descriptor >= 0) {
            // Nothing to do in the callback: the wait ends, and the next pass reads the byte.
            Fl::add_fd(descriptor, FL_READ, [](int, void*) {});
        }
    }

    void waitForEvents() {
        watchPort(connection->watchedDescriptor());
        fineTimer.hold(connection->port.isOpen());
        const std::int64_t now = Time::monotonicNow() / 1000;
        const std::int64_t wake = wakeTime();
        const std::int64_t untilDue = wake <= now ? 0 : wake - now;
        Fl::wait(windows::idleWaitSeconds(untilDue, connection->lineWait(), longestWait));
    }
};

} // namespace quarn::gui
