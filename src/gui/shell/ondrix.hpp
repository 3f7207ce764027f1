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
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <FL/Fl.H>
#include <FL/Fl_Window.H>

#include "gui/parameters/battery.hpp"
#include "gui/parameters/commands.hpp"
#include "gui/parameters/solar.hpp"
#include "gui/parameters/wind.hpp"
#include "gui/settings_store.hpp"
#include "gui/shell/connection.hpp"
#include "gui/shell/main_window.hpp"
#include "polling/register_cache.hpp"
#include "polling/settings.hpp"
#include "protocol/due.hpp"
#include "protocol/request.hpp"
#include "windows/idle_wait.hpp"
#include "windows/modal_wake.hpp"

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

    // An extra window that opens again at start when it was open at the last exit. Each such
    // window is tracked (trackWindow) when the main window makes it (windowMade).
    struct Reopener {
        const char* name;
        void (*open)(Ondrix& window);
    };
    static inline const std::vector<Reopener> reopeners = {
        {"line", [](Ondrix& w) { w.openLineWindow(); }},
        {"trend", [](Ondrix& w) { w.openTrendWindow(); }},
        {"parameter-set", [](Ondrix& w) { w.openParameterSetWindow(); }},
    };

    // The connection panel on top, with `portName` as the port text, then the tabs below it.
    // With a settings store the window starts as the settings say (the port text, address and
    // "auto", the intervals, its place and zoom, the dialogs' folders, the extra windows that
    // were open) and keeps every change in it; it never connects by itself.
    explicit Ondrix(const char* portName, SettingsStore* store = nullptr) : settingsStore(store) {
        if (settingsStore != nullptr) {
            noted = settingsStore->settings();
            placeAndZoom();
            portName = noted.port.c_str();
        }
        connection = new Connection<Uart>(10, 10, 680, 130, portName, nullptr, clientCount);
        if (settingsStore != nullptr) {
            connection->addressInput->value(noted.address.c_str());
            connection->autoButton->value(noted.autoAddress ? 1 : 0);
            connection->autoButton->do_callback(); // the address field follows "auto"
        }
        addTabsAndShow();
        connection->scheduler.line = &lineLog;
        connection->scheduler.link.observer = &lineLog;
        connection->statusBox->callback(
            [](Fl_Widget*, void* self) { static_cast<Ondrix*>(self)->openLineWindow(); }, this);
        whileDialogOpen([this](bool open) { dialogChanged(open); });
        windowMade = [this](const char* name, Fl_Window* window) { trackWindow(name, window); };
        if (settingsStore != nullptr) {
            values->intervalSlider->value(noted.refreshStep / 10.0);
            values->logIntervalChoice->value(noted.csvIntervalIndex);
            values->applyRefreshInterval();
            useDialogFolders({[this](const char* purpose) { return folderFor(purpose); },
                              [this](const char* purpose, const std::string& folder) {
                                  rememberFolder(purpose, folder);
                              }});
            for (const Reopener& r : reopeners) {
                const auto place = noted.windows.find(r.name);
                if (place != noted.windows.end() && place->second.open) {
                    r.open(*this);
                }
            }
        }
    }

    ~Ondrix() override {
        whileDialogOpen(nullptr);
        if (settingsStore != nullptr) {
            useDialogFolders({});
        }
        Fl::remove_timeout(dialogTimeout, this);
        watchPort(-1);
    }

    // The polling cycle: passes until the window is closed.
    void run() {
        while (running) {
            pass();
        }
        noteSettings();
    }

    // Keeps the place of an extra window (named by letters, digits and '-') in the settings:
    // puts it where it was last, when that is on a screen, and from now on notes where it is
    // and whether it is open.
    void trackWindow(const char* name, Fl_Window* window) {
        trackedWindows.emplace_back(name, window);
        const auto place = noted.windows.find(name);
        if (place != noted.windows.end() &&
            onScreen(place->second.x, place->second.y, place->second.w, place->second.h)) {
            window->resize(place->second.x, place->second.y, place->second.w, place->second.h);
        }
    }

    // Compares what the settings hold with the window as it stands and writes the settings
    // when something changed. Called in every idle pass; it allocates only for a change.
    void noteSettings() {
        if (settingsStore == nullptr) {
            return;
        }
        bool changed = false;
        const auto text = [&](std::string& kept, const char* now) {
            if (kept != now) {
                kept = now;
                changed = true;
            }
        };
        const auto value = [&](auto& kept, auto now) {
            if (kept != now) {
                kept = now;
                changed = true;
            }
        };
        // The port, address and "auto" are the user's while not connected; while connected the
        // address field shows the address search.
        if (connection->connectButton->active()) {
            text(noted.port, connection->portInput->value());
            text(noted.address, connection->addressInput->value());
            value(noted.autoAddress, connection->autoButton->value() != 0);
        }
        value(noted.refreshStep,
              static_cast<int>(std::lround(values->intervalSlider->value() * 10)));
        value(noted.csvIntervalIndex, std::clamp(values->logIntervalChoice->value(), 0,
                                                 polling::Settings::csvIntervalCount - 1));
        if (shown() &&
            (!noted.mainWindow || noted.mainWindow->x != x() || noted.mainWindow->y != y())) {
            noted.mainWindow = polling::WindowPlace{true, x(), y(), 0, 0};
            changed = true;
        }
        const double scale = Fl::screen_scale(0) / startScale;
        if (std::abs(scale - noted.scale) > 1e-3) {
            noted.scale = scale;
            changed = true;
        }
        for (const auto& [name, window] : trackedWindows) {
            const polling::WindowPlace now{window->shown() != 0, window->x(), window->y(),
                                           window->w(), window->h()};
            const auto kept = noted.windows.find(name);
            if (kept == noted.windows.end()) {
                noted.windows.emplace(name, now);
                changed = true;
            } else if (!(kept->second == now)) {
                kept->second = now;
                changed = true;
            }
        }
        if (changed) {
            settingsStore->update(noted);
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
                                      csvLogger.nextDue(), nextLineRefresh()});
        if (connection->offersTurns()) {
            wake = std::min({wake, registerCache.nextRequest(), battery->nextRequest(),
                             solar->nextRequest(), wind->nextRequest(), commands->nextRequest()});
        }
        return wake;
    }

    // The pass without its event wait: the scheduler moves the link one step, then every client
    // in slot order sees the pass's answer and, in its turn, may put one request forward. True
    // when something moved.
    //
    // Re-entry: a pass never starts inside another pass. The one way into a pass from inside
    // one is a dialog opened by the pass's client code (a client's tick, a cache callback):
    // the dialog's loop then calls dialogTick. Such a held pass runs the safe part only: the
    // link moves its bytes, the scheduler takes a waiting request, every client sees the
    // answers and expiries, and the CSV line is written, but the client whose code opened the
    // dialog is not ticked, and nobody may send while that client itself was allowed to (its
    // request, returned after the dialog, goes into pendingRequest). A pass inside a held pass
    // does nothing. After the dialog the outer pass goes on with its own (older) result: each
    // later client sees that answer once more, which matches no request it still awaits.
    bool poll() {
        if (passDepth >= 2) {
            return false;
        }
        const bool held = passDepth == 1;
        struct Depth {
            int& depth;
            explicit Depth(int& d) : depth(d) { ++depth; }
            ~Depth() { --depth; }
        } depth(passDepth);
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
            if (held && slot == activeSlot) {
                return;
            }
            const bool maySend = pendingRequest.isEmpty() && result.idle && previousSlot == slot &&
                                 !(held && activeMaySend);
            if (!held) {
                activeSlot = slot;
                activeMaySend = maySend;
            }
            const protocol::Request request = tick(maySend);
            if (!held) {
                activeSlot = clientCount;
                activeMaySend = false;
            }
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
        values->wallMicros = wallNow;
        csvLogger.pass(now, liveValues);
        values->showLogState();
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

    // True while a dialog holds the event loop and the cycle runs from dialogTick.
    bool dialogOpen() const { return dialogShown; }

private:
    int watchedDescriptor = -1; // the serial port's descriptor while FLTK watches it
    windows::FineTimer fineTimer;
    SettingsStore* settingsStore = nullptr;
    polling::Settings noted; // the settings as last noted (and handed to the store)
    double startScale = 1.0; // FLTK's scale of screen 0 before the kept zoom was applied
    std::vector<std::pair<const char*, Fl_Window*>> trackedWindows;
    int passDepth = 0;                      // 1 inside a pass, 2 inside a held pass
    std::uint64_t activeSlot = clientCount; // the client being ticked by the (outer) pass
    bool activeMaySend = false;             // whether that client was allowed to send
    bool dialogShown = false;
    windows::ModalWake modalWake;

    // The kept place (when it is on a screen) and zoom, before the window is first shown.
    void placeAndZoom() {
        startScale = Fl::screen_scale(0);
        if (std::abs(noted.scale - 1.0) > 1e-3) {
            for (int i = 0; i < Fl::screen_count(); ++i) {
                Fl::screen_scale(i, static_cast<float>(Fl::screen_scale(i) * noted.scale));
            }
        }
        if (noted.mainWindow && onScreen(noted.mainWindow->x, noted.mainWindow->y, w(), h())) {
            // Not position(): MainWindow::resize would reach for the panels, not yet made.
            Fl_Double_Window::resize(noted.mainWindow->x, noted.mainWindow->y, w(), h());
        }
    }

    // A window at (x, y) whose title bar corner would be on a screen's work area.
    static bool onScreen(int x, int y, int w, int h) {
        const int cornerX = x + std::min(w, 40) / 2;
        const int cornerY = y + std::min(h, 40) / 2;
        for (int i = 0; i < Fl::screen_count(); ++i) {
            int sx = 0;
            int sy = 0;
            int sw = 0;
            int sh = 0;
            Fl::screen_work_area(sx, sy, sw, sh, i);
            if (cornerX >= sx && cornerX < sx + sw && cornerY >= sy && cornerY < sy + sh) {
                return true;
            }
        }
        return false;
    }

    std::string folderFor(const char* purpose) const {
        const auto found = noted.folders.find(purpose);
        return found == noted.folders.end() ? std::string() : found->second;
    }

    void rememberFolder(const char* purpose, const std::string& folder) {
        if (!polling::isKeyName(purpose) || !polling::isKeptText(folder)) {
            return;
        }
        noted.folders[purpose] = folder;
        settingsStore->update(noted);
    }

    // --- the polling cycle while a dialog holds the event loop
    //
    // A file dialog or an alert runs its own event loop inside the FLTK callback that opened it
    // (GTK's main loop, the modal loop of the Windows dialog, or FLTK's own for its chooser and
    // fl_alert), so run() does not get back to its passes until it closes. Meanwhile the passes
    // run from dialogTick, which the dialog's loop calls: FLTK's timeout and the watched serial
    // port serve FLTK's loops (and GTK's, which lets FLTK look at them between its own events),
    // and ModalWake (a GLib timeout, or a Windows thread timer) wakes the foreign loops at the
    // due moment. Each tick runs passes until nothing moves and no answer is arriving, then
    // arms the next tick for the next due moment. A tick is armed before the passes run too, so
    // that a dialog opened by a pass's client code still gets its ticks; those run held passes
    // (see poll()).
    void dialogChanged(bool open) {
        dialogShown = open;
        Fl::remove_timeout(dialogTimeout, this);
        if (open) {
            modalWake.start(dialogTimeout, this);
            armDialogTick();
        } else {
            modalWake.stop();
        }
    }

    static void dialogTimeout(void* data) { static_cast<Ondrix*>(data)->dialogTick(); }

    static void portReadable(int, void* data) {
        auto* self = static_cast<Ondrix*>(data);
        // In the cycle's own wait there is nothing to do: the wait ends and the next pass reads.
        if (self->dialogShown) {
            self->dialogTick();
        }
    }

    void dialogTick() {
        if (!dialogShown || passDepth >= 2) {
            return;
        }
        armDialogTick(longestWait);
        // A byte arrives every 174 us inside an answer; an answer that stops arriving ends with
        // the codec's gap time (50 ms), so the loop below ends.
        while (poll() || connection->lineWait() == windows::LineWait::AnswerArriving) {
            if (!dialogShown) {
                return;
            }
        }
        watchPort(connection->watchedDescriptor());
        fineTimer.hold(connection->port.isOpen());
        armDialogTick();
        // The passes only mark what changed; FLTK draws it in its own loop (Fl::wait), which a
        // foreign dialog loop does not run: the GTK dialog calls FLTK only when one of FLTK's
        // timeouts or descriptors is due, the Windows dialog never. Without this the read-outs
        // behind the dialog would keep their last picture, a value gone included.
        Fl::flush();
    }

    void armDialogTick(std::int64_t untilLimit = protocol::neverDue) {
        const std::int64_t now = Time::monotonicNow() / 1000;
        const std::int64_t wake = wakeTime();
        const std::int64_t untilDue = std::min(wake <= now ? 0 : wake - now, untilLimit);
        const double seconds =
            windows::modalWaitSeconds(untilDue, connection->lineWait(), longestWait);
        Fl::remove_timeout(dialogTimeout, this);
        Fl::add_timeout(seconds, dialogTimeout, this);
        modalWake.arm(seconds);
    }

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
            Fl::add_fd(descriptor, FL_READ, portReadable, this);
        }
    }

    void waitForEvents() {
        noteSettings();
        watchPort(connection->watchedDescriptor());
        fineTimer.hold(connection->port.isOpen());
        const std::int64_t now = Time::monotonicNow() / 1000;
        const std::int64_t wake = wakeTime();
        const std::int64_t untilDue = wake <= now ? 0 : wake - now;
        Fl::wait(windows::idleWaitSeconds(untilDue, connection->lineWait(), longestWait));
    }
};

} // namespace quarn::gui
