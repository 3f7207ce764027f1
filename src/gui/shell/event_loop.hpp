#pragma once
// The polling cycle's waits: FLTK's event wait between passes, with the serial port's descriptor
// watched and a fine timer held while the port is open, and the passes that go on while a
// dialog, an alert or an open menu holds the event loop. Over the main window, which gives the
// pass (poll), its wake time (wakeTime), the session and the longest wait.

#include <algorithm>
#include <cstdint>

#include <FL/Fl.H>

#include "platform/idle_wait.hpp"
#include "platform/modal_wake.hpp"
#include "protocol/due.hpp"
#include "protocol/link.hpp"
#include "protocol/serial_port.hpp"

namespace quarn::gui {

template <class Window, class Time>
class EventLoop {
public:
    explicit EventLoop(Window& main) : window(main) {}
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;
    ~EventLoop() {
        Fl::remove_timeout(dialogTimeout, this);
        watchPort(-1);
    }

    // True while a dialog, an alert or a menu holds the event loop and the cycle runs from
    // dialogTick.
    bool dialogOpen() const { return held(); }

    // A file dialog or an alert runs its own event loop inside the FLTK callback that opened it
    // (GTK's main loop, the modal loop of the Windows dialog, or FLTK's own for its chooser and
    // fl_alert), so the cycle does not get back to its passes until it closes. Meanwhile the
    // passes run from dialogTick, which the dialog's loop calls: FLTK's timeout and the watched
    // serial port serve FLTK's loops (and GTK's, which lets FLTK look at them between its own
    // events), and ModalWake (a GLib timeout, or a Windows thread timer) wakes the foreign loops
    // at the due moment. Each tick runs passes until nothing moves and no answer is arriving,
    // then arms the next tick for the next due moment. A tick is armed before the passes run
    // too, so that a dialog opened by a pass's client code still gets its ticks; those run held
    // passes (see polling::Session::pass).
    //
    // FLTK's own modal loops need no such word: a menu that is open (Fl_Menu_Item::pulldown,
    // behind every Fl_Choice, Fl_Menu_Button and popup menu) holds Fl::grab(), an alert or a
    // question (fl_alert, fl_choice, ...) is a modal window and holds Fl::modal(), and both run
    // FLTK's loop, which calls FLTK's timeouts and watched descriptors. So the tick is always
    // armed for the next due moment, also in the cycle's own wait (where it comes with the
    // wait's end and finds nothing holding the loop), and wherever it comes while such a loop
    // holds it runs the passes as for a dialog, whichever widget opened the loop.
    void dialogChanged(bool open) {
        dialogShown = open;
        Fl::remove_timeout(dialogTimeout, this);
        if (open) {
            modalWake.start(dialogTimeout, this);
        } else {
            modalWake.stop();
        }
        armDialogTick();
    }

private:
    Window& window;
    int watchedDescriptor = -1; // the serial port's descriptor while FLTK watches it
    platform::FineTimer fineTimer;
    bool dialogShown = false;
    platform::ModalWake modalWake;

    static void dialogTimeout(void* data) { static_cast<EventLoop*>(data)->dialogTick(); }

    // A loop of FLTK's own that is not the cycle's: a menu that is open or a modal window.
    static bool fltkLoopHolds() { return Fl::grab() != nullptr || Fl::modal() != nullptr; }
    bool held() const { return dialogShown || fltkLoopHolds(); }

    static void portReadable(int, void* data) {
        auto* self = static_cast<EventLoop*>(data);
        // In the cycle's own wait there is nothing to do: the wait ends and the next pass reads.
        if (self->held()) {
            self->dialogTick();
        }
    }

    void dialogTick() {
        if (!held()) {
            // The cycle's own wait, or nothing holds the loop any more: the cycle passes by
            // itself. The tick stays armed for a loop that a pass or an event may open next.
            armDialogTick();
            return;
        }
        if (window.session.heldPassRunning()) {
            return;
        }
        armDialogTick(window.longestWait);
        // A byte arrives every 174 us inside an answer; an answer that stops arriving ends with
        // the codec's gap time (50 ms), so the loop below ends.
        while (window.poll() || lineWait() == platform::LineWait::AnswerArriving) {
            if (!held()) {
                return;
            }
        }
        watchPort(watchedPortDescriptor());
        fineTimer.hold(window.session.port().isOpen());
        armDialogTick();
        // The passes only mark what changed; FLTK draws it in its own loop (Fl::wait), which a
        // foreign dialog loop does not run: the GTK dialog calls FLTK only when one of FLTK's
        // timeouts or descriptors is due, the Windows dialog never. Without this the read-outs
        // behind the dialog would keep their last picture, a value gone included.
        Fl::flush();
    }

    void armDialogTick(std::int64_t untilLimit = protocol::neverDue) {
        const std::int64_t now = Time::monotonicNow() / 1000;
        const std::int64_t wake = window.wakeTime();
        const std::int64_t untilDue = std::min(wake <= now ? 0 : wake - now, untilLimit);
        const double seconds = platform::modalWaitSeconds(untilDue, lineWait(), window.longestWait);
        Fl::remove_timeout(dialogTimeout, this);
        Fl::add_timeout(seconds, dialogTimeout, this);
        modalWake.arm(seconds);
    }

    // The descriptor whose bytes the link reads in its steps, for the event loop to watch;
    // -1 while the link reads nothing (offline, or paused after a failure, when a byte must
    // not end the wait) or the port cannot be watched.
    int watchedPortDescriptor() const {
        return window.session.linkActive() && !window.session.scheduler.link.paused
                   ? window.session.port().readableDescriptor()
                   : -1;
    }

    platform::LineWait lineWait() const {
        using protocol::LinkState;
        const LinkState link =
            window.session.linkActive() ? window.session.scheduler.link.state() : LinkState::Paused;
        if (link == LinkState::Receiving) {
            // Over a network the rest of an answer comes with the next segment, whenever that
            // is, not byte by byte at the line's pace: it is waited for as its first byte was.
            return window.session.port().isNetwork() ? platform::LineWait::AnswerAwaited
                                                     : platform::LineWait::AnswerArriving;
        }
        return link == LinkState::AwaitingAnswer ? platform::LineWait::AnswerAwaited
                                                 : platform::LineWait::Quiet;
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

public:
    // FLTK's events until the next pass is due, a byte arrives on the serial port, or the
    // longest wait has passed.
    void waitForEvents() {
        watchPort(watchedPortDescriptor());
        fineTimer.hold(window.session.port().isOpen());
        const std::int64_t now = Time::monotonicNow() / 1000;
        const std::int64_t wake = window.wakeTime();
        const std::int64_t untilDue = wake <= now ? 0 : wake - now;
        const double seconds = platform::idleWaitSeconds(untilDue, lineWait(), window.longestWait);
        // The tick for a menu or an alert opened by an event of this wait: due with the wait's
        // end, so that at this level it wakes nothing earlier than the wait itself.
        Fl::remove_timeout(dialogTimeout, this);
        Fl::add_timeout(seconds, dialogTimeout, this);
        Fl::wait(seconds);
    }
};

} // namespace quarn::gui
