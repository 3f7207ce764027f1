#pragma once
// The program's main window: Ondrix<Uart, Time> adds to the port-free MainWindow
// (main_window.hpp) the session (session/session.hpp), which opens its ports as the port type
// `Uart` opens them (platform::Port in the program, the simulated port in tests), the connection
// panel that shows it, and the polling cycle that runs its passes with the clock's readings. The
// two types only choose the ports and the clock, so that tests run the whole program on a fake
// port and a virtual clock.

#include <algorithm>
#include <cstdint>
#include <string>

#include <FL/Fl.H>

#include "gui/monitoring/log_files.hpp"
#include "gui/settings_store.hpp"
#include "gui/shell/connection.hpp"
#include "gui/shell/event_loop.hpp"
#include "gui/shell/main_window.hpp"
#include "gui/shell/window_settings.hpp"
#include "platform/uart.hpp"
#include "protocol/due.hpp"
#include "session/session.hpp"

namespace quarn::gui {

// The longest event wait of an idle pass, in microseconds. Every moment the program acts on is
// known to the objects that own it and ends the wait on its own; the limit bounds only what the
// wait cannot see coming, such as a step of the wall clock, which moves every due moment without
// the program noticing. Half a second is below the one-second resolution of every interval the
// user chooses and of the times shown and logged, and an idle window then wakes twice a second.
inline constexpr std::int64_t longestIdleWait = 500000;

// The session comes first among the window's bases: the panels are wired to it as they are made.
template <class Uart>
struct SessionOwner {
    polling::Session session{platform::portsOf<Uart>(), writeLine};
};

template <class Uart, class Time>
class Ondrix : public SessionOwner<Uart>, public MainWindow {
public:
    using SessionOwner<Uart>::session;
    Connection* connection = nullptr; // owned by the window, like every widget
    // The longest event wait of an idle pass, µs. Tests on a virtual clock set 0 (events already
    // there are handled, real time does not pass); 100 gives the fixed 0.1 ms wait of earlier
    // versions, for comparison.
    std::int64_t longestWait = longestIdleWait;

    // The connection panel on top, with `portName` as the port text, then the tabs below it.
    // With a settings store the window starts as the settings say (the port text, address and
    // "auto", the intervals, its place and zoom, the dialogs' folders, the extra windows that
    // were open) and keeps every change in it as it is made; it never connects by itself.
    explicit Ondrix(const char* portName, SettingsStore* store = nullptr)
        : MainWindow(session), kept(store) {
        if (store != nullptr) {
            kept.placeAndZoom(*this);
            systemScale = kept.systemScale();
            startHeight = kept.fittingHeight;
            portName = kept.noted.port.c_str();
        }
        connection = new Connection(10, 10, 680, 130, portName, nullptr, session);
        if (store != nullptr) {
            connection->addressInput->value(kept.noted.address.c_str());
            connection->autoButton->value(kept.noted.autoAddress ? 1 : 0);
            connection->autoButton->do_callback(); // the address field follows "auto"
            connection->reconnectByItself(kept.noted.reconnect);
            connection->portInput->networkLister([this] { return kept.noted.networkPorts; });
            session.networkAllowance = std::int64_t{kept.noted.networkAllowanceMs} * 1000;
        }
        connection->choicesChanged = [this] { keepConnectionChoices(); };
        addTabsAndShow();
        connection->statusBox->callback(
            [](Fl_Widget*, void* self) { static_cast<Ondrix*>(self)->openView("line"); }, this);
        whileDialogOpen([this](bool open) { loop.dialogChanged(open); });
        windowMade = [this](const char* name, Fl_Window* window) { trackWindow(name, window); };
        takeNetworkAllowance = [this](std::int64_t allowance) {
            session.takeNetworkAllowance(allowance);
            kept.noted.networkAllowanceMs = static_cast<int>(allowance / 1000);
            if (kept.store != nullptr) {
                kept.store->update(kept.noted);
            }
        };
        reportInputs = [this] {
            polling::ReportInputs in = polling::sessionReportInputs(
                session, session.connectedPortName(), platform::uartErrorName(session.status),
                Time::wallNow() / 1000, platform::localTimeWithOffset);
            noteLastSet(in);
            return in;
        };
        unitIdentity = [this] {
            return polling::identityOf({session.text(0), session.text(1), session.text(2)},
                                       registerCache, liveValues);
        };
        if (store != nullptr) {
            values->intervalSlider->value(kept.noted.refreshStep / 10.0);
            values->logIntervalChoice->value(kept.noted.csvIntervalIndex);
            values->perDayButton->value(kept.noted.csvFilesPerDay ? 1 : 0);
            values->pcTimeButton->value(kept.noted.csvPcTime ? 1 : 0);
            values->applyRefreshInterval();
            useDialogFolders({[this](const char* purpose) { return kept.folderFor(purpose); },
                              [this](const char* purpose, const std::string& folder) {
                                  kept.rememberFolder(purpose, folder);
                              }});
            for (const ViewRow& row : viewRows) {
                if (kept.wasOpen(row.name)) {
                    openView(row.name);
                }
            }
        }
        settings = &kept; // the Values tab now shows what the settings hold
    }

