#pragma once
// The program's main window: Ondrix<Uart, Time> adds to the port-free MainWindow
// (main_window.hpp) the session with the serial port (polling/session.hpp), the connection
// panel that shows it, and the polling cycle that runs its passes with the clock's readings. A
// template, so that tests run the whole program on a fake port and a virtual clock.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include <FL/Fl.H>

#include "gui/settings_store.hpp"
#include "gui/shell/connection.hpp"
#include "gui/shell/main_window.hpp"
#include "gui/shell/window_settings.hpp"
#include "polling/session.hpp"
#include "protocol/due.hpp"
#include "windows/idle_wait.hpp"
#include "windows/modal_wake.hpp"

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
    polling::Session<Uart> session{clientCount};
};

template <class Uart, class Time>
class Ondrix : public SessionOwner<Uart>, public MainWindow {
public:
    using SessionOwner<Uart>::session;
    Connection<Uart>* connection = nullptr; // owned by the window, like every widget
    // The longest event wait of an idle pass, µs. Tests on a virtual clock set 0 (events already
    // there are handled, real time does not pass); 100 gives the fixed 0.1 ms wait of earlier
    // versions, for comparison.
    std::int64_t longestWait = longestIdleWait;

    // The connection panel on top, with `portName` as the port text, then the tabs below it.
    // With a settings store the window starts as the settings say (the port text, address and
    // "auto", the intervals, its place and zoom, the dialogs' folders, the extra windows that
    // were open) and keeps every change in it; it never connects by itself.
    explicit Ondrix(const char* portName, SettingsStore* store = nullptr)
        : MainWindow(session), kept(store) {
        if (store != nullptr) {
            kept.placeAndZoom(*this);
            portName = kept.noted.port.c_str();
        }
        connection = new Connection<Uart>(10, 10, 680, 130, portName, nullptr, session);
        if (store != nullptr) {
            connection->addressInput->value(kept.noted.address.c_str());
            connection->autoButton->value(kept.noted.autoAddress ? 1 : 0);
            connection->autoButton->do_callback(); // the address field follows "auto"
        }
        addTabsAndShow();
        session.attach(clients);
        connection->statusBox->callback(
            [](Fl_Widget*, void* self) { static_cast<Ondrix*>(self)->openView("line"); }, this);
        whileDialogOpen([this](bool open) { dialogChanged(open); });
        windowMade = [this](const char* name, Fl_Window* window) { trackWindow(name, window); };
        if (store != nullptr) {
            values->intervalSlider->value(kept.noted.refreshStep / 10.0);
            values->logIntervalChoice->value(kept.noted.csvIntervalIndex);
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
    }

    ~Ondrix() override {
        whileDialogOpen(nullptr);
        if (kept.store != nullptr) {
            useDialogFolders({});
        }
        Fl::remove_timeout(dialogTimeout, this);
        watchPort(-1);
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

    // Compares what the settings hold with the window as it stands and writes the settings
    // when something changed. Called in every idle pass; it allocates only for a change.
    void noteSettings() {
        kept.note(*this, {connection->connectButton->active() != 0, connection->portInput->value(),
                          connection->addressInput->value(), connection->autoButton->value() != 0,
                          static_cast<int>(std::lround(values->intervalSlider->value() * 10)),
                          values->logIntervalChoice->value()});
    }

    // One pass of the polling cycle. When nothing moved, FLTK processes events, waiting for one
    // until the next pass is due (wakeTime), a byte arrives on the serial port, or longestWait
    // has passed; while bytes move, the next pass follows at once.
    void pass() {
        if (!poll()) {
            waitForEvents();
        }
    }

    // The moment at which the next pass is due: the session's (link, clients), the CSV log's
    // and every open view's. Bytes arriving on the serial port and window events end the wait
    // as well and are not counted here.
    std::int64_t wakeTime() const {
        return std::min({session.nextDue(), values->nextLogLine(), viewsNextDue()});
    }

    // The pass without its event wait, its time read once from the clocks (intervals and
    // deadlines on the monotonic clock; the wall clock only dates files, rows and trends).
    // True when something moved.
    bool poll() {
        return session.pass(Time::monotonicNow() / 1000, Time::wallNow() / 1000,
                            [this](const polling::Pass& p) { afterPass(p); });
    }

    // True while a dialog holds the event loop and the cycle runs from dialogTick.
    bool dialogOpen() const { return dialogShown; }

private:
    WindowSettings kept;
    int watchedDescriptor = -1; // the serial port's descriptor while FLTK watches it
    windows::FineTimer fineTimer;
    bool dialogShown = false;
    windows::ModalWake modalWake;

    // The window's part of a pass: the connection panel, the CSV line, the error panel and
    // every view.
    void afterPass(const polling::Pass& p) {
        connection->showPass();
        showPass(p, session.scheduler.texts, connection->statusBox);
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
    // (see polling::Session::pass).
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
        if (!dialogShown || session.heldPassRunning()) {
            return;
        }
        armDialogTick(longestWait);
        // A byte arrives every 174 us inside an answer; an answer that stops arriving ends with
        // the codec's gap time (50 ms), so the loop below ends.
        while (poll() || lineWait() == windows::LineWait::AnswerArriving) {
            if (!dialogShown) {
                return;
            }
        }
        watchPort(watchedPortDescriptor());
        fineTimer.hold(session.port.isOpen());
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
        const double seconds = windows::modalWaitSeconds(untilDue, lineWait(), longestWait);
        Fl::remove_timeout(dialogTimeout, this);
        Fl::add_timeout(seconds, dialogTimeout, this);
        modalWake.arm(seconds);
    }

    // The descriptor whose bytes the link reads in its steps, for the event loop to watch;
    // -1 while the link reads nothing (offline, or paused after a failure, when a byte must
    // not end the wait) or the port cannot be watched.
    int watchedPortDescriptor() const {
        return session.linkActive() && !session.scheduler.link.paused
                   ? session.port.readableDescriptor()
                   : -1;
    }

    windows::LineWait lineWait() const {
        using protocol::LinkState;
        const LinkState link =
            session.linkActive() ? session.scheduler.link.state() : LinkState::Paused;
        if (link == LinkState::Receiving) {
            return windows::LineWait::AnswerArriving;
        }
        return link == LinkState::AwaitingAnswer ? windows::LineWait::AnswerAwaited
                                                 : windows::LineWait::Quiet;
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
        watchPort(watchedPortDescriptor());
        fineTimer.hold(session.port.isOpen());
        const std::int64_t now = Time::monotonicNow() / 1000;
        const std::int64_t wake = wakeTime();
        const std::int64_t untilDue = wake <= now ? 0 : wake - now;
        Fl::wait(windows::idleWaitSeconds(untilDue, lineWait(), longestWait));
    }
};

} // namespace quarn::gui