    ~Ondrix() override {
        connection->choicesChanged = nullptr;
        settings = nullptr;
        whileDialogOpen(nullptr);
        if (kept.store != nullptr) {
            useDialogFolders({});
        }
        deleteViews();
    }

    // The polling cycle: passes until the window is closed.
    void run() {
        while (running) {
            pass();
        }
        noteSettings();
    }

    void trackWindow(const char* name, Fl_Window* window) { kept.track(name, window); }

    // Compares what the settings hold with the windows' places and the zoom as they stand and
    // writes the settings when something changed. Called in every idle pass; it allocates only
    // for a change. The user's choices come in as they are made.
    void noteSettings() { kept.note(*this); }

    // The connection panel's choices as the settings keep them, when one may have changed:
    // "Reconnect by itself"; the port text, the address and "auto" as ticked while the port is
    // the user's (not connected: the address field then shows the search); while connected,
    // the port the session opened.
    void keepConnectionChoices() {
        kept.chooseReconnect(session.reconnect);
        const polling::SessionState state = session.state();
        if (state == polling::SessionState::Offline || state == polling::SessionState::Failed) {
            kept.chooseConnection(connection->portInput->value(), connection->addressInput->value(),
                                  connection->autoChosen());
        } else {
            kept.connectedTo(session.connectedPortName());
        }
    }

    // One pass of the polling cycle. When nothing moved, FLTK processes events, waiting for one
    // until the next pass is due (wakeTime), a byte arrives on the serial port, or longestWait
    // has passed; while bytes move, the next pass follows at once.
    void pass() {
        if (!poll()) {
            noteSettings();
            loop.waitForEvents();
        }
    }

    // The moment at which the next pass is due: the session's (link, clients, CSV log) and
    // every open view's. Bytes arriving on the serial port and window events end the wait
    // as well and are not counted here.
    std::int64_t wakeTime() const { return std::min(session.nextDue(), viewsNextDue()); }

    // The pass without its event wait, its time read once from the clocks (intervals and
    // deadlines on the monotonic clock; the wall clock only dates files, rows and trends).
    // True when something moved.
    bool poll() {
        return session.pass(Time::monotonicNow() / 1000, Time::wallNow() / 1000,
                            [this](const polling::Pass& p) { afterPass(p); });
    }

    // True while a dialog holds the event loop and the cycle runs from dialogTick.
    bool dialogOpen() const { return loop.dialogOpen(); }

private:
    WindowSettings kept;
    EventLoop<Ondrix, Time> loop{*this};

    // The window's part of a pass: the connection panel, the CSV line, the error panel and
    // every view.
    void afterPass(const polling::Pass& p) {
        connection->showPass();
        connection->showSilence(p.now);
        showPass(p, session.scheduler.texts, connection->statusBox);
    }
};

} // namespace quarn::gui
